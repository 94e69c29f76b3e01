/*
 * Turns UTF-16 text into key events and hands them over in a single SendInput call, so other input
 * cannot fall between the characters. TypeText succeeds only if the whole batch from UnicodeEvents
 * was taken.
 */
#include "platform/os/windows/WindowsTextTyping.h"

#include <string>

#include "platform/Log.h"

namespace kt57::platform {

WindowsTextTyping::WindowsTextTyping(Log& log) : log_(log) {}

std::vector<INPUT> WindowsTextTyping::UnicodeEvents(const std::u16string& text) {
    std::vector<INPUT> events;
    events.reserve(text.size() * 2);
    for (char16_t unit : text) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        // wVk stays 0, as KEYEVENTF_UNICODE requires; the character travels in the scan code.
        down.ki.wScan = static_cast<WORD>(unit);
        down.ki.dwFlags = KEYEVENTF_UNICODE;
        INPUT up = down;
        up.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        events.push_back(down);
        events.push_back(up);
    }
    return events;
}

bool WindowsTextTyping::TypeText(const std::u16string& text) {
    if (text.empty()) return true;
    std::vector<INPUT> events = UnicodeEvents(text);
    const UINT sent = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
    // After a partial send the events already taken stay typed, so repeating the whole text would
    // double its beginning.
    if (sent == events.size()) return true;
    // Blocked by a program of higher integrity (user interface privilege isolation), or no
    // interactive desktop.
    if (!logged_)
        log_.Write("text entry: the system took " + std::to_string(sent) + " of " +
                   std::to_string(events.size()) + " key events (error " +
                   std::to_string(GetLastError()) + ")");
    // Set once and not cleared by a later success, so each object logs its first failure only.
    logged_ = true;
    return false;
}

std::unique_ptr<TextTyping> CreateSystemTextTyping(Log& log) {
    return std::make_unique<WindowsTextTyping>(log);
}

}  // namespace kt57::platform
