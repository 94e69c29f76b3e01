#include "support/EnvironmentVariable.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace kt57 {

#ifdef _WIN32
std::string EnvironmentVariable(const char* name) {
    // Variable names are ASCII. The C runtime's wide table (_wgetenv) is made from its narrow,
    // ANSI one in a program that starts at main(), which loses what the code page cannot hold,
    // so the value comes from the process's own block.
    std::wstring wideName;
    for (const char* c = name; *c; ++c) wideName.push_back(static_cast<wchar_t>(*c));
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0) return {};
        if (length < value.size()) {
            value.resize(length);
            break;
        }
        value.resize(length);  // the length asked for, its terminator included
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()),
                                          nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), out.data(), bytes,
                        nullptr, nullptr);
    return out;
}
#else
std::string EnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
#endif

}  // namespace kt57
