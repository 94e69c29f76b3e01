/*
 * Simulates a bus of HID devices whose device side is an endpoint object in the same process.
 * Plugging parses the descriptor and makes one device object per top-level collection; host
 * transfers on such an object run straight through to the endpoint and return its answer. Input
 * reports and change events go through the event loop and are checked again when they run, because
 * the device or the whole bus may be gone by then. There are no locks, so calls belong on the
 * loop's thread.
 */
#include "platform/hid/EmulatedHidBus.h"

#include <algorithm>
#include <utility>

#include "platform/hid/HidReportDescriptor.h"

namespace kt57::platform {

struct EmulatedHidBus::Impl {
    class Device;
    struct Interface {
        EmulatedHidDeviceSpec spec;
        HidReportDescriptor descriptor;
        std::shared_ptr<EmulatedHidEndpoint> endpoint;
        bool present = false;
        // Bumped at every plug and unplug, so reports sent to one connection never reach the
        // next one.
        uint64_t generation = 0;
    };

    explicit Impl(EventLoop& l) : loop(l) {}

    void Attach(DeviceId id);
    void Detach(DeviceId id);
    void PostChange();
    void RaiseIfChanged();
    void Deliver(DeviceId id, uint64_t generation, const std::vector<uint8_t>& report);

    EventLoop& loop;
    // Queued callbacks hold a weak_ptr to this token and do nothing once it has expired, which
    // keeps them from using a destroyed bus.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    DeviceChangeHandler onChange;
    DeviceDataHandler onData;
    std::map<DeviceId, Interface> interfaces;
    // Plugged-in devices in bus order (device id, then collection), and the ones that were
    // unplugged while checked out.
    std::vector<std::shared_ptr<Device>> devices;
    std::vector<std::shared_ptr<Device>> detached;
    // ConnectionIds in bus order as RaiseIfChanged last saw them. The looked flag sets the first
    // look apart, since an empty bus would otherwise equal this empty list and raise nothing.
    std::vector<uint64_t> lastLook;
    bool looked = false;
    DeviceId nextId = 1;
    uint64_t nextConnection = 1;
    uint32_t transferMs = 0;
    std::function<void(uint32_t)> passTime;
    TransferObserver observer;
    uint64_t transfers = 0;
};

// Must be owned by a shared_ptr, as Attach arranges with make_shared, because Transfer calls
// shared_from_this.
class EmulatedHidBus::Impl::Device : public HidDevice, public std::enable_shared_from_this<Device> {
  public:
    Device(EmulatedHidBus::Impl& bus, EmulatedHidBus::DeviceId id, size_t collection,
           uint64_t generation, uint64_t connectionId)
        : bus_(bus),
          id_(id),
          collection_(collection),
          generation_(generation),
          connectionId_(connectionId) {
        // What the getters return is copied here, since a checked-out device outlives its
        // interfaces entry after Unplug. The id must already be in the map, or at() throws.
        const auto& iface = bus.interfaces.at(id);
        attributes_ = iface.spec.attributes;
        product_ = iface.spec.productString;
        info_ = iface.descriptor.collections[collection];
        usesReportIds_ = iface.descriptor.usesReportIds;
    }

    std::string Path() const override {
        // The first collection of device 3 is "emu:3", the second "emu:3:1". The path stays the
        // same over a re-enumeration; ConnectionId is what differs.
        std::string path = "emu:" + std::to_string(id_);
        if (collection_ > 0) path += ":" + std::to_string(collection_);
        return path;
    }
    uint64_t ConnectionId() const override { return connectionId_; }
    HidAttributes Attributes() const override { return attributes_; }
    std::u16string ProductString() const override { return product_; }
    HidCaps Caps() const override { return info_.caps; }
    std::vector<HidValueCap> ValueCaps(HidReportType type) const override {
        return info_.ValueCaps(type);
    }
    bool IsPluggedIn() const override { return plugged_; }
    bool IsCheckedOut() const override { return checkedOut_; }

    bool WriteFile(const uint8_t* data, size_t length, size_t& written) override {
        written = 0;
        // As with the operating system's HID stack, an output report is written whole.
        if (length != info_.caps.outputReportByteLength) return false;
        std::vector<uint8_t> copy(data ? data : nullptr, data ? data + length : nullptr);
        const bool ok = Transfer(EmulatedHidBus::Transfer::Output, copy.data(), length);
        if (ok) written = length;
        return ok;
    }
    bool GetFeature(uint8_t* buffer, size_t length) override {
        return Transfer(EmulatedHidBus::Transfer::GetFeature, buffer, length);
    }
    bool SetFeature(const uint8_t* buffer, size_t length) override {
        std::vector<uint8_t> copy(buffer ? buffer : nullptr, buffer ? buffer + length : nullptr);
        return Transfer(EmulatedHidBus::Transfer::SetFeature, copy.data(), length);
    }

    EmulatedHidBus::DeviceId Id() const { return id_; }
    size_t Collection() const { return collection_; }
    uint64_t Generation() const { return generation_; }
    bool UsesReportIds() const { return usesReportIds_; }
    const HidTopLevelCollection& Info() const { return info_; }
    void SetPlugged(bool on) { plugged_ = on; }
    void SetCheckedOut(bool on) { checkedOut_ = on; }

  private:
    // Common path of the three host transfers: check the connection, spend the latency, count, ask
    // the endpoint, then tell the observer. A transfer refused by the checks is neither counted
    // nor observed.
    bool Transfer(EmulatedHidBus::Transfer kind, uint8_t* data, size_t length) {
        if (!plugged_ || !checkedOut_ || !data || length == 0) return false;
        auto it = bus_.interfaces.find(id_);
        if (it == bus_.interfaces.end() || !it->second.present ||
            it->second.generation != generation_)
            return false;
        // The endpoint may unplug the device or even check it in while it handles the call.
        auto self = shared_from_this();
        // Copied because Unplug erases the map entry, which would leave the iterator dangling and
        // could destroy the endpoint during its own call.
        auto endpoint = it->second.endpoint;
        if (bus_.transferMs > 0 && bus_.passTime) bus_.passTime(bus_.transferMs);
        ++bus_.transfers;
        bool ok = false;
        switch (kind) {
            case EmulatedHidBus::Transfer::Output:
                ok = endpoint->OnOutputReport(data, length);
                break;
            case EmulatedHidBus::Transfer::GetFeature:
                ok = endpoint->OnGetFeature(data, length);
                break;
            case EmulatedHidBus::Transfer::SetFeature:
                ok = endpoint->OnSetFeature(data, length);
                break;
            case EmulatedHidBus::Transfer::Input:
                break;
        }
        if (bus_.observer) bus_.observer(kind, id_, data, length);
        // A device pulled out in the middle of a transfer did not complete it.
        return ok && plugged_;
    }

    EmulatedHidBus::Impl& bus_;
    EmulatedHidBus::DeviceId id_;
    size_t collection_;
    uint64_t generation_;
    uint64_t connectionId_;
    HidAttributes attributes_;
    std::u16string product_;
    HidTopLevelCollection info_;
    bool usesReportIds_ = false;
    bool plugged_ = true;
    bool checkedOut_ = false;
};

// Makes new device objects under the current generation, so generation must be bumped before the
// call.
void EmulatedHidBus::Impl::Attach(DeviceId id) {
    const Interface& iface = interfaces.at(id);
    for (size_t c = 0; c < iface.descriptor.collections.size(); ++c)
        devices.push_back(
            std::make_shared<Device>(*this, id, c, iface.generation, nextConnection++));
    // A re-enumerated device is appended last but has to return to its place: with ids 1 and 2,
    // device 1 coming back goes in front of 2 again.
    std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        return std::pair(a->Id(), a->Collection()) < std::pair(b->Id(), b->Collection());
    });
}

// Marks objects unplugged before dropping them, because a running Transfer or the copied list in
// CheckOutByCallback may still hold one. Those checked out wait in detached for CheckIn.
void EmulatedHidBus::Impl::Detach(DeviceId id) {
    for (auto it = devices.begin(); it != devices.end();) {
        if ((*it)->Id() != id) {
            ++it;
            continue;
        }
        (*it)->SetPlugged(false);
        if ((*it)->IsCheckedOut()) detached.push_back(*it);
        it = devices.erase(it);
    }
}

void EmulatedHidBus::Impl::PostChange() {
    std::weak_ptr<bool> token = alive;
    loop.Post([this, token] {
        if (!token.expired()) RaiseIfChanged();
    });
}

// Compares connections, not device ids: a device that left and returned between two looks has a
// new ConnectionId and still counts as a change. When several posts are pending, those that find
// nothing new end here.
void EmulatedHidBus::Impl::RaiseIfChanged() {
    std::vector<uint64_t> now;
    for (const auto& device : devices) now.push_back(device->ConnectionId());
    if (looked && now == lastLook) return;
    looked = true;
    // Stored before the handler runs, so an Enumerate call inside it does not raise again unless
    // the bus has changed once more.
    lastLook = std::move(now);
    if (onChange) {
        auto handler = onChange;  // the handler may replace itself
        handler();
    }
}

// Runs on the loop after SendInputReport, which guarantees at least one byte, so report[0] exists.
// Connection and check-out are judged now, not at sending time.
void EmulatedHidBus::Impl::Deliver(DeviceId id, uint64_t generation,
                                   const std::vector<uint8_t>& report) {
    auto it = interfaces.find(id);
    if (it == interfaces.end() || !it->second.present || it->second.generation != generation)
        return;
    // The report belongs to the collection that declares its id.
    std::shared_ptr<Device> target;
    for (const auto& device : devices) {
        if (device->Id() != id) continue;
        const auto& ids = device->Info().inputReportIds;
        // A descriptor without report ids lists its input under id 0, so such reports must be sent
        // with a leading 0 byte to find their collection.
        if (std::find(ids.begin(), ids.end(), report[0]) != ids.end()) {
            target = device;
            break;
        }
    }
    if (!target || !target->IsCheckedOut()) return;
    if (observer) observer(Transfer::Input, id, report.data(), report.size());
    if (onData) {
        // Copied in case the handler replaces itself; target likewise keeps the device alive if
        // the handler checks it in. A one-byte report arrives with size 0.
        auto handler = onData;
        handler(*target, report[0], report.data() + 1, report.size() - 1);
    }
}

EmulatedHidBus::EmulatedHidBus(EventLoop& loop) : impl_(std::make_unique<Impl>(loop)) {}

EmulatedHidBus::~EmulatedHidBus() = default;

void EmulatedHidBus::SetDeviceChangeHandler(DeviceChangeHandler handler) {
    impl_->onChange = std::move(handler);
}

void EmulatedHidBus::SetDeviceDataHandler(DeviceDataHandler handler) {
    impl_->onData = std::move(handler);
}

void EmulatedHidBus::Enumerate() {
    impl_->RaiseIfChanged();
}

std::vector<HidDevice*> EmulatedHidBus::Devices() const {
    std::vector<HidDevice*> out;
    for (const auto& device : impl_->devices) out.push_back(device.get());
    return out;
}

HidDevice* EmulatedHidBus::CheckOutByCallback(const MatchCallback& match) {
    // A copy: the callback may change the bus.
    const auto candidates = impl_->devices;
    for (const auto& device : candidates) {
        if (device->IsCheckedOut() || !device->IsPluggedIn()) continue;
        // The state is tested again after match, which may itself have unplugged this device or
        // checked it out. An empty match accepts nothing, so the result is nullptr.
        if (match && match(*device) && device->IsPluggedIn() && !device->IsCheckedOut()) {
            device->SetCheckedOut(true);
            return device.get();
        }
    }
    return nullptr;
}

// Only compares the pointer and never dereferences it, so one the bus does not know is ignored. A
// device still plugged in stays listed for the next check-out.
void EmulatedHidBus::CheckIn(HidDevice* device) {
    if (!device) return;
    for (auto& list : {&impl_->devices, &impl_->detached}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->get() != device) continue;
            (*it)->SetCheckedOut(false);
            if (list == &impl_->detached) list->erase(it);
            return;
        }
    }
}

EmulatedHidBus::DeviceId EmulatedHidBus::Plug(const EmulatedHidDeviceSpec& spec,
                                              std::shared_ptr<EmulatedHidEndpoint> endpoint) {
    // Both checks come before an id is taken, so a refused Plug leaves the bus unchanged. Ids
    // count up from 1 and are not handed out again after Unplug.
    auto descriptor = ParseHidReportDescriptor(spec.reportDescriptor);
    if (!descriptor || !endpoint) return -1;
    const DeviceId id = impl_->nextId++;
    Impl::Interface& iface = impl_->interfaces[id];
    iface.spec = spec;
    iface.descriptor = std::move(*descriptor);
    iface.endpoint = std::move(endpoint);
    iface.present = true;
    ++iface.generation;
    impl_->Attach(id);
    impl_->PostChange();
    return id;
}

void EmulatedHidBus::Unplug(DeviceId id) {
    auto it = impl_->interfaces.find(id);
    if (it == impl_->interfaces.end()) return;
    // Read before the erase invalidates the iterator. A device absent for a re-enumeration has
    // already left the list, so it needs no further event.
    const bool wasPresent = it->second.present;
    // Erased first: a pending comeback of a re-enumeration is cancelled with it, and the
    // endpoint may be destroyed by its last owner going away.
    impl_->interfaces.erase(it);
    impl_->Detach(id);
    if (wasPresent) impl_->PostChange();
}

void EmulatedHidBus::Reenumerate(DeviceId id, const HidAttributes& attributes, uint32_t absentMs) {
    auto it = impl_->interfaces.find(id);
    if (it == impl_->interfaces.end() || !it->second.present) return;
    it->second.present = false;
    ++it->second.generation;
    // Plugged at generation 1, the device leaves as 2 and returns as 3, so reports queued at 1 are
    // dropped even after it is back.
    const uint64_t leftAs = it->second.generation;
    impl_->Detach(id);
    impl_->PostChange();
    Impl* impl = impl_.get();
    std::weak_ptr<bool> token = impl_->alive;
    impl_->loop.PostDelayed(absentMs, [impl, token, id, attributes, leftAs] {
        if (token.expired()) return;
        auto again = impl->interfaces.find(id);
        // Unplugged (or re-enumerated once more) in the meantime: this comeback is void.
        if (again == impl->interfaces.end() || again->second.present ||
            again->second.generation != leftAs)
            return;
        // Only the attributes change; descriptor, product string and endpoint carry over. They
        // must be set before Attach, whose device objects copy them.
        again->second.spec.attributes = attributes;
        again->second.present = true;
        ++again->second.generation;
        impl->Attach(id);
        impl->PostChange();
    });
}

void EmulatedHidBus::SendInputReport(DeviceId id, const uint8_t* data, size_t length,
                                     uint32_t delayMs) {
    if (!data || length == 0) return;
    auto it = impl_->interfaces.find(id);
    if (it == impl_->interfaces.end() || !it->second.present) return;
    const uint64_t generation = it->second.generation;
    Impl* impl = impl_.get();
    std::weak_ptr<bool> token = impl_->alive;
    std::vector<uint8_t> report(data, data + length);
    auto deliver = [impl, token, id, generation, report = std::move(report)] {
        if (!token.expired()) impl->Deliver(id, generation, report);
    };
    if (delayMs == 0)
        impl_->loop.Post(std::move(deliver));
    else
        impl_->loop.PostDelayed(delayMs, std::move(deliver));
}

bool EmulatedHidBus::IsPlugged(DeviceId id) const {
    auto it = impl_->interfaces.find(id);
    return it != impl_->interfaces.end() && it->second.present;
}

void EmulatedHidBus::SetTransferTime(uint32_t msPerTransfer,
                                     std::function<void(uint32_t)> passTime) {
    impl_->transferMs = msPerTransfer;
    impl_->passTime = std::move(passTime);
}

void EmulatedHidBus::SetTransferObserver(TransferObserver observer) {
    impl_->observer = std::move(observer);
}

// Counts transfers handed to an endpoint, including those it answered with false; input reports do
// not count.
uint64_t EmulatedHidBus::TransferCount() const {
    return impl_->transfers;
}

}  // namespace kt57::platform
