#pragma once

#include <QRect>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kt57::gui::skingen {

// One line of a description after the command word: positional words and key=value options.
struct Options {
    std::map<std::string, std::string> values;
    bool Has(const std::string& key) const { return values.count(key) != 0; }
    std::string Text(const std::string& key, const std::string& fallback = {}) const;
    int Int(const std::string& key, int fallback) const;
    // "x,y,w,h" (or fewer numbers) as integers; empty when the option is missing.
    std::vector<int> Ints(const std::string& key) const;
};

// A decoration of the window background, painted identically into every state image.
struct Decoration {
    std::string kind;  // panel, inset, line, wire, logo, mouse, dot, band
    QRect rect;
    Options options;
    int line = 0;
};

// One element of [BUTTONPOS]: its name, rectangle, the look painted per state and what goes
// into the optional fields of the element line.
struct Element {
    std::string look;
    std::string name;
    QRect rect;
    Options options;
    int line = 0;
};

// An extra image: a file in the skins folder (relative to it) made by a named generator.
struct ExtraImage {
    std::string file;  // without the state suffix when states are given
    std::string generator;
    QSize size;
    std::vector<std::string> states;  // empty: one file
    std::string forElement;           // size taken from this element of the window
    Options options;
    int line = 0;
};

struct WindowDescription {
    std::string sourceFile;
    std::string ini;                  // e.g. "KT57Mx/skin_dpi.ini"
    std::vector<std::string> alsoAs;  // the same window written under further INI names
    QSize size;
    std::string frame = "dialog";  // main, dialog, page
    Options frameOptions;
    int maskRadius = -1;  // < 0: no Mask bitmap
    bool jpeg = false;
    std::vector<Decoration> decorations;
    std::vector<Element> elements;
    std::vector<ExtraImage> images;

    const Element* Find(const std::string& name) const;
};

// Reads one description file. On failure error names the file and line.
std::optional<WindowDescription> ReadDescription(const std::string& path, std::string& error);

}  // namespace kt57::gui::skingen
