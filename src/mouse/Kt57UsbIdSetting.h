#pragma once

#include <filesystem>

#include "mouse/Kt57Identity.h"

namespace kt57 {

// The USB vendor and product numbers in the mouse's settings file (Config_KT57Mx.ini):
//   [Device]
//   VendorId=14935
//   ProductId=22273
// decimal, as every integer of the settings files. A missing file, key or a value outside
// 0 … 65535 gives the default of that number. Reading never writes the file.
Kt57UsbIds ReadKt57UsbIdSetting(const std::filesystem::path& settingsFile,
                                Kt57UsbIds defaults = {});

inline constexpr const char* kKt57DeviceSection = "Device";
inline constexpr const char* kKt57VendorIdKey = "VendorId";
inline constexpr const char* kKt57ProductIdKey = "ProductId";

}  // namespace kt57
