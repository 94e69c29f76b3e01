#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kt57::cli {

// kt57ctl numbers the profiles as the window, the profile names and the files do: 1 … 5
// (PROFILE1, Default1.KT57Mx …). Inside, profiles are 0 … 4.
inline constexpr int kFirstProfileNumber = 1;
inline constexpr int kLastProfileNumber = 5;

// The number shown for profile 0 … 4.
inline constexpr int ProfileNumber(int profile) {
    return profile + 1;
}

// A number written in plain decimal digits without a sign or a leading zero, within low … high.
inline std::optional<int> ParseStrictNumber(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

// Profile 0 … 4 of its number "1" … "5"; none for anything else.
inline std::optional<int> ParseProfileNumber(std::string_view text) {
    const auto number = ParseStrictNumber(text, kFirstProfileNumber, kLastProfileNumber);
    if (!number) return std::nullopt;
    return *number - 1;
}

// Why a text is not a profile number (no final period).
inline std::string ProfileNumberProblem(std::string_view text) {
    if (text == "0")
        return "profiles count from 1, as in the window: the profile number must be 1 … 5, "
               "not 0";
    return "the profile number must be 1 … 5, not \"" + std::string(text) + "\"";
}

}  // namespace kt57::cli
