// The lighting synchronisation file: the bytes as they stand, the input with its check word made
// right, and the file reader with its write-back of the defaults.
#include <algorithm>
#include <array>
#include <cstring>

#include "FuzzSupport.h"
#include "device/LightSyncData.h"
#include "support/Checksum.h"

// Tries the input in three forms: as raw file bytes, as a block with a corrected check word, and
// as a file on disk. The second form gets past the checksum, which arbitrary input would rarely
// match, so the block's contents are exercised too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt57;
    LightSyncBlock block;
    const LightSyncBlock untouched = block;
    if (block.FromFileBytes(data, size)) {
        fuzz::Require(size == kLightSyncFileSize, "only a 50-byte file is accepted");
        fuzz::Require(std::equal(data, data + size, block.FileBytes().begin()),
                      "an accepted block gives back the same bytes");
    } else {
        fuzz::Require(block == untouched, "a refused file leaves the block alone");
    }

    // Short input is padded with zeros and long input is cut, so the size is always right.
    std::array<uint8_t, kLightSyncFileSize> fixed{};
    std::memcpy(fixed.data(), data, std::min(size, fixed.size()));
    StoreTrailingChecksum16(fixed.data(), fixed.size(), kLightSyncChecksumStart);
    LightSyncBlock fromFixed;
    fuzz::Require(fromFixed.FromFileBytes(fixed.data(), fixed.size()),
                  "a file with a right check word is accepted");
    fuzz::Require(fromFixed.FileBytes() == fixed, "an accepted block gives back the same bytes");

    const auto folder = fuzz::ScratchFolder();
    LightSyncFile file(folder);
    fuzz::WriteBytes(file.Path(), data, size);
    LightSyncBlock loaded;
    // Loading must succeed even for bytes that were refused above, and a second load must then
    // give the same block.
    fuzz::Require(file.LoadLightSync(loaded), "the file is read or replaced");
    LightSyncBlock again;
    fuzz::Require(file.LoadLightSync(again) && again == loaded,
                  "what was read (or written back) reads again the same");
    return 0;
}
