/*
 * Both transfers refuse a null or empty request, run the callback once on a padded temporary
 * buffer, and clamp its byte count to the caller's length.
 */
#include "platform/hid/WholeReportTransfer.h"

#include <algorithm>
#include <vector>

namespace kt57::platform {

size_t WholeReportLength(size_t length, size_t reportByteLength) {
    // With reportByteLength 0, max yields length itself.
    return std::max(length, reportByteLength);
}

int SendWholeReport(const uint8_t* data, size_t length, size_t reportByteLength,
                    const WholeReportCall& call) {
    if (!data || length == 0) return -1;
    std::vector<uint8_t> whole(WholeReportLength(length, reportByteLength), 0);
    std::copy(data, data + length, whole.begin());
    const int moved = call(whole.data(), whole.size());
    if (moved < 0) return -1;
    // The count may include padding: 3 bytes carried in 65 give moved 65, returned as 3. A
    // negative moved must be gone before the cast to size_t.
    return static_cast<int>(std::min(static_cast<size_t>(moved), length));
}

int ReceiveWholeReport(uint8_t* buffer, size_t length, size_t reportByteLength,
                       const WholeReportCall& call) {
    if (!buffer || length == 0) return -1;
    std::vector<uint8_t> whole(WholeReportLength(length, reportByteLength), 0);
    whole[0] = buffer[0];
    const int moved = call(whole.data(), whole.size());
    if (moved < 0) return -1;
    // A short read also limits the copy: moved 2 with length 8 leaves buffer[2] onwards untouched.
    const size_t back = std::min(static_cast<size_t>(moved), length);
    std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(back), buffer);
    return static_cast<int>(back);
}

}  // namespace kt57::platform
