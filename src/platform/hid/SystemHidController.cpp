/*
 * Turns listings of HID interfaces into device objects that can be checked out, read and written.
 * Look compares a fresh listing with last_, retires the devices of vanished connections, builds
 * devices for new ones and then raises the change event. CheckOutByCallback opens the interface
 * behind the first matching device that can be opened; its input reports then travel from the
 * reader's thread through the event loop to Dispatch, which hands them to the data handler.
 * devices_ holds what is plugged in, detached_ what is gone but not yet checked in.
 */
#include "platform/hid/SystemHidController.h"

#include <algorithm>
#include <utility>

#include "platform/hid/HidReportDescriptor.h"

namespace kt57::platform {

class SystemHidController::Device : public HidDevice {
  public:
    // The descriptor is read during construction only and what is needed is copied, so the
    // caller's may be a local. When it is null, caps_ stays as default-constructed.
    Device(const HidInterfaceInfo& info, const HidReportDescriptor* descriptor, size_t collection,
           uint64_t connectionId)
        : info_(info), collection_(collection), connectionId_(connectionId) {
        if (descriptor) {
            caps_ = descriptor->collections[collection];
            usesReportIds_ = descriptor->usesReportIds;
            collectionCount_ = descriptor->collections.size();
        }
    }

    // The first collection keeps the system's path and later ones get a suffix: collection 1 of
    // "/dev/hidraw3" is "/dev/hidraw3:1". Opening therefore uses Info().path, which the system
    // knows.
    std::string Path() const override {
        return collection_ == 0 ? info_.path : info_.path + ":" + std::to_string(collection_);
    }
    bool IsEmulated() const override { return info_.emulated; }
    uint64_t ConnectionId() const override { return connectionId_; }
    HidAttributes Attributes() const override { return info_.attributes; }
    std::u16string ProductString() const override { return info_.productString; }
    HidCaps Caps() const override { return caps_.caps; }
    std::vector<HidValueCap> ValueCaps(HidReportType type) const override {
        return caps_.ValueCaps(type);
    }
    bool IsPluggedIn() const override { return plugged_; }
    bool IsCheckedOut() const override { return checkedOut_; }

    bool WriteFile(const uint8_t* data, size_t length, size_t& written) override {
        written = 0;
        // Output reports are written whole, as the Windows HID stack demands.
        if (!Usable() || !data || length == 0 || length != caps_.caps.outputReportByteLength)
            return false;
        const int result = handle_->Write(data, length);
        // A count above length is treated as failure, while a short write still succeeds and shows
        // in written.
        if (result < 0 || static_cast<size_t>(result) > length) return false;
        written = static_cast<size_t>(result);
        return true;
    }
    bool GetFeature(uint8_t* buffer, size_t length) override {
        if (!Usable() || !buffer || length == 0) return false;
        const int result = handle_->GetFeature(buffer, length);
        // Zero bytes count as failure here. With a result of 5 for a buffer of 8, bytes 5 to 7 are
        // cleared below.
        if (result <= 0 || static_cast<size_t>(result) > length) return false;
        // A shorter report leaves the rest of the buffer defined.
        std::fill(buffer + result, buffer + length, uint8_t{0});
        return true;
    }
    bool SetFeature(const uint8_t* buffer, size_t length) override {
        if (!Usable() || !buffer || length == 0) return false;
        const int result = handle_->SetFeature(buffer, length);
        // Unlike WriteFile, a partial transfer fails, since no count is returned to the caller.
        return result >= 0 && static_cast<size_t>(result) == length;
    }

    const HidInterfaceInfo& Info() const { return info_; }
    bool UsesReportIds() const { return usesReportIds_; }
    // Whether an input report with this id belongs to this collection. Several collections of
    // one interface read the same reports; each takes its own.
    bool OwnsInputReport(uint8_t reportId) const {
        // A sole collection takes every report, even one whose id its descriptor does not list.
        if (collectionCount_ <= 1) return true;
        const auto& ids = caps_.inputReportIds;
        return std::find(ids.begin(), ids.end(), reportId) != ids.end();
    }
    void Open(std::unique_ptr<HidSystemDevice> handle) {
        handle_ = std::move(handle);
        checkedOut_ = true;
    }
    // Destroying the handle stops the reader, but reports it has already posted may still be
    // queued; Dispatch drops them because checkedOut_ is false.
    void Close() {
        handle_.reset();
        checkedOut_ = false;
    }
    void Unplug() {
        // The interface is gone: every later transfer fails, and its reader stops now. The
        // object stays checked out until its owner checks it in.
        plugged_ = false;
        handle_.reset();
    }
    bool openFailureLogged = false;

  private:
    // The handle exists only between Open and Close or Unplug, so transfers on a device that is
    // not checked out fail here.
    bool Usable() const { return plugged_ && handle_; }

    HidInterfaceInfo info_;
    size_t collection_;
    uint64_t connectionId_;
    HidTopLevelCollection caps_;
    bool usesReportIds_ = false;
    size_t collectionCount_ = 1;
    bool plugged_ = true;
    bool checkedOut_ = false;
    std::unique_ptr<HidSystemDevice> handle_;
};

SystemHidController::SystemHidController(EventLoop& loop, Log& log, HidSystem& system)
    : loop_(loop), log_(log), system_(system) {}

SystemHidController::~SystemHidController() {
    // Stop every reader before the objects its callbacks refer to go away.
    for (auto& device : devices_) device->Close();
    for (auto& device : detached_) device->Close();
}

void SystemHidController::SetDeviceChangeHandler(DeviceChangeHandler handler) {
    onChange_ = std::move(handler);
}

void SystemHidController::SetDeviceDataHandler(DeviceDataHandler handler) {
    onData_ = std::move(handler);
}

void SystemHidController::Enumerate() {
    Look(false);
}

void SystemHidController::EnumerateForced() {
    Look(true);
}

void SystemHidController::Look(bool force) {
    std::vector<HidInterfaceInfo> now = system_.Enumerate();
    const HidEnumerationChange change = CompareEnumerations(last_, now);

    // Removals go first, so a connection replaced under the same path has its old devices
    // unplugged before the new ones are built.
    for (size_t index : change.removed) {
        const HidInterfaceInfo& gone = last_[index];
        for (auto it = devices_.begin(); it != devices_.end();) {
            if (!SameConnection((*it)->Info(), gone)) {
                ++it;
                continue;
            }
            const bool checkedOut = (*it)->IsCheckedOut();
            (*it)->Unplug();
            // A checked-out device moves to detached_ before the erase, because its owner still
            // holds a raw pointer to it. Others may be destroyed by the erase.
            if (checkedOut) detached_.push_back(*it);
            it = devices_.erase(it);
        }
    }
    for (size_t index : change.added) {
        const HidInterfaceInfo& info = now[index];
        std::string error;
        std::optional<HidReportDescriptor> descriptor;
        // The flag is true because such systems put an id byte before every report, which Dispatch
        // then strips.
        if (info.systemCollection && info.reportDescriptor.empty())
            descriptor = HidReportDescriptor{true, {*info.systemCollection}};
        else
            descriptor = ParseHidReportDescriptor(info.reportDescriptor, &error);
        if (!descriptor) {
            // Listed without capabilities, so it can be seen but never matches.
            if (!info.reportDescriptor.empty())
                log_.Write("HID: the report descriptor of " + info.path + " cannot be read (" +
                           error + ")");
            devices_.push_back(std::make_shared<Device>(info, nullptr, 0, nextConnection_++));
            continue;
        }
        // Every collection takes its own connection id: an interface with two collections that
        // arrives first gets 1 and 2. A descriptor without collections yields no device.
        for (size_t c = 0; c < descriptor->collections.size(); ++c)
            devices_.push_back(std::make_shared<Device>(info, &*descriptor, c, nextConnection_++));
    }
    // Bus order is the system's order of the interfaces, then the collections.
    std::vector<std::shared_ptr<Device>> ordered;
    for (const auto& info : now)
        for (const auto& device : devices_)
            if (SameConnection(device->Info(), info)) ordered.push_back(device);
    devices_ = std::move(ordered);
    last_ = std::move(now);

    // The first look raises the event even on an empty bus. All state is stored before the handler
    // runs, since it may call back into this controller, for instance to check out a device.
    const bool raise = !looked_ || !change.Empty() || force;
    looked_ = true;
    if (raise && onChange_) {
        // Calling a copy keeps the running function alive if the handler installs another one.
        auto handler = onChange_;
        handler();
    }
}

std::vector<HidDevice*> SystemHidController::Devices() const {
    std::vector<HidDevice*> out;
    for (const auto& device : devices_) out.push_back(device.get());
    return out;
}

// The returned pointer stays owned by the controller and is valid until it is passed to CheckIn,
// even if the device is unplugged meanwhile. An empty match selects nothing.
HidDevice* SystemHidController::CheckOutByCallback(const MatchCallback& match) {
    const auto candidates = devices_;  // the callback may run the loop
    for (const auto& device : candidates) {
        if (device->IsCheckedOut() || !device->IsPluggedIn()) continue;
        if (!match || !match(*device)) continue;
        // Checked again because the callback may have let the device be unplugged or checked out
        // by someone else.
        if (device->IsCheckedOut() || !device->IsPluggedIn()) continue;

        // Weak references let queued tasks outlive both the device and the controller: a task that
        // finds either gone does nothing. The loop is held by plain pointer and must outlive the
        // reader.
        std::weak_ptr<Device> weak = device;
        std::weak_ptr<bool> token = alive_;
        EventLoop* loop = &loop_;
        SystemHidController* self = this;
        // Runs on the reader's thread, so it touches no device state and only moves the report
        // into a task for the loop.
        auto onReport = [loop, weak, token, self](std::vector<uint8_t> report) {
            loop->Post([weak, token, self, report = std::move(report)] {
                auto target = weak.lock();
                if (!token.expired() && target) self->Dispatch(target, report);
            });
        };
        // A reader that fails has lost the device: look at the bus again.
        auto onFailure = [loop, token, self] {
            loop->Post([token, self] {
                if (!token.expired()) self->Enumerate();
            });
        };
        std::string error;
        auto handle = system_.Open(device->Info().path, onReport, onFailure, error);
        if (!handle) {
            // Typically missing permissions; said once per connection, not at every device change.
            if (!device->openFailureLogged)
                log_.Write("HID: cannot open " + device->Info().path + ": " + error);
            device->openFailureLogged = true;
            // A failed open is not final: the search goes on with the next candidate.
            continue;
        }
        device->Open(std::move(handle));
        return device.get();
    }
    return nullptr;
}

// A plugged-in device is closed but stays listed for another check-out. A detached one loses the
// controller's reference, so the caller must not use the pointer afterwards. Unknown pointers are
// ignored.
void SystemHidController::CheckIn(HidDevice* device) {
    if (!device) return;
    for (auto& known : devices_) {
        if (known.get() == device) {
            known->Close();
            return;
        }
    }
    for (auto it = detached_.begin(); it != detached_.end(); ++it) {
        if (it->get() == device) {
            detached_.erase(it);
            return;
        }
    }
}

size_t SystemHidController::DetachedCount() const {
    return detached_.size();
}

// Runs on the loop's thread, possibly after the device was checked in or unplugged, hence the
// state test. The caller's shared pointer keeps the device alive even if the handler checks it in.
void SystemHidController::Dispatch(const std::shared_ptr<Device>& device,
                                   const std::vector<uint8_t>& report) {
    if (!device->IsCheckedOut() || !device->IsPluggedIn() || report.empty()) return;
    uint8_t reportId = 0;
    const uint8_t* data = report.data();
    size_t size = report.size();
    // With report ids, the bytes 02 10 20 reach the handler as id 2 and two data bytes; without
    // them, as id 0 and all three bytes.
    if (device->UsesReportIds()) {
        reportId = report[0];
        ++data;
        --size;
    }
    if (!device->OwnsInputReport(reportId)) return;
    if (onData_) {
        auto handler = onData_;
        handler(*device, reportId, data, size);
    }
}

}  // namespace kt57::platform
