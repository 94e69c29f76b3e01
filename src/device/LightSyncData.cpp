/*
 * Converts the common lighting effect to and from its 50-byte file image and keeps that file
 * usable. Saving computes the check word, builds the image and replaces the file; loading verifies
 * the image before any field is taken and falls back to written defaults.
 */
#include "device/LightSyncData.h"

#include <algorithm>

#include "support/AtomicFile.h"
#include "support/ByteOrder.h"
#include "support/Checksum.h"

namespace kt57 {

std::array<uint8_t, kLightSyncDataSize> LightSyncBlock::DataBytes() const {
    std::array<uint8_t, kLightSyncDataSize> b{};
    b[0] = effect;
    b[1] = rgbMode;
    b[2] = brightness;
    b[3] = speed;
    // Offsets are fixed by the file format: four single bytes, two 32-bit words at 4 and 8, then
    // nine colours from 12, so 12 + 4 × 9 = 48. Colour 0xFF0000 is stored as 00 00 FF 00.
    StoreLE32(b.data() + 4, deviceTypes);
    StoreLE32(b.data() + 8, syncColour);
    for (int i = 0; i < kSyncUserColourCount; ++i)
        StoreLE32(b.data() + 12 + 4 * i, static_cast<uint32_t>(syncUserColours[i]));
    return b;
}

uint16_t LightSyncBlock::ComputeCheckWord() const {
    const auto data = DataBytes();
    return AdditiveChecksum16(data.data(), data.size(), kLightSyncChecksumStart);
}

std::array<uint8_t, kLightSyncFileSize> LightSyncBlock::FileBytes() const {
    std::array<uint8_t, kLightSyncFileSize> file{};
    const auto data = DataBytes();
    std::copy(data.begin(), data.end(), file.begin());
    // Uses a fresh check word, so a stale checkWord field never reaches the file.
    StoreLE16(file.data() + kLightSyncDataSize, ComputeCheckWord());
    return file;
}

bool LightSyncBlock::FromFileBytes(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size != kLightSyncFileSize) return false;
    // Size and checksum are tested before the first assignment; that order is what leaves the
    // block untouched on failure.
    if (!TrailingChecksum16Matches(bytes, size, kLightSyncChecksumStart)) return false;
    effect = bytes[0];
    rgbMode = bytes[1];
    brightness = bytes[2];
    speed = bytes[3];
    deviceTypes = LoadLE32(bytes + 4);
    syncColour = LoadLE32(bytes + 8);
    for (int i = 0; i < kSyncUserColourCount; ++i)
        syncUserColours[i] = static_cast<int32_t>(LoadLE32(bytes + 12 + 4 * i));
    // The casts above keep the empty colour intact: -1 is stored as FF FF FF FF and reads back as
    // -1.
    checkWord = LoadLE16(bytes + kLightSyncDataSize);
    return true;
}

LightSyncBlock DefaultLightSyncBlock() {
    LightSyncBlock block;
    block.effect = kSyncBreathe;
    block.rgbMode = 0;
    block.brightness = 3;
    block.speed = 3;
    block.deviceTypes = 0;
    block.syncColour = 0xFF0000;
    block.syncUserColours = {0x0000FF, 0x007FFF, 0x00FFFF, 0x00FF00, 0xFF0000,
                             0xFFFF00, 0xFF00FF, 0xFFFFFF, 0};
    block.checkWord = block.ComputeCheckWord();
    return block;
}

bool LightSyncFile::LoadLightSync(LightSyncBlock& block, std::string* error) const {
    const FileRead read = ReadRegularFile(path_, kLightSyncFileSize);
    if (read.status == FileReadStatus::kRead) {
        LightSyncBlock loaded;
        if (loaded.FromFileBytes(read.bytes.data(), read.bytes.size())) {
            block = loaded;
            return true;
        }
    }
    // The caller gets usable defaults even when the write below fails and false is returned.
    block = DefaultLightSyncBlock();
    block.checkWord = block.ComputeCheckWord();
    const auto file = block.FileBytes();
    // Only the defaults: written again the same way should this write be lost.
    return WriteDefaultsFileAtomically(path_, file.data(), file.size(), error);
}

bool LightSyncFile::SaveLightSync(LightSyncBlock& block, std::string* error) const {
    block.checkWord = block.ComputeCheckWord();
    const auto file = block.FileBytes();
    return WriteFileAtomically(path_, file.data(), file.size(), error);
}

}  // namespace kt57
