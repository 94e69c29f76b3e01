#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "emulator/EmulatedMemory.h"

namespace kt57 {

// The nine 8-byte unlock reports the emulated boot loader expects, in this order, on report id 6.
// Byte 0 of each is the report id (the host puts the unlock report id there); the loader compares
// bytes 1 … 7. The loader's own table: the host's copy is a setting of the host.
using LoaderUnlockBlocks = std::array<std::array<uint8_t, 8>, 9>;
inline constexpr LoaderUnlockBlocks kLoaderUnlockBlocks = {{
    {0x06, 0x4B, 0x54, 0x35, 0x37, 0x55, 0x50, 0x44},
    {0x06, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD},
    {0x06, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54},
    {0x06, 0x32, 0x10, 0x5A, 0xA5, 0x0F, 0xF0, 0x3C},
    {0x06, 0xC3, 0x96, 0x69, 0x1E, 0xE1, 0x2D, 0xD2},
    {0x06, 0x4B, 0xB4, 0x78, 0x87, 0x11, 0x22, 0x33},
    {0x06, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA},
    {0x06, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x80},
    {0x06, 0x42, 0x4C, 0x4F, 0x50, 0x45, 0x4E, 0x21},
}};

// Fault switches of the download protocol. Counters mean "the next N times"; each use counts down.
struct BootLoaderFaults {
    int refuseFrames = 0;          // download frame writes (report 5) refused without effect
    int damageReplyChecksums = 0;  // replies stored with a wrong 8-bit sum
    int verifyMismatches = 0;      // verify replies whose first data byte differs from memory
    bool neverComeBack = false;    // after a restart the device leaves the bus for good
};

// The boot loader of the emulated mouse: the nine unlock blocks (report 6, checked in order) and
// the 135-byte download frames (report 5): 0x80 begin, 0x81 prepare, 0x82 write, 0x83 verify,
// 0x84 restart. A frame's reply is read back with a get of report 5; it repeats the command,
// address and length of the request, carries a status byte (below) and its own 8-bit sum.
// Requests carry status 0 (a restart 50); begin and restart frames are zero past the command
// and status.
class EmulatedBootLoader {
  public:
    // Reply status bytes.
    static constexpr uint8_t kStatusOk = 0;
    static constexpr uint8_t kStatusBadChecksum = 1;  // the request's 8-bit sum was wrong
    static constexpr uint8_t kStatusSequence = 2;     // not unlocked, not begun or not prepared
    static constexpr uint8_t kStatusBadRange = 3;     // address or length outside what is allowed
    static constexpr uint8_t kStatusUnknown = 4;      // unknown command or bad restart marker

    static constexpr size_t kFrameSize = 135;
    static constexpr uint16_t kApplicationStart = 0x8000;
    static constexpr uint32_t kApplicationLimit = 0xF400;  // first address past the area

    // memoryChanged runs after every change of memory; restart when a valid restart frame came.
    EmulatedBootLoader(EmulatedMemory& memory, const LoaderUnlockBlocks& blocks,
                       BootLoaderFaults& faults, std::function<void()> memoryChanged,
                       std::function<void()> restart);

    // Report 6 (length 8): true when the block is the next expected one. A wrong block is refused
    // and the sequence starts over; once all nine came, further blocks are refused (the loader is
    // already open) while begin keeps working.
    bool OnUnlockBlock(const uint8_t* buffer, size_t length);
    // Report 5 set (length 135): false when refused (wrong length, or the refuse fault).
    bool OnFrame(const uint8_t* buffer, size_t length);
    // Report 5 get (length 135): the last reply; false when there is none yet.
    bool ReadReply(uint8_t* buffer, size_t length) const;

    bool Unlocked() const { return unlockProgress_ == 9; }
    int UnlockProgress() const { return unlockProgress_; }
    bool Begun() const { return begun_; }
    // Whether write frames came since the last begin.
    bool ImageWritten() const { return imageWritten_; }
    // Block count of the last prepare.
    int PreparedBlocks() const { return preparedBlocks_; }
    // Whether a prepare erased (part of) the application area since the loader was last reset:
    // from then on no application is left to run until a download completes.
    bool ApplicationErased() const { return erased_; }
    // Whether the download since the last prepare is complete: the application area holds an
    // image that checks out (ImageVersion), every byte from 0x8000 through its end address was
    // written since the prepare and read back by a verify frame after its last write. Only then
    // does a restart start the new application.
    bool DownloadComplete() const;
    // Back to the locked state (at restart, unplug).
    void Reset();

    // The version an application image in memory reports: its check value (32-bit sum of 0x8004
    // through the end address, stored at 0x8000) must be right, its end address inside the area,
    // and the version text after the name prefix readable. nullopt for a bad image.
    static std::optional<uint16_t> ImageVersion(const EmulatedMemory& memory);

  private:
    uint8_t Handle(const uint8_t* frame, uint8_t* reply);

    EmulatedMemory& memory_;
    const LoaderUnlockBlocks& blocks_;
    BootLoaderFaults& faults_;
    std::function<void()> memoryChanged_;
    std::function<void()> restart_;
    int unlockProgress_ = 0;
    bool begun_ = false;
    bool prepared_ = false;
    bool imageWritten_ = false;
    int preparedBlocks_ = -1;
    bool erased_ = false;
    // Per byte of the application area (0x8000 .. 0xF3FF) since the last prepare.
    static constexpr size_t kAreaSize = kApplicationLimit - kApplicationStart;
    std::bitset<kAreaSize> written_;
    std::bitset<kAreaSize> verified_;
    bool haveReply_ = false;
    std::array<uint8_t, kFrameSize> reply_{};
};

}  // namespace kt57
