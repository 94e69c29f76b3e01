#pragma once

#include <cstdint>

namespace kt57 {

// Window messages between the device layer and the main window.
constexpr uint32_t kMsgProfileRequest = 1136;      // wParam = profile + 256 × device index
constexpr uint32_t kMsgDeviceNotification = 1138;  // wParam = code + 256 × device index
constexpr uint32_t kMsgExternalRefresh = 1224;     // wParam = kExternalRefreshWord
constexpr uint64_t kExternalRefreshWord = 38499;

struct WindowMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

// What the registry asks of the main window beyond HostServices: page tabs, tray, the pop-up at
// the first connection, the lighting tick, and the messages posted to the window. The Qt main
// window implements it; headless runs may have none.
class MainWindowHandler {
  public:
    virtual ~MainWindowHandler() = default;

    virtual void RebuildPageTabs() = 0;
    // Enables the tray icon and the tray menu's configuration item.
    virtual void EnableTray() = 0;
    virtual void UpdateTrayIconState() = 0;
    // Shows the main window according to the start-up visibility setting, then clears it.
    virtual void ShowOnFirstConnection() = 0;
    virtual void RestartLightingTick() = 0;
    virtual void RefreshUpdateTool() = 0;

    // A message posted through the event loop (1136, 1138, 1224).
    virtual void OnWindowMessage(const WindowMessage& message) = 0;
};

}  // namespace kt57
