/*
 * Bridges the emulated mouse's bus and the kernel sink, with one slot for the pointer interface
 * and one for the vendor interface. Sync is the centre: it compares the slots with the bus,
 * destroys kernel devices whose interface has left and creates them for interfaces that arrived.
 * It runs after the plug commands and whenever the bus reports a change. A slot's device pointer
 * is set only while the interface is checked out and its kernel device exists, and the transfer
 * methods rely on it. Requests from the kernel go to that pointer, and input reports find their
 * slot by it.
 */
#include "UhidFront.h"

#include <cerrno>
#include <charconv>
#include <sstream>

#include "emulator/Kt57ReportDescriptors.h"
#include "platform/hid/HidReportDescriptor.h"

namespace kt57::uhid {

namespace {

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // Joins a surrogate pair into one code point and skips its second half: 0xD83D 0xDE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The bounds test comes first, so a high
        // surrogate at the end of the text reads nothing past it.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // The lead byte carries the top bits and each following byte six more: 0xE9 becomes
            // 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Built on first use and kept for the program's life, so the returned reference stays valid.
const std::vector<uint8_t>& SlotDescriptor(int slot) {
    static const std::vector<uint8_t> kPointer = Kt57PointerReportDescriptor();
    static const std::vector<uint8_t> kVendor = Kt57VendorReportDescriptor();
    return slot == UhidFront::kVendorSlot ? kVendor : kPointer;
}

}  // namespace

UhidFront::UhidFront(platform::EmulatedHidBus& bus, EmulatedKt57& mouse, KernelHidSink& sink)
    : bus_(bus), mouse_(mouse), sink_(sink) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const auto parsed = platform::ParseHidReportDescriptor(SlotDescriptor(slot));
        // Without a parsed descriptor the slot has no feature lengths, so its feature reads are
        // answered with EIO.
        if (!parsed) continue;
        slots_[slot].numbered = parsed->usesReportIds;
        // Bits per feature report id, over every collection of the interface.
        std::map<uint8_t, size_t> bits;
        for (const auto& collection : parsed->collections)
            for (const auto& cap : collection.featureValueCaps)
                bits[cap.reportId] += size_t{cap.bitSize} * cap.reportCount;
        // Rounds the bits up to whole bytes and adds one for the report id: 63 values of 8 bits
        // are 504 bits, so 63 bytes and a length of 64; 12 bits give 2 bytes and a length of 3.
        for (const auto& [id, n] : bits) slots_[slot].featureLengths[id] = 1 + (n + 7) / 8;
    }
    // Both handlers capture this, so the front must not be moved or copied, and the destructor has
    // to take them off the bus.
    bus_.SetDeviceChangeHandler([this] { Sync(); });
    bus_.SetDeviceDataHandler([this](platform::HidDevice& device, uint8_t reportId,
                                     const uint8_t* data,
                                     size_t size) { OnInput(device, reportId, data, size); });
}

// The handlers go first, so that giving the devices back cannot call into a front that is being
// torn down. The bus, which owns the devices, and the sink must both still exist here.
UhidFront::~UhidFront() {
    bus_.SetDeviceChangeHandler(nullptr);
    bus_.SetDeviceDataHandler(nullptr);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!slots_[slot].device) continue;
        sink_.Destroy(slot);
        bus_.CheckIn(slots_[slot].device);
        slots_[slot].device = nullptr;
    }
}

size_t UhidFront::FeatureLength(int slot, uint8_t reportId) const {
    const auto& lengths = slots_[slot].featureLengths;
    const auto it = lengths.find(reportId);
    return it == lengths.end() ? 0 : it->second;
}

// May be called at any time and more than once: a slot that already matches the bus is left alone,
// so the calls from Plug and from the bus handler do not create a device twice.
void UhidFront::Sync() {
    // Interfaces that left: their kernel devices go first, so a path is never held twice.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        Slot& s = slots_[slot];
        if (!s.device || s.device->IsPluggedIn()) continue;
        sink_.Destroy(slot);
        bus_.CheckIn(s.device);
        s.device = nullptr;
    }
    // The vendor interface is recognised by the usage page and usage of its descriptor's first
    // collection, parsed once.
    static const auto vendorCaps = [] {
        const auto parsed = platform::ParseHidReportDescriptor(Kt57VendorReportDescriptor());
        return parsed && !parsed->collections.empty() ? parsed->collections[0].caps
                                                      : platform::HidCaps{};
    }();
    // Interfaces that came: the pointer interface first, as the mouse enumerates.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        Slot& s = slots_[slot];
        if (s.device) continue;
        const bool wantVendor = slot == kVendorSlot;
        // The callback accepts a device by returning true. The vendor slot takes the interface
        // with the vendor usage, the pointer slot one with any other.
        platform::HidDevice* device = bus_.CheckOutByCallback([&](platform::HidDevice& d) {
            const platform::HidCaps caps = d.Caps();
            const bool vendor =
                caps.usagePage == vendorCaps.usagePage && caps.usage == vendorCaps.usage;
            return vendor == wantVendor;
        });
        if (!device) continue;
        KernelDeviceSpec spec;
        spec.name = Utf8(device->ProductString());
        const platform::HidAttributes attributes = device->Attributes();
        spec.vendorId = attributes.vendorId;
        spec.productId = attributes.productId;
        spec.version = attributes.versionNumber;
        spec.reportDescriptor = SlotDescriptor(slot);
        std::string error;
        // On failure the interface goes back to the bus and the slot stays empty, so the next Sync
        // tries again.
        if (!sink_.Create(slot, spec, error)) {
            lastError_ = error;
            bus_.CheckIn(device);
            continue;
        }
        s.device = device;
    }
}

// Enumerates and syncs at once instead of waiting for the bus's change event, so the result is
// known on return. Success is judged by the vendor slot alone; a failure of the pointer slot shows
// only in LastError.
bool UhidFront::Plug() {
    if (mouse_.IsPlugged()) return false;
    if (!mouse_.Plug()) return false;
    bus_.Enumerate();
    Sync();
    return IsCreated(kVendorSlot);
}

void UhidFront::Unplug() {
    mouse_.Unplug();
    bus_.Enumerate();
    Sync();
}

// Unplug has run Sync by the time it returns, so the old kernel devices are destroyed before the
// new ones are created.
bool UhidFront::Replug() {
    Unplug();
    return Plug();
}

// Only arms the fault: nothing leaves the bus until the mouse has counted that many transfers.
void UhidFront::UnplugAtTransfer(int n) {
    mouse_.InjectedFaults().unplugAtTransfer = n;
}

// The first word picks the command and surplus words are refused, so a mistyped line has no
// effect.
bool UhidFront::RunCommand(const std::string& line, std::string& error) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    std::string extra;
    if (word == "plug" || word == "unplug" || word == "replug") {
        if (words >> extra) {
            error = word + " takes no argument";
            return false;
        }
        if (word == "unplug") {
            Unplug();
            return true;
        }
        const bool ok = word == "plug" ? Plug() : Replug();
        if (!ok) {
            error = mouse_.IsPlugged() && word == "plug"
                        ? "the mouse is plugged in already"
                        : "the mouse could not be plugged in" +
                              (lastError_.empty() ? std::string() : ": " + lastError_);
        }
        return ok;
    }
    if (word == "unplug-at") {
        std::string number;
        int n = 0;
        if (!(words >> number) || (words >> extra)) {
            error = "unplug-at wants one transfer number";
            return false;
        }
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
        // The whole word must be a number that fits an int: "3x" stops before the x, "99999999999"
        // sets the range error, and "0" is below 1.
        if (ec != std::errc() || end != number.data() + number.size() || n < 1) {
            error = "unplug-at wants a transfer number of at least 1, not \"" + number + "\"";
            return false;
        }
        UnplugAtTransfer(n);
        return true;
    }
    error = word.empty() ? "empty command" : "unknown command \"" + word + "\"";
    return false;
}

// A request posted before the device left may still arrive here, so an empty slot is no error.
void UhidFront::OnOutput(int slot, const uint8_t* data, size_t length) {
    platform::HidDevice* device = slots_[slot].device;
    if (!device) return;
    size_t written = 0;
    // The kernel does not wait for an output report: a failure shows as the device leaving.
    device->WriteFile(data, length, written);
}

int UhidFront::OnGetFeature(int slot, uint8_t reportId, std::vector<uint8_t>& reply) {
    platform::HidDevice* device = slots_[slot].device;
    const size_t length = FeatureLength(slot, reportId);
    if (!device || length == 0) return EIO;
    // The reply has the length the descriptor declares, with the id in its first byte, which tells
    // the device which report is wanted. An undeclared id has length 0 and was refused above, so
    // writing to [0] is in range.
    reply.assign(length, 0);
    reply[0] = reportId;
    if (!device->GetFeature(reply.data(), reply.size())) return EIO;
    return 0;
}

int UhidFront::OnSetFeature(int slot, const uint8_t* data, size_t length) {
    platform::HidDevice* device = slots_[slot].device;
    if (!device || length == 0) return EIO;
    return device->SetFeature(data, length) ? 0 : EIO;
}

// The device is matched by address. Reports from one that no slot holds are dropped.
void UhidFront::OnInput(platform::HidDevice& device, uint8_t reportId, const uint8_t* data,
                        size_t size) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (slots_[slot].device != &device) continue;
        std::vector<uint8_t> report;
        report.reserve(size + 1);
        // The bus passes the id apart from the data, while the kernel expects it in front when the
        // descriptor numbers its reports: id 2 with 3 data bytes goes out as 4 bytes, and an
        // unnumbered report stays at 3.
        if (slots_[slot].numbered) report.push_back(reportId);
        report.insert(report.end(), data, data + size);
        sink_.Input(slot, report.data(), report.size());
        return;
    }
}

}  // namespace kt57::uhid
