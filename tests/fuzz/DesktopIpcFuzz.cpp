// What the Wayland desktops send the watchers of the program in front: the i3/Sway IPC byte
// stream and its window events, Hyprland's window lists, and desktop entries' Exec lines.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/os/wayland/DesktopEntryProgram.h"
#include "platform/os/wayland/HyprlandForegroundWindow.h"
#include "platform/os/wayland/SwayForegroundWindow.h"

namespace {

using kt57::fuzz::Require;
using namespace kt57::platform;

// The messages of a stream fed in pieces of `step` bytes (all of it at once for 0), and whether
// the decoder gave up on it.
std::vector<I3IpcMessage> Decode(std::string_view stream, size_t step, bool& broken) {
    I3IpcDecoder decoder;
    std::vector<I3IpcMessage> messages;
    const size_t piece = step == 0 ? std::max<size_t>(stream.size(), 1) : step;
    for (size_t at = 0; at < stream.size(); at += piece) {
        decoder.Feed(stream.data() + at, std::min(piece, stream.size() - at));
        while (auto m = decoder.Next()) messages.push_back(std::move(*m));
    }
    broken = decoder.Broken();
    return messages;
}

bool Same(const std::vector<I3IpcMessage>& a, const std::vector<I3IpcMessage>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].payload != b[i].payload) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = kt57::fuzz::TextOf(data, size);

    // However the socket cuts the stream, the same messages come out.
    bool brokenWhole = false, brokenBytes = false, brokenSeven = false;
    const auto whole = Decode(text, 0, brokenWhole);
    Require(Same(whole, Decode(text, 1, brokenBytes)), "byte by byte gives the same messages");
    Require(Same(whole, Decode(text, 7, brokenSeven)), "pieces of 7 give the same messages");
    Require(brokenWhole == brokenBytes && brokenWhole == brokenSeven,
            "a broken stream is broken however it arrives");

    // Encoded again, the messages are the stream's good prefix, and decode to themselves.
    std::string again;
    for (const I3IpcMessage& m : whole) again += EncodeI3IpcMessage(m.type, m.payload);
    Require(text.substr(0, again.size()) == again, "the messages are the stream's own bytes");
    bool brokenAgain = false;
    Require(Same(Decode(again, 0, brokenAgain), whole) && !brokenAgain,
            "encoded messages decode to themselves");

    // Window events: any payload, the raw input included, gives an event or nothing.
    for (const I3IpcMessage& m : whole) (void)ParseSwayWindowEvent(m.payload);
    if (const auto event = ParseSwayWindowEvent(text))
        Require(event->processId >= 0, "a window event's pid is not negative");

    // Hyprland's replies: the first line is the window address, the rest the reply.
    const size_t newline = text.find('\n');
    const std::string_view address = text.substr(0, std::min(newline, size_t{32}));
    const std::string_view reply =
        newline == std::string_view::npos ? text : text.substr(newline + 1);
    Require(HyprlandForegroundWindowWatcher::PidOfWindow(reply, address) >= 0,
            "a window's pid is not negative");

    // Without quotes an Exec line's program is one of its words: a part of it, without blanks.
    const std::string program = ProgramOfExec(text);
    if (text.find('"') == std::string_view::npos) {
        Require(text.find(program) != std::string_view::npos, "the program is a word of the line");
        Require(program.find_first_of(" \t") == std::string::npos, "a word has no blanks");
    }
    return 0;
}
