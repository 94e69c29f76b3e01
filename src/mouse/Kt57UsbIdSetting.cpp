/*
 * Reads the two USB numbers from the settings file, each falling back to its own default
 * independently of the other.
 */
#include "mouse/Kt57UsbIdSetting.h"

#include "support/IniFile.h"
#include "support/SettingsFile.h"

namespace kt57 {

Kt57UsbIds ReadKt57UsbIdSetting(const std::filesystem::path& settingsFile, Kt57UsbIds defaults) {
    const auto ini = IniFile::Load(settingsFile);
    if (!ini) return defaults;
    auto read = [&](const char* key, uint16_t fallback) -> uint16_t {
        const auto text = ini->GetValue(kKt57DeviceSection, key);
        if (!text) return fallback;
        const auto value = ParseDecimalInteger(*text);
        // Checked before the narrowing cast, which would turn 65536 into 0.
        if (!value || *value < 0 || *value > 0xFFFF) return fallback;
        return static_cast<uint16_t>(*value);
    };
    return {read(kKt57VendorIdKey, defaults.vendorId), read(kKt57ProductIdKey, defaults.productId)};
}

}  // namespace kt57
