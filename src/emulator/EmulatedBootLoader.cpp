/*
 * Plays the device's side of a firmware download on a memory it shares with its owner. Unlock
 * blocks advance a counter; once it is full, frames have to come as begin, prepare, then writes
 * and verifies. OnFrame checks the sum, lets Handle do the work and keeps the reply until
 * ReadReply fetches it. Two bit sets record which bytes were written and read back since the last
 * prepare, and DownloadComplete combines them with the image's own check value. A restart frame
 * only runs the owner's callback; the state goes back through Reset.
 */
#include "emulator/EmulatedBootLoader.h"

#include <algorithm>
#include <cstring>

#include "emulator/EmulatorBytes.h"

namespace kt57 {

namespace {

using emulator_bytes::Get16;
using emulator_bytes::Get32;
using emulator_bytes::Sum8;

constexpr uint8_t kBegin = 0x80;
constexpr uint8_t kPrepare = 0x81;
constexpr uint8_t kWrite = 0x82;
constexpr uint8_t kVerify = 0x83;
constexpr uint8_t kRestart = 0x84;
// A restart frame carries this in the status byte, where the other commands must have 0.
constexpr uint8_t kRestartMarker = 50;

// Frame offsets.
constexpr size_t kCommand = 1;
constexpr size_t kStatus = 2;
constexpr size_t kAddress = 3;
constexpr size_t kLength = 5;
constexpr size_t kData = 6;
// The last byte of the frame: six header bytes plus 128 data bytes put it at 134.
constexpr size_t kChecksum = 134;

// A byte's place in the application area (address 0x8000 or above).
size_t AreaIndex(uint32_t address) {
    // An address below 0x8000 would wrap to a huge index, so callers check the range first.
    return address - EmulatedBootLoader::kApplicationStart;
}

uint16_t Get16Of(const EmulatedMemory& memory, uint32_t address) {
    return static_cast<uint16_t>(memory.At(address) | memory.At(address + 1) << 8);
}

}  // namespace

// Memory, blocks and faults are held by reference and must outlive the loader; a change the owner
// makes to the faults takes effect on the next frame.
EmulatedBootLoader::EmulatedBootLoader(EmulatedMemory& memory, const LoaderUnlockBlocks& blocks,
                                       BootLoaderFaults& faults,
                                       std::function<void()> memoryChanged,
                                       std::function<void()> restart)
    : memory_(memory),
      blocks_(blocks),
      faults_(faults),
      memoryChanged_(std::move(memoryChanged)),
      restart_(std::move(restart)) {}

// Forgets the session but leaves memory alone. The owner has to ask ApplicationErased and
// DownloadComplete before this, as their answers are lost here.
void EmulatedBootLoader::Reset() {
    unlockProgress_ = 0;
    begun_ = false;
    prepared_ = false;
    imageWritten_ = false;
    preparedBlocks_ = -1;
    erased_ = false;
    written_.reset();
    verified_.reset();
    haveReply_ = false;
}

bool EmulatedBootLoader::DownloadComplete() const {
    // ImageVersion comes first because it also proves that the end address lies inside the area,
    // which keeps the bit indexes below in range.
    if (!prepared_ || !ImageVersion(memory_)) return false;
    const uint32_t end = Get16Of(memory_, kApplicationStart + 4);
    for (uint32_t a = kApplicationStart; a <= end; ++a)
        if (!written_[AreaIndex(a)] || !verified_[AreaIndex(a)]) return false;
    return true;
}

bool EmulatedBootLoader::OnUnlockBlock(const uint8_t* buffer, size_t length) {
    // The progress test also keeps blocks_ from being read past its ninth entry.
    if (length != 8 || unlockProgress_ >= 9) return false;
    // Byte 0 is the report id; the rest must be the expected block.
    if (std::memcmp(buffer + 1, blocks_[unlockProgress_].data() + 1, 7) != 0) {
        // The refused block is not tried as a new start: even if it equals the first block, the
        // host has to send that one again.
        unlockProgress_ = 0;
        return false;
    }
    ++unlockProgress_;
    return true;
}

bool EmulatedBootLoader::OnFrame(const uint8_t* buffer, size_t length) {
    if (length != kFrameSize) return false;
    // A refused frame leaves the previous reply in place for ReadReply.
    if (faults_.refuseFrames > 0) {
        --faults_.refuseFrames;
        return false;
    }
    std::array<uint8_t, kFrameSize> reply{};
    const uint8_t command = buffer[kCommand];
    const bool checksumOk = Sum8(buffer, kChecksum) == buffer[kChecksum];
    std::memcpy(reply.data(), buffer, kData);  // id, command, status, address, length
    // With a wrong sum Handle is not called, so nothing changes, yet the frame counts as received
    // and the host finds the reason in the reply.
    reply[kStatus] = checksumOk ? Handle(buffer, reply.data()) : kStatusBadChecksum;
    // Summed only after the status and data are final, since both are covered.
    reply[kChecksum] = Sum8(reply.data(), kChecksum);
    if (faults_.damageReplyChecksums > 0) {
        --faults_.damageReplyChecksums;
        reply[kChecksum] = static_cast<uint8_t>(reply[kChecksum] + 1);
    }
    reply_ = reply;
    haveReply_ = true;
    // Comes last, so that a callback that resets the loader does not have its work overwritten by
    // this frame's reply.
    if (checksumOk && command == kRestart && reply[kStatus] == kStatusOk && restart_) restart_();
    return true;
}

// Carries out one command whose sum was right and returns the reply's status. It touches the reply
// only from kData on; OnFrame fills in the rest.
uint8_t EmulatedBootLoader::Handle(const uint8_t* frame, uint8_t* reply) {
    const uint8_t command = frame[kCommand];
    const uint16_t address = Get16(frame + kAddress);
    const uint8_t length = frame[kLength];
    // The sum is taken in 32 bits so that it cannot wrap. 128 bytes at 0xF380 end exactly at
    // 0xF400 and are allowed; at 0xF381 they are not.
    const auto inArea = [&] {
        return length >= 1 && length <= 128 && address >= kApplicationStart &&
               static_cast<uint32_t>(address) + length <= kApplicationLimit;
    };

    if (command != kRestart && frame[kStatus] != 0) return kStatusUnknown;
    if (command == kBegin || command == kRestart) {
        // Nothing but the command (and a restart's marker) in these two.
        if (!std::all_of(frame + kAddress, frame + kChecksum, [](uint8_t b) { return b == 0; }))
            return kStatusBadRange;
    }

    switch (command) {
        case kBegin:
            if (!Unlocked()) return kStatusSequence;
            // A repeated begin is accepted but calls for a new prepare before any write. It does
            // not clear erased_, because the old application is still gone.
            begun_ = true;
            prepared_ = false;
            imageWritten_ = false;
            return kStatusOk;

        case kPrepare: {
            if (!begun_) return kStatusSequence;
            if (address != kApplicationStart || length != 1) return kStatusBadRange;
            const uint32_t blocks = frame[kData];
            // The area has 0x7400 bytes, so 232 blocks of 128 just fit and 233 are refused.
            if (kApplicationStart + blocks * 128 > kApplicationLimit) return kStatusBadRange;
            // Erase what the new image will cover, so stale bytes cannot pass a verify.
            memory_.Erase(kApplicationStart, blocks * 128);
            reply[kData] = frame[kData];
            preparedBlocks_ = static_cast<int>(blocks);
            prepared_ = true;
            // Whatever the block count, the old application is no longer whole: its check value
            // covers the whole area, and the writes that follow rewrite it.
            erased_ = true;
            written_.reset();
            verified_.reset();
            // Called after the flags are set, because the owner's callback asks ApplicationErased.
            if (memoryChanged_) memoryChanged_();
            return kStatusOk;
        }

        case kWrite:
            if (!prepared_) return kStatusSequence;
            if (!inArea()) return kStatusBadRange;
            memory_.Write(address, frame + kData, length);
            std::memcpy(reply + kData, frame + kData, length);
            imageWritten_ = true;
            // What was read back before is not what is there now.
            for (size_t i = AreaIndex(address); i < AreaIndex(address) + length; ++i) {
                written_.set(i);
                verified_.reset(i);
            }
            if (memoryChanged_) memoryChanged_();
            return kStatusOk;

        case kVerify:
            if (!prepared_) return kStatusSequence;
            if (!inArea()) return kStatusBadRange;
            memory_.Read(address, reply + kData, length);
            // Reading back a byte that was not written since the prepare does not count towards a
            // complete download.
            for (size_t i = AreaIndex(address); i < AreaIndex(address) + length; ++i)
                if (written_[i]) verified_.set(i);
            // The inverted byte exists only in the reply; memory and the marks set above stay as
            // they are.
            if (faults_.verifyMismatches > 0) {
                --faults_.verifyMismatches;
                reply[kData] = static_cast<uint8_t>(reply[kData] ^ 0xFF);
            }
            return kStatusOk;

        case kRestart:
            // Needs no unlock, begin or prepare. OnFrame runs the callback when this returns
            // kStatusOk.
            return frame[kStatus] == kRestartMarker ? kStatusOk : kStatusUnknown;

        default:
            return kStatusUnknown;
    }
}

bool EmulatedBootLoader::ReadReply(uint8_t* buffer, size_t length) const {
    if (length != kFrameSize || !haveReply_) return false;
    // The reply is not used up, so a second read returns the same bytes.
    std::memcpy(buffer, reply_.data(), kFrameSize);
    return true;
}

std::optional<uint16_t> EmulatedBootLoader::ImageVersion(const EmulatedMemory& memory) {
    uint8_t header[6];
    memory.Read(kApplicationStart, header, sizeof header);
    const uint16_t end = Get16(header + 4);
    // The end address is the image's last byte, not the one after it, so 0xF3FF is the highest
    // accepted.
    if (end <= kApplicationStart || end >= kApplicationLimit) return std::nullopt;
    uint32_t sum = 0;
    for (uint32_t a = kApplicationStart + 4; a <= end; ++a) sum += memory.At(a);
    if (sum != Get32(header)) return std::nullopt;

    // After the marker bytes at 0x8026: the zero-terminated name prefix at 0x802B, the value 2 and
    // the version text "AB.CD" whose characters are '0' plus one nibble each.
    uint32_t a = 0x802B;
    while (a <= end && memory.At(a) != 0) ++a;
    // Either no zero byte came up to the end address or the prefix is longer than 64 characters.
    if (a > end || a - 0x802B > 64) return std::nullopt;
    ++a;
    if (memory.At(a) != 2) return std::nullopt;
    ++a;
    uint8_t text[6];
    memory.Read(a, text, sizeof text);
    if (text[2] != '.' || text[5] != 0) return std::nullopt;
    uint16_t version = 0;
    for (int i : {0, 1, 3, 4}) {
        // Values above 9 use the characters that follow '9' in ASCII, ':' for 10 up to '?' for 15.
        // The text "12.3:" therefore gives 0x123A.
        const int nibble = text[i] - '0';
        if (nibble < 0 || nibble > 15) return std::nullopt;
        version = static_cast<uint16_t>(version * 16 + nibble);
    }
    return version;
}

}  // namespace kt57
