/*
 * Builds the blocks a fresh mouse has in memory and maintains their checksums. Each block ends in
 * a little-endian word holding the 16-bit sum of the bytes before it, counted from a fixed start
 * value. Factory blocks are filled in local buffers, summed last and then written to the emulated
 * memory. The two checksum functions apply the same rule to a block already in memory, so after
 * its bytes change the word has to be recomputed.
 */
#include "emulator/FactoryMemory.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "emulator/EmulatorBytes.h"

namespace kt57 {

namespace {

using emulator_bytes::Get16;
using emulator_bytes::Put16;
using emulator_bytes::Sum16;

// A code as the mouse holds it: it keeps no function number (subtype), so there is none here.
struct Code {
    uint8_t kind;
    uint8_t repeat;
    std::vector<uint16_t> events;
};

// The factory functions of buttons 0 … 7, as the mouse's code words.
const std::array<Code, kButtonCount>& FactoryCodes() {
    static const std::array<Code, kButtonCount> codes = {{
        {0, 0, {0x2001}},                          // left click
        {0, 0, {0x2002}},                          // right click
        {0, 0, {0x2004}},                          // middle click
        {0, 0, {0x2008}},                          // back (mouse button 4)
        {0, 0, {0x2010}},                          // forward (mouse button 5)
        {9, 1, {0x3005}},                          // DPI up
        {9, 1, {0x3006}},                          // DPI down
        {0, 0, {0x2001, 0xC014, 0x6001, 0xC014}},  // fire button
    }};
    return codes;
}

// Layout: kind at 0, repeat at 2, event count at 3, then the events as little-endian words from 4;
// the rest is zero. Right click becomes 00 00 00 01 02 20. At most 125 events fit, (254 - 4) / 2.
void EncodeCode(const Code& code, uint8_t* out) {
    std::memset(out, 0, kAssignmentCodeSize);
    out[0] = code.kind;
    out[2] = code.repeat;
    out[3] = static_cast<uint8_t>(code.events.size());
    for (size_t i = 0; i < code.events.size(); ++i) Put16(out + 4 + 2 * i, code.events[i]);
}

}  // namespace

void FactoryPerformanceBlock(uint8_t* b) {
    // Clearing first gives the bytes not set below a fixed value, which the checksum also covers.
    std::memset(b, 0, kPerformanceSize);
    b[perf::kReportRate] = 1;
    // Stages count from 0, so this selects the fifth record, whose colour is yellow.
    b[perf::kDpiStage] = 4;
    b[perf::kLightOn] = 1;
    // The top bit is the multi-colour flag and the low seven bits are effect 2, as
    // ComputeLedColours splits them.
    b[perf::kLightEffect] = 0x82;
    b[perf::kLightSpeed] = 1;
    b[perf::kLightBrightness] = 2;
    static constexpr uint8_t kStageColours[10][3] = {
        {0, 0, 255},   {0, 255, 0},  {255, 0, 0},  {255, 0, 255}, {255, 255, 0},
        {0, 255, 255}, {0, 255, 64}, {255, 64, 0}, {64, 0, 255},  {255, 255, 255}};
    for (int s = 0; s < 10; ++s) {
        // Records are five bytes long, so stage 4 starts at offset 7 + 20 = 27.
        uint8_t* stage = b + perf::kDpiStages + 5 * s;
        stage[0] = 1;
        stage[1] = static_cast<uint8_t>(s);
        std::memcpy(stage + 2, kStageColours[s], 3);
    }
    b[60] = 20;
    // The first byte of perf::kLightColour; the two after it stay 0, which makes the colour red.
    b[63] = 255;
    b[66] = 255;
    b[69] = 1;
    // Has to be the last step: it sums bytes 0 to 69 and stores the result in bytes 70 and 71.
    Put16(b + perf::kChecksum, Sum16(b, perf::kChecksum, kProfileChecksumStart));
}

void WriteFactoryMemory(EmulatedMemory& memory) {
    uint8_t performance[kPerformanceSize];
    FactoryPerformanceBlock(performance);
    memory.Write(kPerformanceAddress, performance, kPerformanceSize);

    for (size_t k = 0; k < kButtonCount; ++k) {
        uint8_t block[kButtonBlockSize] = {};
        EncodeCode(FactoryCodes()[k], block);
        EncodeCode(FactoryCodes()[k], block + kAssignmentCodeSize);
        // The two codes fill 508 bytes; bytes 508 and 509 stay zero but are part of the sum.
        Put16(block + 510, Sum16(block, 510, kProfileChecksumStart));
        memory.Write(ButtonBlockAddress(k), block, kButtonBlockSize);
    }
}

void FixBlockChecksum(EmulatedMemory& memory, uint16_t blockAddress, size_t blockSize) {
    std::vector<uint8_t> block = memory.Read(blockAddress, blockSize);
    // The sum stops before the old checksum word, so its value does not matter. blockSize must be
    // at least 2.
    Put16(block.data() + blockSize - 2, Sum16(block.data(), blockSize - 2, kProfileChecksumStart));
    memory.Write(blockAddress, block.data(), blockSize);
}

bool BlockChecksumOk(const EmulatedMemory& memory, uint16_t blockAddress, size_t blockSize) {
    // An erased performance block fails: seventy bytes of 0xFF bring the sum to 0xD159, while the
    // stored word reads 0xFFFF.
    const std::vector<uint8_t> block = memory.Read(blockAddress, blockSize);
    return Get16(block.data() + blockSize - 2) ==
           Sum16(block.data(), blockSize - 2, kProfileChecksumStart);
}

}  // namespace kt57
