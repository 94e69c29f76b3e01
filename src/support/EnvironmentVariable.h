#pragma once

#include <string>

namespace kt57 {

// The value of the environment variable `name` as UTF-8 text; empty when it is not set. On
// Windows it is read from the wide environment, so a value outside the ANSI code page (a user
// folder such as "C:\Users\Łukasz") arrives whole; elsewhere the value's bytes are its text.
std::string EnvironmentVariable(const char* name);

}  // namespace kt57
