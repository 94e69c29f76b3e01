#pragma once

// The program's arguments as UTF-8. On Windows they are read from the wide command line, so a
// name outside the ANSI code page ("--config-dir D日") arrives whole; elsewhere they are argv.

#include <string>
#include <vector>

#ifdef _WIN32
#include <codecvt>
#include <locale>
#endif

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>
#endif

namespace kt57 {

#ifdef _WIN32
inline std::string Utf8FromWide(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<size_t>(length - 1));
    return out;
}
#endif

// Narrow strings are UTF-8 throughout the program; on Windows the standard library reads and
// writes narrow file names through the global locale's conversion, which is the C locale's
// byte-for-byte one unless this is called first thing in main.
inline void UseUtf8ForNarrowFileNames() {
#ifdef _WIN32
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::locale::global(std::locale(std::locale::classic(), new std::codecvt_utf8_utf16<wchar_t>));
#pragma GCC diagnostic pop
#endif
}

// Every argument after the program's name.
inline std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    return args;
#else
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

}  // namespace kt57
