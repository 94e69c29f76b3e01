#include <gtest/gtest.h>

#include <string_view>

#include "support/HexDigits.h"

namespace kt57 {
namespace {

// Every char: the digits and both cases of the letters have their value, everything else
// (the neighbours of the ranges, 'g', 'x', bytes above 0x7F) is -1.
TEST(HexDigits, EveryCharacter) {
    constexpr std::string_view kLower = "0123456789abcdef";
    constexpr std::string_view kUpper = "0123456789ABCDEF";
    for (int i = -128; i < 128; ++i) {
        const char c = static_cast<char>(i);
        int expected = -1;
        if (const size_t at = kLower.find(c); at != std::string_view::npos)
            expected = static_cast<int>(at);
        if (const size_t at = kUpper.find(c); at != std::string_view::npos)
            expected = static_cast<int>(at);
        EXPECT_EQ(HexDigitValue(c), expected) << "char " << i;
    }
}

}  // namespace
}  // namespace kt57
