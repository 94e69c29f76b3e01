/*
 * Checks, without a running Sway, the two steps that turn bytes from its IPC socket into
 * foreground window events. I3IpcDecoder takes bytes through Feed and hands out whole messages
 * through Next; ParseSwayWindowEvent reads the JSON payload of one message. The streams come from
 * EncodeI3IpcMessage and are damaged by hand where a broken one is needed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/os/wayland/SwayForegroundWindow.h"

namespace kt57::platform {
namespace {

TEST(SwayIpcTest, MessagesAreCutFromAnyChunking) {
    // A message is a 14-byte header (6 of magic, 4 of length, 4 of type) and its payload, so these
    // take 32 + 14 + 17 = 63 bytes. The empty payload checks that a bare header is a whole
    // message.
    const std::string stream = EncodeI3IpcMessage(0x80000003u, R"({"change":"focus"})") +
                               EncodeI3IpcMessage(2, "") + EncodeI3IpcMessage(7, "xyz");
    // Chunks of 1 and 3 split the header's fields, 14 ends the first chunk right between header
    // and payload, and the full size brings all three messages in one Feed.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{14}, stream.size()}) {
        I3IpcDecoder decoder;
        std::vector<I3IpcMessage> got;
        for (size_t i = 0; i < stream.size(); i += chunk) {
            decoder.Feed(stream.data() + i, std::min(chunk, stream.size() - i));
            while (auto m = decoder.Next()) got.push_back(*m);
        }
        ASSERT_EQ(got.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(got[0].type, 0x80000003u);
        EXPECT_EQ(got[0].payload, R"({"change":"focus"})");
        EXPECT_EQ(got[1].type, 2u);
        EXPECT_EQ(got[1].payload, "");
        EXPECT_EQ(got[2].payload, "xyz");
        EXPECT_FALSE(decoder.Broken());
    }
}

TEST(SwayIpcTest, ABrokenStreamStopsTheDecoder) {
    I3IpcDecoder wrongMagic;
    // Six bytes are less than a header: the wrong magic must be noticed before the rest arrives.
    wrongMagic.Feed("i4-ipc", 6);
    EXPECT_FALSE(wrongMagic.Next());
    EXPECT_TRUE(wrongMagic.Broken());
    const std::string good = EncodeI3IpcMessage(1, "{}");
    wrongMagic.Feed(good.data(), good.size());
    EXPECT_FALSE(wrongMagic.Next());  // nothing after a broken stream is trusted

    // A length beyond the limit is not waited for.
    std::string huge = EncodeI3IpcMessage(1, "");
    // No payload follows the header, so a decoder that ignored the limit would wait for more bytes
    // and Broken() would stay false.
    const uint32_t length = I3IpcDecoder::kMaxPayload + 1;
    std::memcpy(huge.data() + 6, &length, 4);
    I3IpcDecoder tooLong;
    tooLong.Feed(huge.data(), huge.size());
    EXPECT_FALSE(tooLong.Next());
    EXPECT_TRUE(tooLong.Broken());
}

TEST(SwayIpcTest, WindowEventsGiveTheKindAndPid) {
    using Kind = ForegroundWindowEvent::Kind;
    // kind and pid count only where event is true; the other rows hold placeholders.
    struct Case {
        const char* payload;
        bool event;
        Kind kind;
        int64_t pid;
    };
    const Case cases[] = {
        {R"({"change":"focus","container":{"pid":4321,"app_id":"foot"}})", true, Kind::kActivated,
         4321},
        {R"({"change":"new","container":{"pid":77,"shell":"xdg_shell"}})", true, Kind::kCreated,
         77},
        {R"({"change":"focus","container":{"pid":78,"shell":"xwayland"}})", true, Kind::kActivated,
         78},
        // An i3 container without a pid: the event, but no process.
        {R"({"change":"focus","container":{"window":123456}})", true, Kind::kActivated, 0},
        {R"({"change":"focus","container":{"pid":-5}})", true, Kind::kActivated, 0},
        {R"({"change":"focus","container":{"pid":"12"}})", true, Kind::kActivated, 0},
        {R"({"change":"title","container":{"pid":1}})", false, Kind::kCreated, 0},
        {R"({"change":"close","container":{"pid":1}})", false, Kind::kCreated, 0},
        {R"({"change":"focus"})", false, Kind::kCreated, 0},
        {R"({"change":"focus","container":[]})", false, Kind::kCreated, 0},
        {R"([1,2,3])", false, Kind::kCreated, 0},
        {R"({"change":"focus","container":{"pid":1})", false, Kind::kCreated, 0},  // cut off
        {"", false, Kind::kCreated, 0},
    };
    for (const Case& c : cases) {
        const auto event = ParseSwayWindowEvent(c.payload);
        ASSERT_EQ(event.has_value(), c.event) << c.payload;
        if (!event) continue;
        EXPECT_EQ(event->kind, c.kind) << c.payload;
        // A pid that is missing, negative or a string gives 0, but the event is kept.
        EXPECT_EQ(event->processId, c.pid) << c.payload;
    }
}

}  // namespace
}  // namespace kt57::platform
