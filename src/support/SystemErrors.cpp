#include "support/SystemErrors.h"

#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kt57 {

std::string SystemErrorText(int code) {
    return std::error_code(code, std::system_category()).message();
}

int64_t CurrentProcessId() {
#ifdef _WIN32
    return static_cast<int64_t>(GetCurrentProcessId());
#else
    return static_cast<int64_t>(::getpid());
#endif
}

}  // namespace kt57
