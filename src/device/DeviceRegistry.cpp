/*
 * Keeps a fixed array of device objects and pairs them with HID devices checked out from the
 * controller. CreateDevices fills the array first; events are dropped until
 * SetStartupComplete(true). A device-change event runs the objects through
 * RefreshDeviceConnection, then updates selection, captions, tray and shell hook from the results,
 * while an input report goes to the object that holds the reporting HID device. Requests for the
 * main window are packed into a message, posted to the loop, and checked and unpacked again by the
 * Decode and Handle methods.
 */
#include "device/DeviceRegistry.h"

#include <filesystem>
#include <system_error>

#include "device/HostServices.h"
#include "device/LightSyncData.h"
#include "support/LanguageTextIds.h"

namespace kt57 {

// Only the low 16 bits count, and each hexadecimal digit is shown as it stands: 0x1234 gives
// "12.34" and 0x0042 gives "0.42". A negative version would come out as a number too (-1 as
// "FF.FF"), so ShowDeviceCaptions tests for that before it calls.
std::u16string FirmwareVersionText(int32_t version) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const uint32_t v = static_cast<uint32_t>(version) & 0xFFFF;
    std::u16string text;
    if (v >= 0x1000) text += static_cast<char16_t>(kHex[(v >> 12) & 0xF]);
    text += static_cast<char16_t>(kHex[(v >> 8) & 0xF]);
    text += u'.';
    text += static_cast<char16_t>(kHex[(v >> 4) & 0xF]);
    text += static_cast<char16_t>(kHex[v & 0xF]);
    return text;
}

DeviceRegistry::DeviceRegistry(platform::EventLoop& loop, platform::HidController& controller,
                               HostServices& host)
    : loop_(loop), controller_(controller), host_(host) {
    // Done in the body, when all members are initialised, because the host can use the pointer
    // from here on.
    host_.AttachRegistry(this);
}

// Uses both the controller and the host, so they must outlive the registry; ApplicationContext
// destroys it first for that reason.
DeviceRegistry::~DeviceRegistry() {
    *alive_ = false;
    // The handlers hold a bare this pointer, so they are taken away before the devices go. A
    // registry that was never connected leaves the controller's handlers alone.
    if (controllerConnected_) {
        controller_.SetDeviceChangeHandler(nullptr);
        controller_.SetDeviceDataHandler(nullptr);
    }
    DestroyDevices();
    // If another registry has attached itself to the host in the meantime, its pointer must stay.
    if (host_.Registry() == this) host_.AttachRegistry(nullptr);
}

void DeviceRegistry::ConnectController() {
    controller_.SetDeviceChangeHandler([this] { HidCtrlDeviceChange(); });
    controller_.SetDeviceDataHandler(
        [this](platform::HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size) {
            HidCtrlDeviceData(device, reportId, data, size);
        });
    controllerConnected_ = true;
}

bool DeviceRegistry::DemoMode() const {
    return host_.IsDemoMode();
}

// ---- the device list ---------------------------------------------------------------------------

bool DeviceRegistry::CreateDevices(const std::vector<DeviceFactory>& factories) {
    // Starting from an empty list allows a second call. A failed call does not roll back: objects
    // made before the failure stay until the next DestroyDevices.
    DestroyDevices();
    if (factories.empty()) {
        host_.ShowPlainMessage("deviceMaxCount <= 0");
        return false;
    }
    for (const auto& factory : factories) {
        // Checked before anything is stored, so no slot beyond the last is ever written.
        if (deviceCount_ >= DEVICE_MAX_COUNT) {
            host_.ShowPlainMessage("deviceMaxCount > DEVICE_MAX_COUNT!!");
            return false;
        }
        // An empty factory or a failed one leaves a null slot that is still counted, so a device's
        // index equals its factory's position. That is why the loops below test DeviceAt for null.
        devices_[static_cast<size_t>(deviceCount_)] = factory ? factory(loop_, host_) : nullptr;
        ++deviceCount_;
    }
    // One null slot makes the result false, but the loop goes on so that the other devices still
    // get their demo mode set-up.
    bool ok = true;
    for (int i = 0; i < deviceCount_; ++i) {
        TClassDevice* device = DeviceAt(i);
        if (device == nullptr) {
            ok = false;
            continue;
        }
        if (DemoMode()) {
            device->virtualDevice = true;
            device->ResetFirmwareInformation();
        }
    }
    return ok;
}

// Walks the whole array, not just the counted part. The selected index is kept, yet CurrentDevice
// answers null afterwards because the count is 0.
void DeviceRegistry::DestroyDevices() {
    for (auto& device : devices_) {
        // A device still checked out goes back to the controller, so a registry filled again
        // (or another user of the controller) can check it out.
        if (device && device->hidDevice != nullptr) {
            if (device->hidDevice->IsCheckedOut()) controller_.CheckIn(device->hidDevice);
            device->hidDevice = nullptr;
        }
        device.reset();
    }
    deviceCount_ = 0;
}

void DeviceRegistry::DeleteDeviceFiles() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::u8path(host_.ConfigFolder());
    // The error_code overloads report failure instead of throwing, and the code is not read: a
    // file that is missing or cannot be removed does not stop the rest. The folder comes last,
    // since it can only go once the files in it are gone.
    std::error_code ec;
    for (const char* name :
         {"config_main.ini", "lightSyncData.bin", "customDefineColor.txt", "macro.orb"}) {
        fs::remove(folder / name, ec);
    }
    for (int i = 0; i < deviceCount_; ++i)
        if (TClassDevice* device = DeviceAt(i)) device->DeleteOwnFiles();
    // Only an empty folder goes: files of the user's own that lie there stay.
    fs::remove(folder, ec);
}

// Pointers obtained from MainSkin() end here. ShowDeviceCaptions does nothing until a new main
// skin is set.
void DeviceRegistry::FreeDeviceSkins() {
    mainSkin_.reset();
    for (int i = 0; i < deviceCount_; ++i)
        if (TClassDevice* device = DeviceAt(i)) device->FreePageSkins();
}

void DeviceRegistry::RefreshSkins() {
    if (mainSkin_) mainSkin_->ResetPointerState();
    for (int i = 0; i < deviceCount_; ++i)
        if (TClassDevice* device = DeviceAt(i)) device->RefreshPageSkins();
}

// The one checked way into the array: null for an index outside 0 to count - 1 and for a slot
// whose factory failed. Callers pass unchecked indices and rely on this.
TClassDevice* DeviceRegistry::DeviceAt(int index) const {
    if (index < 0 || index >= deviceCount_) return nullptr;
    return devices_[static_cast<size_t>(index)].get();
}

int DeviceRegistry::IndexOf(const TClassDevice* device) const {
    // Without this test a null pointer would match the first empty slot and yield a valid-looking
    // index.
    if (device == nullptr) return -1;
    for (int i = 0; i < deviceCount_; ++i)
        if (devices_[static_cast<size_t>(i)].get() == device) return i;
    return -1;
}

// Gives -1 when there is no current device or the page has no entry; the result goes on to
// LanguageText, so a host must cope with a negative index.
int DeviceRegistry::PageCaptionText(int page) const {
    const TClassDevice* device = CurrentDevice();
    if (device == nullptr) return -1;
    const auto entry = device->PageEntry(page);
    return entry ? entry->captionText : -1;
}

int DeviceRegistry::PageTabText(int page) const {
    const TClassDevice* device = CurrentDevice();
    if (device == nullptr) return -1;
    const auto entry = device->PageEntry(page);
    return entry ? entry->tabText : -1;
}

std::u16string DeviceRegistry::ProfileMenuText(int profile) const {
    if (profile < 0 || profile >= kProfileCount) return {};
    // Profiles count from 0 inside and from 1 on screen, so profile 0 gets "1". A single character
    // is appended, which works for at most nine profiles.
    return host_.LanguageText(kTextProfile) + static_cast<char16_t>(u'1' + profile);
}

// Fails without changing anything when the index is out of range or the device is not listed.
// Choosing the current device again without force still refreshes menu and captions and returns
// true, but leaves tabs and page alone.
bool DeviceRegistry::SelectDevice(int index, bool force) {
    TClassDevice* device = DeviceAt(index);
    if (device == nullptr || !device->IsListed(true)) return false;
    bool changed = false;
    if (force || index != currentDeviceIndex_) {
        // Set before the calls below, because CurrentDevice, PageTabText and ShowDeviceCaptions
        // all depend on it.
        currentDeviceIndex_ = index;
        if (mainWindow_) mainWindow_->RebuildPageTabs();
        changed = true;
    }
    host_.RefreshProfileMenu();
    ShowDeviceCaptions();
    if (changed) device->SelectPage(device->currentPage);
    return true;
}

bool DeviceRegistry::SelectNextDevice() {
    // Tries each index once, starting after the current one and wrapping round; with 3 devices and
    // index 2 the order is 0, 1, 2. The last step is the current device itself, so true does not
    // prove that the selection moved. With no devices the loop is skipped, and so is the division
    // by zero.
    for (int step = 1; step <= deviceCount_; ++step) {
        if (SelectDevice((currentDeviceIndex_ + step) % deviceCount_, false)) return true;
    }
    return false;
}

bool DeviceRegistry::SelectPreviousDevice() {
    for (int step = 1; step <= deviceCount_; ++step) {
        // The remainder of a negative number is negative in C++, hence the added count: from index
        // 0 of 3, step 1 gives -1, then 2.
        const int index =
            ((currentDeviceIndex_ - step) % deviceCount_ + deviceCount_) % deviceCount_;
        if (SelectDevice(index, false)) return true;
    }
    return false;
}

bool DeviceRegistry::IsAnyDeviceListed(bool initialisedVariant) const {
    for (int i = 0; i < deviceCount_; ++i) {
        const TClassDevice* device = DeviceAt(i);
        if (device && device->IsListed(initialisedVariant)) return true;
    }
    return false;
}

bool DeviceRegistry::IsAnyDeviceUsable() const {
    for (int i = 0; i < deviceCount_; ++i) {
        const TClassDevice* device = DeviceAt(i);
        if (device && device->IsUsable()) return true;
    }
    return false;
}

void DeviceRegistry::ShowDeviceCaptions() {
    SkinView* skin = mainSkin_.get();
    TClassDevice* device = CurrentDevice();
    if (skin == nullptr || device == nullptr) return;

    // Counted with the same IsListed(true) test that SelectDevice makes, so the switching controls
    // are enabled only when there is another device to reach.
    int listed = 0;
    for (int i = 0; i < deviceCount_; ++i)
        if (DeviceAt(i) && DeviceAt(i)->IsListed(true)) ++listed;

    // Later lines override earlier ones: dashes for an unknown version, then the version, then the
    // virtual text for a device that is not usable. During a firmware update that last step is
    // skipped, so the version or the dashes stay visible.
    std::u16string firmware = u"---";
    if (device->firmwareVersion >= 0) firmware = FirmwareVersionText(device->firmwareVersion);
    if (!device->IsUsable() && !host_.IsFirmwareUpdateRunning()) firmware = u"(Virtual Device)";

    skin->SetElementText("Page Caption", host_.LanguageText(PageCaptionText(device->currentPage)));
    const std::u16string name = device->DisplayName();
    skin->SetElementText("Device Caption1", name);
    skin->SetElementText("Device Caption", name);
    skin->SetElementText("Device Select Popup", name);
    if (device->firmwareSupported)
        skin->SetElementTextStyle("Device Select Popup", {});
    else
        skin->SetElementTextColour("Device Select Popup", 255);

    skin->SetElementText("SW/FW Version", (DemoMode() ? u"DEMO-SW" : u"SW") +
                                              std::u16string(u": ") + programVersion_ + u", FW: " +
                                              firmware);
    skin->SetElementText("HW Version", u"FW: " + firmware);
    skin->SetElementTextColour("HW Version", device->firmwareSupported ? 0xFFFFFF : 255);

    const bool several = listed > 1;
    skin->SetElementEnabled("Next Device Page", several);
    skin->SetElementEnabled("Prev Device Page", several);
    skin->SetElementEnabled("Device Select Popup", several);
    skin->SetElementEnabled("Light Sync", device->TakesPartInLightingSync());
    if (mainWindow_) mainWindow_->RefreshUpdateTool();

    // Works on a copy, turning a name like "a\b.png" into "a/b.png". Nothing is put between folder
    // and name, so one of them has to bring the separator.
    std::string picture = device->PictureFile();
    for (char& c : picture)
        if (c == '\\') c = '/';
    skin->SetElementPicture("Device Image", host_.SkinsFolder() + picture);

    // Stays empty when nothing is wrong, which wipes the text left by a previously shown device. A
    // hardware error on a usable device takes precedence over the firmware text.
    std::u16string notSupported;
    if (!device->firmwareSupported) notSupported = host_.LanguageText(kTextFirmwareNotSupported);
    if (device->IsUsable() && device->hardwareError)
        notSupported = host_.LanguageText(kTextHardwareError);
    skin->SetElementText("Not Support Caption", notSupported);
}

// ---- events ------------------------------------------------------------------------------------

int DeviceRegistry::RefreshDeviceConnection(TClassDevice& device) {
    if (loop_.IsTerminating()) return 0;
    bool removed = false;
    if (device.hidDevice != nullptr && device.hidDevice->IsCheckedOut() &&
        !device.hidDevice->IsPluggedIn()) {
        // The HID device goes back before the pointer is dropped. The fields are reset before
        // Detached runs, so that call already sees the device as gone.
        controller_.CheckIn(device.hidDevice);
        device.hidDevice = nullptr;
        device.firmwareVersion = -1;
        device.productName.clear();
        device.initialised = false;
        device.busy = false;
        device.ClearUpdateState();
        device.ResetFirmwareInformation();
        device.profilePrograms = {};
        device.Detached();
        device.StampActivity();
        removed = true;
    }
    if (device.hidDevice != nullptr) return removed ? -1 : 0;

    // Also reached right after a removal, so a matching replacement is taken in the same pass and
    // the result is 1 rather than -1.
    device.hidDevice = controller_.CheckOutByCallback(
        [&device](platform::HidDevice& candidate) { return device.MatchHidDevice(candidate); });

    const bool isVirtual = device.IsVirtual();
    int result = removed ? -1 : 0;
    if (isVirtual && !device.everRefreshed) result = 1;
    const bool usable = device.IsUsable();
    // No hardware was found for a real device: report only whether one was lost. A virtual device
    // goes on without hardware, is attached again on each pass and returns 1 each time.
    if (!isVirtual && !usable) return result;

    if (usable) {
        ++device.connectionCount;
        device.StampActivity();
        device.busy = false;
        device.SetAttachedFirmware(device.hidDevice->Attributes().versionNumber);
        device.productName = device.hidDevice->ProductString();
        device.ResetFirmwareInformation();
    } else {
        device.firmwareSupported = true;
    }
    // Emptied before Attached, so nothing from an earlier connection is left when the device sets
    // itself up.
    device.profilePrograms = {};
    device.Attached();
    if (usable) device.SendTickFeature();
    device.everRefreshed = true;
    return 1;
}

void DeviceRegistry::HidCtrlDeviceChange() {
    // Events that come too early are dropped, not queued, which is why ApplicationContext::Start
    // calls this once itself after setting the flag.
    if (!startupComplete_ || loop_.IsTerminating()) return;
    // Must be read before the loop, which changes the answer. It separates the first usable device
    // from one that joins others.
    const bool usableBefore = IsAnyDeviceUsable();
    bool removed = false;
    bool present = false;
    int first = -1;
    for (int i = 0; i < deviceCount_; ++i) {
        TClassDevice* device = DeviceAt(i);
        if (device == nullptr) continue;
        const int r = RefreshDeviceConnection(*device);
        if (r < 0) removed = true;
        if (r > 0) {
            present = true;
            if (first < 0 && device->IsUsable()) first = i;
        }
    }

    if (IsAnyDeviceListed(false)) {
        // Keeps the current device if it is still listed and otherwise moves to the next one that
        // is.
        if (removed && !SelectDevice(currentDeviceIndex_, false)) SelectNextDevice();
        if (present) {
            if (mainWindow_) mainWindow_->EnableTray();
            // With a device already in use the selection is not moved to the newcomer. If device 0
            // is current and device 2 is plugged in, first is 2: device 2 reloads its settings and
            // device 0 stays selected. Only when nothing was usable before does the new device
            // become current and the window appear.
            if (usableBefore) {
                if (host_.IsFirmwareUpdateRunning() ||
                    (first >= 0 && first != currentDeviceIndex_)) {
                    TClassDevice* device = first >= 0 ? DeviceAt(first) : CurrentDevice();
                    if (device) device->ReloadSettings(false);
                }
                ShowDeviceCaptions();
            } else {
                if (first >= 0) SelectDevice(first, false);
                if (mainWindow_) mainWindow_->ShowOnFirstConnection();
            }
        }
        SendTickReport(-1);
        host_.SetShellHook(true, true);
    } else {
        host_.SetShellHook(false, true);
        if (mainWindow_) mainWindow_->UpdateTrayIconState();
        host_.CloseWindows(true);
    }

    if (present || removed) {
        host_.RecountUpdates();
        host_.SetLightSyncIcons(LightSyncDeviceMask(), false);
    }
}

void DeviceRegistry::HidCtrlDeviceData(platform::HidDevice& hid, uint8_t reportId,
                                       const uint8_t* data, size_t size) {
    if (!startupComplete_ || loop_.IsTerminating()) return;
    // The HID device is matched by address. The search ends at the first object that accepts the
    // report; one that is refused is passed on to the remaining objects.
    for (int i = 0; i < deviceCount_; ++i) {
        TClassDevice* device = DeviceAt(i);
        if (device == nullptr || !device->firmwareSupported || device->hidDevice != &hid ||
            !device->IsUsable())
            continue;
        if (device->ParseInputReport(reportId, data, size)) {
            // The size test keeps the read inside the buffer; a shorter report leaves the previous
            // reply code in place.
            if (size > kReplyCode) device->lastReplyCode = data[kReplyCode];
            return;
        }
    }
}

// ---- ticks and lighting ------------------------------------------------------------------------

void DeviceRegistry::SendTickReport(int index) {
    if (index < 0) {
        for (int i = 0; i < deviceCount_; ++i)
            if (TClassDevice* device = DeviceAt(i)) device->SendTickFeature();
    } else if (TClassDevice* device = DeviceAt(index)) {
        device->SendTickFeature();
    }
    // Restarted even when the index matched no device and nothing was sent.
    if (mainWindow_) mainWindow_->RestartLightingTick();
}

uint32_t DeviceRegistry::LightSyncDeviceMask() const {
    uint32_t mask = 0;
    for (int i = 0; i < deviceCount_; ++i) {
        const TClassDevice* device = DeviceAt(i);
        if (device && device->IsListed(false) && device->TakesPartInLightingSync())
            mask |= static_cast<uint32_t>(device->LightingTypeBits());
    }
    return mask;
}

// Two filters apply: type decides which devices are called, effect->deviceTypes what they are
// given. A device with type bits 4 is called for type 2, since 4 >> 2 is 1, but gets null if
// deviceTypes is 3, since 4 & 3 is 0. A type of 32 or more matches nothing, and the range test
// avoids an undefined shift.
void DeviceRegistry::BroadcastLightSync(const LightSyncBlock* effect, int p1, int p2, int type) {
    for (int i = 0; i < deviceCount_; ++i) {
        TClassDevice* device = DeviceAt(i);
        if (device == nullptr || !device->IsListed(false) || !device->TakesPartInLightingSync())
            continue;
        // type is a device-type bit index, −1 = every type.
        const bool matches =
            type < 0 || (type < 32 && (static_cast<uint32_t>(device->LightingTypeBits()) >>
                                       static_cast<unsigned>(type)) &
                                          1u);
        if (!matches) continue;
        // A device whose type the user did not tick is told "no effect" rather than the block.
        const bool follows =
            effect != nullptr &&
            (static_cast<uint32_t>(device->LightingTypeBits()) & effect->deviceTypes) != 0;
        device->LightingEffect(follows ? effect : nullptr, p1, p2);
    }
}

// ---- messages to the main window ---------------------------------------------------------------

void DeviceRegistry::Post(const WindowMessage& message) {
    // The weak pointer does not prolong the flag's life, so it expires together with the registry;
    // it is tested first, before any member is touched. The window is looked up when the message
    // runs, not when it is posted.
    std::weak_ptr<bool> alive = alive_;
    loop_.Post([this, alive, message] {
        if (alive.expired() || mainWindow_ == nullptr) return;
        mainWindow_->OnWindowMessage(message);
    });
}

// The low byte carries the code and the bits above it the device index: code 0xC5 from device 2
// becomes 0x2C5. A device that is not in the list sends nothing.
void DeviceRegistry::PostDeviceNotification(int code, const TClassDevice* device) {
    const int index = IndexOf(device);
    if (index < 0) return;
    Post({kMsgDeviceNotification,
          static_cast<uint64_t>(code & 0xFF) + 256u * static_cast<uint64_t>(index),
          applicationHandle_});
}

void DeviceRegistry::PostProfileRequest(int profile, int deviceIndex) {
    // A profile above 0xFF would spill into the index bits and address another device. The tighter
    // limit, kProfileCount, is checked by HandleProfileRequest.
    if (profile < 0 || profile > 0xFF || deviceIndex < 0) return;
    Post({kMsgProfileRequest,
          static_cast<uint64_t>(profile) + 256u * static_cast<uint64_t>(deviceIndex),
          applicationHandle_});
}

std::optional<DeviceNotification> DeviceRegistry::DecodeDeviceNotification(
    const WindowMessage& m) const {
    if (m.message != kMsgDeviceNotification || m.lParam != applicationHandle_) return std::nullopt;
    const uint64_t index = m.wParam >> 8;
    const unsigned code = static_cast<unsigned>(m.wParam & 0xFF);
    // Compared at full 64-bit width before the cast to int, so a huge value cannot turn into a
    // valid index.
    if (index >= static_cast<uint64_t>(deviceCount_)) return std::nullopt;
    // Only codes with bit 7 set name an entry, and 0xF0 to 0xF3 are excluded. 0xC5 passes and
    // gives entry 5 with text true.
    if ((code & 0x80) == 0 || (code >= 0xF0 && code <= 0xF3)) return std::nullopt;
    return DeviceNotification{static_cast<int>(index), static_cast<int>(code & 0x3F),
                              (code & 0x40) != 0};
}

bool DeviceRegistry::HandleProfileRequest(const WindowMessage& m) {
    if (m.message != kMsgProfileRequest || m.lParam != applicationHandle_) return false;
    const uint64_t index = m.wParam >> 8;
    const uint64_t profile = m.wParam & 0xFF;
    // The list may have changed since the message was posted, so the index is checked again here.
    if (index >= static_cast<uint64_t>(deviceCount_) || profile >= kProfileCount) return false;
    TClassDevice* device = DeviceAt(static_cast<int>(index));
    if (device == nullptr) return false;
    device->SelectProfile(static_cast<int>(profile));
    device->ApplySelectedProfile(false);
    device->SendTickFeature();
    return true;
}

// Message, word and check value must all match, or no device is touched. True means the message
// was recognised, even with an empty list.
bool DeviceRegistry::HandleExternalRefresh(const WindowMessage& m, int64_t checkValue) {
    if (m.message != kMsgExternalRefresh || m.wParam != kExternalRefreshWord ||
        m.lParam != checkValue)
        return false;
    for (int i = 0; i < deviceCount_; ++i)
        if (TClassDevice* device = DeviceAt(i)) device->ExternalRefresh();
    return true;
}

}  // namespace kt57
