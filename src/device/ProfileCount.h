#pragma once

namespace kt57 {

// Profiles a device keeps; the device object and the mouse's records share it.
inline constexpr int kProfileCount = 5;

}  // namespace kt57
