/*
 * Turns each transfer into one text line and appends it to the log stream. FormatLine touches no
 * stream, so a line can be built without an open log, while Append does nothing unless Open has
 * succeeded.
 */
#include "emulator/TransferLog.h"

#include <algorithm>
#include <cstdio>

#include "support/Utf8Path.h"

namespace kt57 {

std::string TransferLog::FormatLine(uint32_t ms, Kind kind, const uint8_t* data, size_t length) {
    const char* word = "output";
    switch (kind) {
        case Kind::Output:
            word = "output";
            break;
        case Kind::SetFeature:
            word = "set-feature";
            break;
        case Kind::GetFeature:
            word = "get-feature";
            break;
        case Kind::Input:
            word = "input";
            break;
    }
    char head[64];
    std::snprintf(head, sizeof head, "%u %s %02x %zu", ms, word,
                  length > 0 ? static_cast<unsigned>(data[0]) : 0u, length);
    std::string line = head;
    // The report id is already in the head, so the payload starts at data[1]. Testing length first
    // keeps length - 1 from wrapping on an empty transfer. A SetFeature of 13 01 02 at 40 ms gives
    // "40 set-feature 13 3 01 02".
    const size_t payload = length > 1 ? std::min<size_t>(8, length - 1) : 0;
    for (size_t i = 0; i < payload; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02x", static_cast<unsigned>(data[1 + i]));
        line += byte;
    }
    return line;
}

bool TransferLog::Open(const std::string& path, std::string& error) {
    out_.close();
    out_.clear();
    out_.open(PathFromUtf8(path), std::ios::app);
    if (!out_) {
        error = "Cannot open the emulator log file " + path + ".";
        return false;
    }
    return true;
}

void TransferLog::Append(uint32_t ms, Kind kind, const uint8_t* data, size_t length) {
    if (!out_.is_open()) return;
    out_ << FormatLine(ms, kind, data, length) << '\n';
    out_.flush();
}

}  // namespace kt57
