#include "support/EnvironmentVariable.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kt57 {
namespace {

// Sets (or with nullptr removes) a variable of this process. On Windows through the C runtime's
// wide table, which also sets it in the process's block and its own narrow (ANSI) table.
void SetVariable(const char* name, const char* utf8Value) {
#ifdef _WIN32
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    std::wstring wide;
    if (utf8Value) {
        const int length = MultiByteToWideChar(CP_UTF8, 0, utf8Value, -1, nullptr, 0);
        wide.assign(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8Value, -1, wide.data(), length);
        wide.resize(static_cast<size_t>(length - 1));
    }
    _wputenv_s(wideName.c_str(), wide.c_str());  // an empty value removes the variable
#else
    if (utf8Value)
        setenv(name, utf8Value, 1);
    else
        unsetenv(name);
#endif
}

// A value outside the ANSI code page comes back as the same UTF-8 text, also when it is longer
// than a first guess at its length; an unset variable is empty.
TEST(EnvironmentVariableTest, ValuesOutsideTheAnsiCodePageArriveWhole) {
    const char* name = "KT57_TEST_FOLDER";
    std::string longValue = "C:\\Users\\\xC5\x81ukasz\\";                      // "Łukasz"
    while (longValue.size() < 700) longValue += "\xE6\xB8\xB8\xE6\x88\x8F\\";  // "游戏"
    for (const std::string& value :
         {std::string("D:\\\xE6\xB8\xB8\xE6\x88\x8F\\kt57"), longValue}) {
        SetVariable(name, value.c_str());
        EXPECT_EQ(EnvironmentVariable(name), value);
    }
    SetVariable(name, nullptr);
    EXPECT_EQ(EnvironmentVariable(name), "");
}

}  // namespace
}  // namespace kt57
