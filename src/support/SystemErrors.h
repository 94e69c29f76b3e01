#pragma once

#include <cstdint>
#include <string>

namespace kt57 {

// The system's text for an error number: errno, or GetLastError() on Windows.
std::string SystemErrorText(int code);

// This process's id, as the system shows it to other processes.
int64_t CurrentProcessId();

}  // namespace kt57
