#include <gtest/gtest.h>

#include <algorithm>

#include "EmulatorTestHost.h"
#include "emulator/FactoryMemory.h"
#include "emulator/LedModel.h"

namespace kt57::test {
namespace {

std::vector<uint8_t> PerformanceBlock(EmulatedKt57& mouse) {
    return mouse.ReadMemory(0x7E00, 72);
}

// Rewrites the stored performance block through the test API, checksum fixed.
void StoreBlock(EmulatedKt57& mouse, std::vector<uint8_t> block) {
    const uint16_t sum = Sum16(block.data(), 70);
    block[70] = static_cast<uint8_t>(sum);
    block[71] = static_cast<uint8_t>(sum >> 8);
    mouse.WriteMemory(0x7E00, block);
}

TEST(EmulatedKt57Interfaces, VendorInterfaceMatchesAndPointerInterfaceDoesNot) {
    EmulatorHost host;
    ASSERT_TRUE(host.mouse.Plug());
    host.loop.Drain();
    const auto devices = host.bus.Devices();
    ASSERT_EQ(devices.size(), 2u);
    int vendorInterfaces = 0;
    for (platform::HidDevice* d : devices) {
        EXPECT_EQ(d->Attributes().vendorId, kTestVendor);
        EXPECT_EQ(d->Attributes().productId, kTestProduct);
        EXPECT_EQ(d->Attributes().versionNumber, 0x0500);
        const auto hasId4 = [&](platform::HidReportType type) {
            const auto caps = d->ValueCaps(type);
            return std::any_of(caps.begin(), caps.end(),
                               [](const platform::HidValueCap& c) { return c.reportId == 4; });
        };
        if (d->Caps().usagePage == 0xFF19) {
            ++vendorInterfaces;
            EXPECT_EQ(d->Caps().usage, 0xFF19);
            EXPECT_EQ(d->Caps().inputReportByteLength, 64);
            EXPECT_EQ(d->Caps().outputReportByteLength, 64);
            EXPECT_EQ(d->Caps().featureReportByteLength, 517);  // 0x42: 516 + id
            EXPECT_TRUE(hasId4(platform::HidReportType::Input));
            EXPECT_TRUE(hasId4(platform::HidReportType::Output));
        } else {
            EXPECT_EQ(d->Caps().usagePage, 0x01);
            EXPECT_EQ(d->Caps().usage, 0x02);
            EXPECT_NE(d->Caps().inputReportByteLength, 64);
            EXPECT_FALSE(hasId4(platform::HidReportType::Output));
        }
    }
    EXPECT_EQ(vendorInterfaces, 1);
    // The pointer interface comes first on the bus, so a match on the USB numbers alone picks it.
    EXPECT_NE(devices[0]->Caps().usagePage, 0xFF19);
}

TEST(EmulatedKt57Memory, FreshMouseHoldsFactoryBlocksWithValidChecksums) {
    EmulatorHost host;
    const std::vector<uint8_t> block = PerformanceBlock(host.mouse);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 7),
              (std::vector<uint8_t>{0x01, 0x04, 0x01, 0x82, 0x01, 0x02, 0x00}));
    // Stage 9: enabled, code 9, white; backlight colour red; compound key on.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 52, block.begin() + 57),
              (std::vector<uint8_t>{1, 9, 255, 255, 255}));
    EXPECT_EQ(block[60], 20);
    EXPECT_EQ(block[63], 255);
    EXPECT_EQ(block[69], 1);
    EXPECT_EQ(block[70] | block[71] << 8, Sum16(block.data(), 70));

    for (int k = 0; k < 8; ++k) {
        const auto b = host.mouse.ReadMemory(static_cast<uint16_t>(0xE400 + 512 * k), 512);
        EXPECT_EQ(b[510] | b[511] << 8, Sum16(b.data(), 510)) << "block " << k;
        EXPECT_TRUE(std::equal(b.begin(), b.begin() + 254, b.begin() + 254)) << "layers differ";
    }
    // Button 5: DPI up (kind 9, once, one word 0x3005); button 7: the fire button. The mouse
    // keeps no function numbers: subtype 0 in both.
    const auto b5 = host.mouse.ReadMemory(0xE400 + 512 * 5, 6);
    EXPECT_EQ(b5, (std::vector<uint8_t>{9, 0, 1, 1, 0x05, 0x30}));
    const auto b7 = host.mouse.ReadMemory(0xE400 + 512 * 7, 12);
    EXPECT_EQ(b7,
              (std::vector<uint8_t>{0, 0, 0, 4, 0x01, 0x20, 0x14, 0xC0, 0x01, 0x60, 0x14, 0xC0}));
}

TEST(EmulatedKt57Commands, EachCommandIsAnsweredAfterTheReplyDelay) {
    EmulatorHost host;
    ASSERT_TRUE(host.Attach());
    for (uint8_t code : {uint8_t{1}, uint8_t{2}, uint8_t{7}}) {
        host.inputs.clear();
        ASSERT_TRUE(host.Command(code));
        host.loop.Advance(2);
        EXPECT_TRUE(host.inputs.empty()) << "reply before the delay, command " << int{code};
        host.loop.Advance(1);
        ASSERT_EQ(host.inputs.size(), 1u) << "command " << int{code};
        EXPECT_EQ(host.inputs[0].size(), 64u);
        EXPECT_EQ(host.inputs[0][0], 4);
        EXPECT_EQ(host.inputs[0][1], code);
    }
    host.inputs.clear();
    ASSERT_TRUE(host.Command(9));  // unknown: taken, not answered
    host.loop.Advance(100);
    EXPECT_TRUE(host.inputs.empty());

    // The three commands carry parameter 0 and no data; with either they are not answered.
    for (size_t at : {size_t{2}, size_t{4}, size_t{5}}) {
        std::vector<uint8_t> frame(64, 0);
        frame[0] = 4, frame[1] = 1, frame[at] = 1;
        size_t written = 0;
        ASSERT_TRUE(host.device->WriteFile(frame.data(), frame.size(), written));
        host.loop.Advance(100);
        EXPECT_TRUE(host.inputs.empty()) << "byte " << at;
    }
}

TEST(EmulatedKt57Commands, StatusReportComesFromStateAndMemory) {
    auto config = TestConfig();
    config.stageCount = 6;
    config.dpiStepCount = 64;
    config.deviceState = 3;
    config.dpiTable = {400, 800, 1600, 3200, 6400, 100, 200, 300, 500, 65535};
    EmulatorHost host(config);
    auto block = PerformanceBlock(host.mouse);
    block[0] = 2;     // report rate
    block[1] = 3;     // DPI stage
    block[2] = 0;     // light off
    block[3] = 0x05;  // effect
    block[4] = 7;     // speed
    block[5] = 1;     // brightness
    block[63] = 10, block[64] = 20, block[65] = 30;
    StoreBlock(host.mouse, block);
    ASSERT_TRUE(host.Attach());
    ASSERT_TRUE(host.Command(1));
    host.loop.Advance(10);
    ASSERT_EQ(host.inputs.size(), 1u);
    const std::vector<uint8_t>& s = host.inputs[0];
    const std::vector<uint8_t> head(s.begin() + 1, s.begin() + 14);
    // Brightness (byte 8) comes before speed (byte 9), unlike the block.
    EXPECT_EQ(head, (std::vector<uint8_t>{1, 3, 6, 64, 2, 3, 0, 0x05, 1, 7, 10, 20, 30}));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(s[14 + 2 * i] | s[15 + 2 * i] << 8, config.dpiTable[i]) << "entry " << i;
    EXPECT_TRUE(std::all_of(s.begin() + 34, s.end(), [](uint8_t b) { return b == 0; }));
}

// Written memory is only stored: the status report (and with it LEDs and buttons) follows the
// settings the mouse took at power-up or at the last command 7.
TEST(EmulatedKt57Commands, WrittenSettingsAreTakenAtCommandSeven) {
    EmulatorHost host;
    ASSERT_TRUE(host.Attach());
    auto block = PerformanceBlock(host.mouse);
    block[0] = 2;  // report rate code
    const uint16_t sum = Sum16(block.data(), 70);
    block[70] = static_cast<uint8_t>(sum), block[71] = static_cast<uint8_t>(sum >> 8);
    const auto statusRate = [&] {
        host.inputs.clear();
        if (!host.Command(1)) return -1;
        host.loop.Advance(10);
        return host.inputs.size() == 1 ? int{host.inputs[0][5]} : -1;
    };
    ASSERT_EQ(statusRate(), 1);
    ASSERT_TRUE(host.Command(2));
    ASSERT_TRUE(host.SetFeature(0x43, EmulatorHost::MemoryPayload(0x7E00, block, 132)));
    ASSERT_TRUE(host.WaitAck());
    EXPECT_EQ(host.mouse.ReadMemory(0x7E00, 72), block);  // stored
    EXPECT_EQ(statusRate(), 1);                           // not in use yet
    ASSERT_TRUE(host.Command(7));
    host.loop.Advance(10);
    EXPECT_EQ(statusRate(), 2);
}

TEST(EmulatedKt57Memory, AcknowledgedWriteTakesEffectWhenAcknowledged) {
    EmulatorHost host;
    ASSERT_TRUE(host.Attach());
    ASSERT_EQ(host.Ack(), 1);  // nothing pending

    std::vector<uint8_t> block(72);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(host.SetFeature(0x43, EmulatorHost::MemoryPayload(0x7E00, block, 132)));
    EXPECT_EQ(host.Ack(), 0);
    host.loop.Advance(4);
    EXPECT_EQ(host.Ack(), 0);
    EXPECT_NE(host.mouse.ReadMemory(0x7E00, 72), block);
    host.loop.Advance(1);
    EXPECT_EQ(host.Ack(), 1);
    EXPECT_EQ(host.mouse.ReadMemory(0x7E00, 72), block);
    // Bytes beyond the chunk's length are not written.
    EXPECT_EQ(host.mouse.ReadMemory(0x7E48, 1)[0], 0xFF);

    std::vector<uint8_t> buttons(512, 0xA5);
    ASSERT_TRUE(host.SetFeature(0x42, EmulatorHost::MemoryPayload(0xE600, buttons, 516)));
    ASSERT_TRUE(host.WaitAck());
    // Kept without its two subtypes, the checksum word lowered by them.
    std::vector<uint8_t> kept = buttons;
    kept[1] = kept[255] = 0;
    kept[510] = static_cast<uint8_t>(0xA5A5 - 2 * 0xA5), kept[511] = (0xA5A5 - 2 * 0xA5) >> 8;
    EXPECT_EQ(host.mouse.ReadMemory(0xE600, 512), kept);

    // A range selection is only latched: it is acknowledged after its own, shorter delay.
    host.mouse.SetSelectDelay(2);
    ASSERT_TRUE(host.SetFeature(0x41, {0x00, 0x7E, 0x48, 0x00}));
    host.loop.Advance(1);
    EXPECT_EQ(host.Ack(), 0);
    host.loop.Advance(1);
    EXPECT_EQ(host.Ack(), 1);
}

TEST(EmulatedKt57Memory, MalformedMemoryReportsAreRefused) {
    EmulatorHost host;
    ASSERT_TRUE(host.Attach());
    struct Case {
        uint8_t id;
        size_t chunk;
        size_t payloadSize;
    };
    // 0x43 carries 1 … 128 bytes, 0x42 129 … 512; payloads must be the report's full size; the
    // bytes past the chunk's length must be zero (the last two cases: right sizes, a non-zero
    // tail).
    const Case cases[] = {{0x43, 0, 132},  {0x43, 129, 132}, {0x42, 128, 516}, {0x42, 513, 516},
                          {0x43, 10, 131}, {0x42, 200, 132}, {0x43, 10, 132},  {0x42, 200, 516}};
    const auto before = host.mouse.ReadMemory(0x7E00, 72);
    for (const Case& c : cases) {
        std::vector<uint8_t> payload(c.payloadSize, 0x11);
        payload[0] = 0x00, payload[1] = 0x7E;
        payload[2] = static_cast<uint8_t>(c.chunk), payload[3] = static_cast<uint8_t>(c.chunk >> 8);
        EXPECT_FALSE(host.SetFeature(c.id, payload))
            << std::hex << int{c.id} << " chunk " << std::dec << c.chunk;
    }
    host.loop.Advance(50);
    EXPECT_EQ(host.mouse.ReadMemory(0x7E00, 72), before);
    // A range that reaches past 0xFFFF.
    EXPECT_FALSE(host.SetFeature(0x41, {0xF0, 0xFF, 0x20, 0x00}));
}

TEST(EmulatedKt57Memory, ReadsReturnTheSelectedRangeThroughTheFittingReport) {
    EmulatorHost host;
    ASSERT_TRUE(host.Attach());
    const auto perf = host.ReadRange(0x7E00, 72);
    ASSERT_TRUE(perf);
    EXPECT_EQ(*perf, host.mouse.ReadMemory(0x7E00, 72));
    EXPECT_FALSE(host.GetFeature(0x43, 132));  // a selection serves one read

    ASSERT_TRUE(host.SetFeature(0x41, {0x00, 0x7E, 0x48, 0x00}));
    ASSERT_TRUE(host.WaitAck());
    EXPECT_FALSE(host.GetFeature(0x42, 516));  // a 72-byte range is read through 0x43
    ASSERT_TRUE(host.SetFeature(0x41, {0x00, 0x7E, 0x48, 0x00}));
    ASSERT_TRUE(host.WaitAck());
    const auto raw = host.GetFeature(0x43, 132);
    ASSERT_TRUE(raw);
    EXPECT_EQ((*raw)[0] | (*raw)[1] << 8, 0x7E00);
    EXPECT_EQ((*raw)[2] | (*raw)[3] << 8, 72);
    // Past the chunk's length the report carries whatever follows (here unwritten memory, 0xFF):
    // a host must not take those bytes for zeros.
    EXPECT_TRUE(
        std::all_of(raw->begin() + 4 + 72, raw->end(), [](uint8_t b) { return b == 0xFF; }));

    const auto block = host.ReadRange(0xE400 + 512 * 2, 512);
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, host.mouse.ReadMemory(0xE800, 512));
}

// The button image as the host reads it back after writing it: the function numbers gone, and a
// block as intact, or as damaged, as it was written, however the host cut it into chunks.
TEST(EmulatedKt57Memory, ButtonBlocksComeBackWithoutFunctionNumbers) {
    EmulatorHost host;
    ASSERT_TRUE(host.Attach());
    std::vector<uint8_t> block(512, 0);
    block[0] = 0, block[1] = 13, block[3] = 1, block[4] = 0x01, block[5] = 0x20;  // left click
    block[254] = 9, block[255] = 31, block[256] = 1, block[257] = 1, block[258] = 0x05,
    block[259] = 0x30;  // DPI up
    const uint16_t sum = Sum16(block.data(), 510);
    block[510] = static_cast<uint8_t>(sum), block[511] = static_cast<uint8_t>(sum >> 8);
    std::vector<uint8_t> damaged = block;
    damaged[510] ^= 0x5A;

    // Whole, in 0x43 chunks of 128, and in chunks that put the checksum in a later one.
    const auto whole = [&](uint16_t at, const std::vector<uint8_t>& b) {
        return host.SetFeature(0x42, EmulatorHost::MemoryPayload(at, b, 516)) && host.WaitAck();
    };
    const auto inChunks = [&](uint16_t at, const std::vector<uint8_t>& b, size_t chunk) {
        for (size_t from = 0; from < b.size(); from += chunk) {
            const std::vector<uint8_t> part(b.begin() + from,
                                            b.begin() + std::min(b.size(), from + chunk));
            const bool small = part.size() <= 128;
            if (!host.SetFeature(small ? 0x43 : 0x42,
                                 EmulatorHost::MemoryPayload(static_cast<uint16_t>(at + from), part,
                                                             small ? 132 : 516)) ||
                !host.WaitAck())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(whole(0xE400, block));
    ASSERT_TRUE(inChunks(0xE600, block, 128));
    ASSERT_TRUE(inChunks(0xE800, block, 100));
    ASSERT_TRUE(whole(0xEA00, damaged));
    ASSERT_TRUE(inChunks(0xEC00, damaged, 128));
    // A second write of the first half alone leaves the block intact.
    ASSERT_TRUE(inChunks(0xE600, std::vector<uint8_t>(block.begin(), block.begin() + 256), 256));

    for (uint16_t at : {0xE400, 0xE600, 0xE800, 0xEA00, 0xEC00}) {
        const auto back = host.ReadRange(at, 512);
        ASSERT_TRUE(back);
        EXPECT_EQ((*back)[1], 0) << std::hex << at;
        EXPECT_EQ((*back)[255], 0) << std::hex << at;
        const bool intact = ((*back)[510] | (*back)[511] << 8) == Sum16(back->data(), 510);
        EXPECT_EQ(intact, at < 0xEA00) << std::hex << at;
        // Everything else as written.
        std::vector<uint8_t> rest = *back, sent = at < 0xEA00 ? block : damaged;
        rest[1] = rest[255] = sent[1] = sent[255] = 0;
        EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 510, sent.begin())) << std::hex << at;
    }
}

TEST(EmulatedKt57Leds, ColoursFollowEffectColourBrightnessAndPreview) {
    EmulatorHost host;
    auto block = PerformanceBlock(host.mouse);
    block[2] = 1, block[3] = 0x01, block[5] = 3;  // on, "All light" single colour, full
    block[63] = 200, block[64] = 100, block[65] = 40;
    StoreBlock(host.mouse, block);
    const auto stored = PerformanceBlock(host.mouse);
    ASSERT_TRUE(host.Attach());

    const auto leds = [&] { return host.GetFeature(0x13, 18).value_or(std::vector<uint8_t>{}); };
    const auto uniform = [](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> v;
        for (int i = 0; i < 6; ++i) v.insert(v.end(), {r, g, b});
        return v;
    };
    EXPECT_EQ(leds(), uniform(200, 100, 40));

    // Preview: "DPI" effect shows the current stage's colour at half brightness.
    auto preview = block;
    preview[1] = 2, preview[3] = 0x03, preview[5] = 1;  // stage 2 is red in the factory table
    preview[70] = 0x32, preview[71] = 0x32;
    ASSERT_TRUE(host.SetFeature(0x20, preview));
    EXPECT_TRUE(host.mouse.PreviewActive());
    EXPECT_EQ(leds(), uniform(127, 0, 0));
    EXPECT_EQ(PerformanceBlock(host.mouse), stored) << "a preview is not stored";

    preview[2] = 0;  // light off
    ASSERT_TRUE(host.SetFeature(0x20, preview));
    EXPECT_EQ(leds(), uniform(0, 0, 0));

    auto wrongMarker = preview;
    wrongMarker[70] = 0x12;
    EXPECT_FALSE(host.SetFeature(0x20, wrongMarker));

    preview[70] = 0, preview[71] = 0;  // end of preview
    ASSERT_TRUE(host.SetFeature(0x20, preview));
    EXPECT_FALSE(host.mouse.PreviewActive());
    EXPECT_EQ(leds(), uniform(200, 100, 40));

    // Command 7 (the mouse takes its stored settings) ends a preview too.
    preview[70] = 0x32, preview[71] = 0x32;
    ASSERT_TRUE(host.SetFeature(0x20, preview));
    ASSERT_TRUE(host.Command(7));
    EXPECT_FALSE(host.mouse.PreviewActive());
}

TEST(EmulatedKt57Leds, AnimatedEffectsMoveWithTheClock) {
    uint8_t block[72];
    FactoryPerformanceBlock(block);
    block[3] = 0x04;  // Marquee, single colour
    block[4] = 0;     // period 6000 ms: one LED per 1000 ms
    block[5] = 3;
    const auto lit = [&](uint32_t t) {
        const auto c = ComputeLedColours(block, t);
        int index = -1;
        for (int i = 0; i < 6; ++i)
            if (c[3 * i] != 0) index = index < 0 ? i : 99;
        return index;
    };
    EXPECT_EQ(lit(0), 0);
    EXPECT_EQ(lit(1500), 1);
    EXPECT_EQ(lit(5999), 5);
    EXPECT_EQ(lit(6000), 0);

    block[3] = 0x00;  // Breathe: dark at the start of a period, full at its middle
    EXPECT_EQ(ComputeLedColours(block, 0)[0], 0);
    EXPECT_EQ(ComputeLedColours(block, 3000)[0], 255);
}

TEST(EmulatedKt57Buttons, HostFunctionsNotifyAndDpiFunctionsReportStatus) {
    EmulatorHost host;
    // Button 3: launch entry 3 on the normal layer, text of entry 11 on the FN layer.
    std::vector<uint8_t> b3(512, 0);
    const uint8_t launch[] = {9, 76, 1, 1, 0x83, 0x30};
    const uint8_t text[] = {9, 101, 1, 1, 0xCB, 0x30};
    std::copy(std::begin(launch), std::end(launch), b3.begin());
    std::copy(std::begin(text), std::end(text), b3.begin() + 254);
    host.mouse.WriteMemory(0xE400 + 512 * 3, b3);
    ASSERT_TRUE(host.Attach());

    struct Case {
        int button;
        bool fn;
        std::vector<uint8_t> expectStart;  // empty = no report
    };
    const Case cases[] = {
        {3, false, {4, 0x11, 0x83}},
        {3, true, {4, 0x11, 0xCB}},
        {0, false, {}},  // left click: the mouse does it alone
        {8, false, {}},  // no such button
    };
    for (const Case& c : cases) {
        host.inputs.clear();
        EXPECT_EQ(host.mouse.PressButton(c.button, c.fn), !c.expectStart.empty());
        host.loop.Advance(1);
        if (c.expectStart.empty()) {
            EXPECT_TRUE(host.inputs.empty()) << "button " << c.button;
            continue;
        }
        ASSERT_EQ(host.inputs.size(), 1u) << "button " << c.button;
        EXPECT_TRUE(std::equal(c.expectStart.begin(), c.expectStart.end(), host.inputs[0].begin()));
    }

    // Factory button 5 is DPI up: stage 4 → 5, stored with a valid checksum, reported in a status.
    host.inputs.clear();
    EXPECT_TRUE(host.mouse.PressButton(5, false));
    host.loop.Advance(1);
    ASSERT_EQ(host.inputs.size(), 1u);
    EXPECT_EQ(host.inputs[0][1], 1);
    EXPECT_EQ(host.inputs[0][6], 5);
    const auto block = PerformanceBlock(host.mouse);
    EXPECT_EQ(block[1], 5);
    EXPECT_EQ(block[70] | block[71] << 8, Sum16(block.data(), 70));
    EXPECT_TRUE(host.mouse.PressButton(6, false));  // DPI down
    EXPECT_EQ(PerformanceBlock(host.mouse)[1], 4);
}

TEST(EmulatedKt57Faults, LostAndWrongReplies) {
    EmulatorHost host;
    ASSERT_TRUE(host.Attach());
    host.mouse.InjectedFaults().dropReplies = 1;
    host.mouse.InjectedFaults().wrongReplies = 1;
    ASSERT_TRUE(host.Command(2));
    host.loop.Advance(6000);
    EXPECT_TRUE(host.inputs.empty());
    ASSERT_TRUE(host.Command(1));
    host.loop.Advance(10);
    ASSERT_EQ(host.inputs.size(), 1u);
    EXPECT_EQ(host.inputs[0][1], 0x7E);
    ASSERT_TRUE(host.Command(7));
    host.loop.Advance(10);
    ASSERT_EQ(host.inputs.size(), 2u);
    EXPECT_EQ(host.inputs[1][1], 7);
}

// Faults at a transfer index hit exactly that transfer, whatever its kind; the transfers around
// it are answered normally.
TEST(EmulatedKt57Faults, LostAndWrongAnswersAtATransferIndex) {
    const std::vector<uint8_t> written = {5, 6, 7};
    {  // a command's reply
        EmulatorHost host;
        ASSERT_TRUE(host.Attach());
        host.mouse.InjectedFaults().dropReplyAtTransfer = 2;
        host.mouse.InjectedFaults().wrongReplyAtTransfer = 3;
        ASSERT_TRUE(host.Command(2));
        ASSERT_TRUE(host.Command(7));
        ASSERT_TRUE(host.Command(2));
        host.loop.Advance(10);
        ASSERT_EQ(host.inputs.size(), 2u);
        EXPECT_EQ(host.inputs[0][1], 2);
        EXPECT_EQ(host.inputs[1][1], 0x7E);
    }
    {  // a feature read
        EmulatorHost host;
        ASSERT_TRUE(host.Attach());
        host.mouse.InjectedFaults().dropReplyAtTransfer = 1;
        host.mouse.InjectedFaults().wrongReplyAtTransfer = 2;
        EXPECT_FALSE(host.GetFeature(0x13, 18).has_value());
        auto damaged = host.GetFeature(0x13, 18);
        const auto right = host.GetFeature(0x13, 18);
        ASSERT_TRUE(damaged && right);
        EXPECT_EQ((*damaged)[4], (*right)[4] ^ 0xFF);
        (*damaged)[4] = (*right)[4];
        EXPECT_EQ(*damaged, *right);
    }
    {  // a feature write: taken but reported failed, then reported done but not taken
        EmulatorHost host;
        ASSERT_TRUE(host.Attach());
        host.mouse.InjectedFaults().dropReplyAtTransfer = 1;
        EXPECT_FALSE(host.SetFeature(0x43, EmulatorHost::MemoryPayload(0x7E00, written, 132)));
        host.loop.Advance(100);
        EXPECT_EQ(host.mouse.ReadMemory(0x7E00, 3), written);
        const auto before = host.mouse.ReadMemory(0xE400, 3);
        host.mouse.InjectedFaults().wrongReplyAtTransfer = 1;
        EXPECT_TRUE(host.SetFeature(0x43, EmulatorHost::MemoryPayload(0xE400, written, 132)));
        host.loop.Advance(100);
        EXPECT_EQ(host.mouse.ReadMemory(0xE400, 3), before);
    }
}

TEST(EmulatedKt57Faults, AcknowledgementThatIsNeverSet) {
    EmulatorHost host;
    ASSERT_TRUE(host.Attach());
    host.mouse.InjectedFaults().ackNeverSet = true;
    const auto before = host.mouse.ReadMemory(0x7E00, 72);
    ASSERT_TRUE(host.SetFeature(0x43, EmulatorHost::MemoryPayload(0x7E00, {1, 2, 3}, 132)));
    EXPECT_FALSE(host.WaitAck(10000));
    EXPECT_EQ(host.mouse.ReadMemory(0x7E00, 72), before);
}

TEST(EmulatedKt57Faults, UnplugInTheMiddleOfATransfer) {
    EmulatorHost host;
    ASSERT_TRUE(host.Attach());
    host.mouse.InjectedFaults().unplugAtTransfer = 2;
    EXPECT_EQ(host.Ack(), 1);
    EXPECT_FALSE(host.SetFeature(0x43, EmulatorHost::MemoryPayload(0x7E00, {9, 9, 9}, 132)));
    EXPECT_FALSE(host.mouse.IsPlugged());
    EXPECT_FALSE(host.device->IsPluggedIn());
    host.loop.Advance(100);
    EXPECT_EQ(host.mouse.ReadMemory(0x7E00, 1)[0], 0x01) << "an interrupted write was taken";
    EXPECT_FALSE(host.Command(1));
}

TEST(EmulatedKt57Faults, ImpossibleStatusCountsAndDamagedChecksums) {
    EmulatorHost host;
    ASSERT_TRUE(host.Attach());
    host.mouse.InjectedFaults().statusStageCount = 7;
    host.mouse.InjectedFaults().statusStepCount = 246;
    ASSERT_TRUE(host.Command(1));
    host.loop.Advance(10);
    ASSERT_EQ(host.inputs.size(), 1u);
    EXPECT_EQ(host.inputs[0][3], 7);
    EXPECT_EQ(host.inputs[0][4], 246);

    EXPECT_FALSE(host.mouse.DamageChecksum(0xE401));
    for (uint16_t address : {uint16_t{0x7E00}, uint16_t{0xE400 + 512 * 5}}) {
        const size_t size = address == 0x7E00 ? 72 : 512;
        ASSERT_TRUE(host.mouse.DamageChecksum(address));
        const auto read = host.ReadRange(address, static_cast<uint16_t>(size));
        ASSERT_TRUE(read);
        EXPECT_NE((*read)[size - 2] | (*read)[size - 1] << 8, Sum16(read->data(), size - 2));
    }
}

TEST(EmulatedKt57Firmware, WithoutAValidApplicationOnlyTheBootLoaderAnswers) {
    auto config = TestConfig();
    config.firmwareVersion = 0x0000;
    EmulatorHost host(config);
    ASSERT_TRUE(host.Attach());
    EXPECT_FALSE(host.Command(1));
    EXPECT_FALSE(host.GetFeature(0x40, 1));
    EXPECT_FALSE(host.mouse.PressButton(5, false));
    EXPECT_TRUE(host.SetFeature(6, {0x4B, 0x54, 0x35, 0x37, 0x55, 0x50, 0x44}));
}

}  // namespace
}  // namespace kt57::test

namespace kt57::test {
namespace {

TEST(EmulatedKt57Latency, EachTransferTakesTheConfiguredTime) {
    auto config = TestConfig();
    config.transferTimeMs = 4;
    EmulatorHost host(config);
    ASSERT_TRUE(host.Attach());
    const uint32_t start = host.loop.TickCount();
    ASSERT_TRUE(host.GetFeature(0x40, 1));
    EXPECT_EQ(host.loop.TickCount(), start + 4);
    ASSERT_TRUE(host.Command(1));
    EXPECT_EQ(host.loop.TickCount(), start + 8);
    // The reply delay runs after the transfer.
    host.loop.Advance(2);
    EXPECT_TRUE(host.inputs.empty());
    host.loop.Advance(1);
    EXPECT_EQ(host.inputs.size(), 1u);
}

}  // namespace
}  // namespace kt57::test
