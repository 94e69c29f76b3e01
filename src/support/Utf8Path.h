#pragma once

// File names held as UTF-8 text. On Windows the standard library reads a narrow string as a path
// byte for byte (the C runtime's "C" locale), which mangles every name outside Latin-1; these
// convert through UTF-8 on every system (elsewhere a path's bytes are its text already).

#include <filesystem>
#include <string>
#include <string_view>

namespace kt57 {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
#else
    return path.string();
#endif
}

}  // namespace kt57
