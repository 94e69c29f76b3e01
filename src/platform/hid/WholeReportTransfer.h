#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kt57::platform {

// Transfers on a system that takes reports only whole. The Windows HID stack refuses a feature
// buffer shorter than the interface's FeatureReportByteLength (the length of its longest feature
// report, report id included) and an output buffer other than its OutputReportByteLength, so a
// report of a few bytes is carried in a zeroed buffer of that length: the report id first, then
// the report, then zeros. A read comes back cut to the length the caller asked for.

// The length of the buffer that carries a report of `length` bytes (report id included) on an
// interface whose reports of that kind take `reportByteLength` bytes; 0 stands for unknown. A
// report is never cut: one longer than the interface's length goes as it is.
size_t WholeReportLength(size_t length, size_t reportByteLength);

// The system's transfer on the whole buffer: the number of bytes it moved, or -1.
using WholeReportCall = std::function<int(uint8_t* buffer, size_t length)>;

// Sends the `length` bytes of data in a buffer of WholeReportLength. Returns how many of the
// caller's bytes went out (at most `length`), or -1.
int SendWholeReport(const uint8_t* data, size_t length, size_t reportByteLength,
                    const WholeReportCall& call);

// Reads the report whose id is buffer[0] through a zeroed buffer of WholeReportLength that holds
// only that id, then copies back at most `length` bytes (nothing beyond them is touched). Returns
// the number of bytes copied back, or -1 (the caller's buffer is left as it was).
int ReceiveWholeReport(uint8_t* buffer, size_t length, size_t reportByteLength,
                       const WholeReportCall& call);

}  // namespace kt57::platform
