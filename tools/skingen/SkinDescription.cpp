/*
 * Reads the text description of a window, one command per line, into a WindowDescription.
 * ReadDescription lets Tokenise split a line into words, chooses the record by the first word and
 * fills it with the parse helpers. The first error ends the reading with a message and no result.
 * Options remain text until Int or Ints converts them, so a bad number in an option is not
 * reported while reading. References from images to elements are resolved after the last line.
 */
#include "SkinDescription.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kt57::gui::skingen {

// A key present without a value gives an empty text, not the fallback; Int differs and uses its
// fallback then.
std::string Options::Text(const std::string& key, const std::string& fallback) const {
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

// Conversion stops at the first character that does not belong to a number: "12px" gives 12 and
// "abc" gives 0, not the fallback.
int Options::Int(const std::string& key, int fallback) const {
    const auto it = values.find(key);
    if (it == values.end() || it->second.empty()) return fallback;
    return static_cast<int>(std::strtol(it->second.c_str(), nullptr, 10));
}

// A missing or empty value gives an empty list, so callers test the size. An empty part counts as
// 0: "1,,3" gives 1, 0, 3.
std::vector<int> Options::Ints(const std::string& key) const {
    std::vector<int> out;
    const auto it = values.find(key);
    if (it == values.end()) return out;
    std::stringstream s(it->second);
    std::string part;
    while (std::getline(s, part, ','))
        out.push_back(static_cast<int>(std::strtol(part.c_str(), nullptr, 10)));
    return out;
}

// With duplicate names the first element in file order wins. The pointer refers into elements and
// becomes invalid when that vector reallocates.
const Element* WindowDescription::Find(const std::string& name) const {
    for (const auto& e : elements) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

namespace {

// Splits a line into words; "quoted words" may hold blanks; '#' outside quotes starts a comment.
bool Tokenise(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            // Reached only at the start of a word; inside one, as in a#b, the character is kept.
            break;
        } else {
            std::string word;
            bool quoted = false;
            while (i < line.size()) {
                const char d = line[i];
                if (d == '"') {
                    // Quotes may open in the middle of a word and are dropped, so for="My Edit"
                    // becomes the single word for=My Edit, and "" alone gives an empty word.
                    quoted = !quoted;
                    ++i;
                    continue;
                }
                if (!quoted && (d == ' ' || d == '\t' || d == '\r')) break;
                word += d;
                ++i;
            }
            if (quoted) {
                error = "unterminated quotes";
                return false;
            }
            words.push_back(word);
        }
    }
    return true;
}

// Accepts a number only if it runs to the end of the text, so "12px" fails where Options::Int
// would give 12. out is left alone on failure.
bool ParseInt(const std::string& s, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0') return false;
    out = static_cast<int>(v);
    return true;
}

// words[from ... from+3] as a rectangle.
bool ParseRect(const std::vector<std::string>& words, size_t from, QRect& r) {
    int v[4];
    if (words.size() < from + 4) return false;
    for (int k = 0; k < 4; ++k) {
        if (!ParseInt(words[from + static_cast<size_t>(k)], v[k])) return false;
    }
    // r is set even when the size check below fails, so the return value decides. The position may
    // be negative.
    r = QRect(v[0], v[1], v[2], v[3]);
    return v[2] > 0 && v[3] > 0;
}

// A word is split at its first '=', so a value may contain more of them. A word without one is
// stored as a flag with an empty value, and the last of several equal keys wins.
Options ParseOptions(const std::vector<std::string>& words, size_t from) {
    Options o;
    for (size_t k = from; k < words.size(); ++k) {
        const size_t eq = words[k].find('=');
        if (eq == std::string::npos) {
            o.values[words[k]] = "";
        } else {
            o.values[words[k].substr(0, eq)] = words[k].substr(eq + 1);
        }
    }
    return o;
}

}  // namespace

std::optional<WindowDescription> ReadDescription(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    WindowDescription w;
    w.sourceFile = path;
    std::string line;
    std::vector<std::string> words;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = path + ":" + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++number;
        std::string why;
        if (!Tokenise(line, words, why)) return fail(why);
        if (words.empty()) continue;
        const std::string& cmd = words[0];
        if (cmd == "skin") {
            int width = 0, height = 0;
            if (words.size() != 4 || !ParseInt(words[2], width) || !ParseInt(words[3], height) ||
                width <= 0 || height <= 0) {
                return fail("expected: skin INI WIDTH HEIGHT");
            }
            w.ini = words[1];
            w.size = QSize(width, height);
        } else if (cmd == "also") {
            if (words.size() != 2) return fail("expected: also INI");
            w.alsoAs.push_back(words[1]);
        } else if (cmd == "frame") {
            if (words.size() < 2) return fail("expected: frame STYLE [options]");
            w.frame = words[1];
            w.frameOptions = ParseOptions(words, 2);
        } else if (cmd == "mask") {
            if (words.size() != 2 || !ParseInt(words[1], w.maskRadius) || w.maskRadius < 0) {
                return fail("expected: mask RADIUS");
            }
        } else if (cmd == "jpeg") {
            w.jpeg = true;
        } else if (cmd == "el") {
            Element e;
            e.line = number;
            if (words.size() < 7 || !ParseRect(words, 3, e.rect)) {
                return fail("expected: el LOOK \"Name\" X Y W H [options]");
            }
            e.look = words[1];
            e.name = words[2];
            if (e.name.empty() || e.name.find(',') != std::string::npos) {
                return fail("an element name must be non-empty and hold no comma");
            }
            e.options = ParseOptions(words, 7);
            w.elements.push_back(std::move(e));
        } else if (cmd == "image") {
            // image FILE GENERATOR (W H | for="Element") [states=a,b] [options]
            ExtraImage x;
            x.line = number;
            if (words.size() < 3) return fail("expected: image FILE GENERATOR ...");
            x.file = words[1];
            x.generator = words[2];
            size_t next = 3;
            int width = 0, height = 0;
            // The size is optional: if words 3 and 4 are not both numbers, options start at word
            // 3, otherwise at word 5.
            if (words.size() >= 5 && ParseInt(words[3], width) && ParseInt(words[4], height)) {
                x.size = QSize(width, height);
                next = 5;
            }
            x.options = ParseOptions(words, next);
            x.forElement = x.options.Text("for");
            const std::string states = x.options.Text("states");
            std::stringstream s(states);
            std::string st;
            while (std::getline(s, st, ',')) {
                if (!st.empty()) x.states.push_back(st);
            }
            if (x.size.isEmpty() && x.forElement.empty()) {
                return fail("an image needs a size or for=\"Element\"");
            }
            w.images.push_back(std::move(x));
        } else {
            // Any other command becomes a decoration with the word as its kind; the kind itself is
            // not checked here, just the coordinates.
            Decoration d;
            d.line = number;
            d.kind = cmd;
            if (cmd == "wire") {
                // wire X1 Y1 X2 Y2: a connector between two points, kept as a point pair.
                int v[4];
                if (words.size() < 5 || !ParseInt(words[1], v[0]) || !ParseInt(words[2], v[1]) ||
                    !ParseInt(words[3], v[2]) || !ParseInt(words[4], v[3])) {
                    return fail("expected: wire X1 Y1 X2 Y2");
                }
                // The two points are stored as given, without a check for positive size, since a
                // wire may run level or backwards. QRect counts both corners: from x = 10 to 50
                // width() is 41, so read the points, not the size.
                d.rect = QRect(QPoint(v[0], v[1]), QPoint(v[2], v[3]));
            } else if (words.size() < 5 || !ParseRect(words, 1, d.rect)) {
                return fail("unknown command or bad rectangle: " + cmd);
            }
            d.options = ParseOptions(words, 5);
            w.decorations.push_back(std::move(d));
        }
    }
    // A file without a skin line may only describe shared images.
    if (w.ini.empty() && (!w.elements.empty() || !w.decorations.empty())) {
        error = path + ": elements or decorations without a skin line";
        return std::nullopt;
    }
    // This waits for the end of the file so that an image may name an element described further
    // down.
    for (auto& x : w.images) {
        if (!x.forElement.empty()) {
            const Element* e = w.Find(x.forElement);
            if (!e) {
                error =
                    path + ":" + std::to_string(x.line) + ": no element \"" + x.forElement + "\"";
                return std::nullopt;
            }
            // The element's size replaces one given on the image line, which keeps it equal to the
            // rectangle that Under copies.
            x.size = e->rect.size();
        }
    }
    return w;
}

}  // namespace kt57::gui::skingen
