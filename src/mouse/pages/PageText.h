#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "skin/SkinConvert.h"

namespace kt57::gui {

// Element names are ASCII; the skin looks them up as UTF-16.
inline std::u16string Name(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

inline std::u16string Decimal(long long value) {
    return Name(std::to_string(value));
}

}  // namespace kt57::gui
