/*
 * Takes a mutex around each message, so lines written by several threads stay whole and stored
 * ones can be read meanwhile.
 */
#include "platform/Log.h"

#include <cstdio>

namespace kt57::platform {

void StderrLog::Write(std::string_view message) {
    std::lock_guard lock(mutex_);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void MemoryLog::Write(std::string_view message) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(message);
}

std::vector<std::string> MemoryLog::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Counts messages, not occurrences: one that holds the text twice adds 1, and an empty text
// matches every message.
size_t MemoryLog::Count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& line : lines_)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace kt57::platform
