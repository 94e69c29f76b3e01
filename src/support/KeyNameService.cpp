#include "support/KeyNameService.h"

#include <array>
#include <utility>

#include "support/KeyNames.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace kt57 {

std::u16string BuiltInKeyNameService::KeyNameText(uint32_t request) const {
    const uint32_t scanCode = (request >> 16) & 0xFF;
    const bool extended = (request & (1u << 24)) != 0;
    if (scanCode >= kScanCodeTableSize) return {};
    const ScanCodeEntry& entry = ScanCodeTable()[scanCode];
    return std::u16string(extended ? entry.extended.name : entry.plain.name);
}

uint32_t BuiltInKeyNameService::ScanCodeFromVirtualKey(uint32_t virtualKey) const {
    // Where a US keyboard layout maps these virtual keys; the extended-injected slots of the
    // scan-code table sit at exactly these scan codes.
    static constexpr std::array<std::pair<uint8_t, uint8_t>, 18> kMap = {{
        {0xA6, 0x6A},  // browser back
        {0xA7, 0x69},  // browser forward
        {0xA8, 0x67},  // browser refresh
        {0xA9, 0x68},  // browser stop
        {0xAA, 0x65},  // browser search
        {0xAB, 0x66},  // browser favourites
        {0xAC, 0x32},  // browser home
        {0xAD, 0x20},  // volume mute
        {0xAE, 0x2E},  // volume down
        {0xAF, 0x30},  // volume up
        {0xB0, 0x19},  // next track
        {0xB1, 0x10},  // previous track
        {0xB2, 0x24},  // stop
        {0xB3, 0x22},  // play/pause
        {0xB4, 0x6C},  // mail
        {0xB5, 0x6D},  // media select
        {0xB6, 0x6B},  // launch application 1 (my computer)
        {0xB7, 0x21},  // launch application 2 (calculator)
    }};
    for (const auto& [vk, scan] : kMap) {
        if (vk == virtualKey) return scan;
    }
    return 0;
}

#ifdef _WIN32
std::u16string WindowsKeyNameService::KeyNameText(uint32_t request) const {
    wchar_t buffer[128] = {};
    int length = GetKeyNameTextW(static_cast<LONG>(request), buffer, 128);
    if (length <= 0) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(length));
}

uint32_t WindowsKeyNameService::ScanCodeFromVirtualKey(uint32_t virtualKey) const {
    return MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
}
#endif

}  // namespace kt57
