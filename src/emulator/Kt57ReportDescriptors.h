#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kt57 {

// Report ids and payload sizes (bytes after the report id) of the mouse's vendor interface.
namespace kt57_reports {
inline constexpr uint8_t kCommand = 4;  // input and output, 63 bytes
inline constexpr size_t kCommandSize = 63;
inline constexpr uint8_t kLedColours = 0x13;  // feature, 18 bytes
inline constexpr size_t kLedColoursSize = 18;
inline constexpr uint8_t kPreview = 0x20;  // feature, 72 bytes
inline constexpr size_t kPreviewSize = 72;
inline constexpr uint8_t kAcknowledge = 0x40;  // feature, 1 byte
inline constexpr size_t kAcknowledgeSize = 1;
inline constexpr uint8_t kSelectRead = 0x41;  // feature, 4 bytes
inline constexpr size_t kSelectReadSize = 4;
inline constexpr uint8_t kMemoryLarge = 0x42;  // feature, 516 bytes (chunks of 129 … 512)
inline constexpr size_t kMemoryLargeSize = 516;
inline constexpr uint8_t kMemorySmall = 0x43;  // feature, 132 bytes (chunks of 1 … 128)
inline constexpr size_t kMemorySmallSize = 132;
inline constexpr uint8_t kDownload = 5;  // feature, 134 bytes (the 135-byte download frame)
inline constexpr size_t kDownloadSize = 134;
inline constexpr uint8_t kUnlock = 6;  // feature, 7 bytes (the 8-byte unlock block)
inline constexpr size_t kUnlockSize = 7;
}  // namespace kt57_reports

// The vendor interface: usage page 0xFF19, usage 0xFF19, one application collection with report 4
// as input and output (63 data bytes each) and the feature reports above. Parsed, it gives input
// and output report lengths of 64 and a feature report length of 517.
std::vector<uint8_t> Kt57VendorReportDescriptor();

// The mouse's second, standard pointer interface (generic desktop, mouse: five buttons, X, Y,
// wheel). It shares the vendor and product numbers, and a client must never pick it.
std::vector<uint8_t> Kt57PointerReportDescriptor();

}  // namespace kt57
