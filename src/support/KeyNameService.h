#pragma once

#include <cstdint>
#include <string>

namespace kt57 {

// The operating system's key-name service: the name of a key by scan code, following the user's
// keyboard layout where the system has one. The request word is the one the Windows key-name
// call takes: (scan code & 0xFF) << 16, plus 1 << 24 for an extended (E0) key.
class KeyNameService {
  public:
    virtual ~KeyNameService() = default;

    // The key's name, or empty when the system has none.
    virtual std::u16string KeyNameText(uint32_t request) const = 0;

    // The set-1 scan code of a virtual-key code, or 0 when there is none.
    virtual uint32_t ScanCodeFromVirtualKey(uint32_t virtualKey) const = 0;
};

// The service without an operating system behind it (Linux, tests): names from the built-in
// scan-code table of KeyNames.h (plain slot for a plain request, extended slot for an extended
// one), and scan codes for the virtual keys of the multimedia and browser keys that arrive as
// injected extended keys without a scan code.
class BuiltInKeyNameService : public KeyNameService {
  public:
    std::u16string KeyNameText(uint32_t request) const override;
    uint32_t ScanCodeFromVirtualKey(uint32_t virtualKey) const override;
};

#ifdef _WIN32
// The Windows service: GetKeyNameTextW and MapVirtualKeyW.
class WindowsKeyNameService : public KeyNameService {
  public:
    std::u16string KeyNameText(uint32_t request) const override;
    uint32_t ScanCodeFromVirtualKey(uint32_t virtualKey) const override;
};
#endif

}  // namespace kt57
