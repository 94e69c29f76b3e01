#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace kt57 {

// The emulator's transfer log: one line per HID transfer,
//   <virtual-ms> <output|set-feature|get-feature|input> <report id> <length incl. id> <payload>
// with the report id as two hex digits and the payload as at most the first 8 bytes after the
// report id, two hex digits each, separated by spaces. Lines are appended and flushed one by one,
// so a crash loses at most the line being written and never what was logged before.
class TransferLog {
  public:
    enum class Kind { Output, SetFeature, GetFeature, Input };

    static std::string FormatLine(uint32_t ms, Kind kind, const uint8_t* data, size_t length);

    // Opens path for appending; false with a sentence in error when it cannot be opened.
    bool Open(const std::string& path, std::string& error);
    void Close() { out_.close(); }
    bool IsOpen() const { return out_.is_open(); }
    void Append(uint32_t ms, Kind kind, const uint8_t* data, size_t length);

  private:
    std::ofstream out_;
};

}  // namespace kt57
