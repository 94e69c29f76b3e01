/*
 * Sums bytes modulo 65536 and keeps or checks that sum as the last two bytes of a block, which are
 * themselves left out of the sum.
 */
#include "support/Checksum.h"

#include "support/ByteOrder.h"

namespace kt57 {

uint16_t AdditiveChecksum16(const uint8_t* data, size_t size, uint16_t start) {
    uint16_t sum = start;
    // The cast wraps the sum: 0xFFFF plus a byte of 0x02 gives 0x0001.
    for (size_t i = 0; i < size; ++i) sum = static_cast<uint16_t>(sum + data[i]);
    return sum;
}

bool TrailingChecksum16Matches(const uint8_t* block, size_t size, uint16_t start) {
    if (size < 2) return false;
    return AdditiveChecksum16(block, size - 2, start) == LoadLE16(block + size - 2);
}

uint16_t StoreTrailingChecksum16(uint8_t* block, size_t size, uint16_t start) {
    if (size < 2) return 0;
    const uint16_t sum = AdditiveChecksum16(block, size - 2, start);
    StoreLE16(block + size - 2, sum);
    return sum;
}

}  // namespace kt57
