#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace kt57::gui {

// A UTF-16 text of the core as a QString (a copy).
inline QString ToQString(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// A QString that reads the given text in place, without a copy: for painting and measuring on
// paths that must not allocate. The text must outlive the result.
inline QString RawQString(const std::u16string& s) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(s.data()),
                                static_cast<qsizetype>(s.size()));
}

inline std::u16string FromQString(const QString& s) {
    return s.toStdU16String();
}

// A skin or core colour, 0x00BBGGRR, as a QColor.
inline QColor ToQColor(uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

// A text made a popup menu caption: "&" would become an accelerator, so it is doubled, and a
// lone "-" would become a separator, so it is made "-&".
inline std::u16string MenuCaption(std::u16string_view text) {
    if (text == u"-") return u"-&";
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out += c;
        if (c == u'&') out += u'&';
    }
    return out;
}

}  // namespace kt57::gui
