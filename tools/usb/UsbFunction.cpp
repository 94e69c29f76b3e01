/*
 * Builds the descriptor bytes that present two HID interfaces to FunctionFS and works out the
 * reply to each control request. The descriptor sets and the answers to GET_DESCRIPTOR draw on the
 * same report descriptors, so the lengths announced at enumeration agree with what the host
 * fetches later. AnswerSetup does no transfer itself: it takes a request with its data stage
 * already read and returns a stall or the bytes to send. Feature and output reports pass through
 * it to the front.
 */
#include "UsbFunction.h"

#include <algorithm>

#include "emulator/Kt57ReportDescriptors.h"

namespace kt57::usb {

namespace {

// Requests of the HID class (bRequest) and the standard GET_DESCRIPTOR.
constexpr uint8_t kGetReport = 0x01;
constexpr uint8_t kGetIdle = 0x02;
constexpr uint8_t kGetProtocol = 0x03;
constexpr uint8_t kSetReport = 0x09;
constexpr uint8_t kSetIdle = 0x0A;
constexpr uint8_t kSetProtocol = 0x0B;
constexpr uint8_t kGetDescriptor = 0x06;
// bmRequestType: direction, type, recipient.
constexpr uint8_t kStandardInterfaceIn = 0x81;
constexpr uint8_t kClassInterfaceIn = 0xA1;
constexpr uint8_t kClassInterfaceOut = 0x21;
// Descriptor and report types.
constexpr uint8_t kHidDescriptorType = 0x21;
constexpr uint8_t kReportDescriptorType = 0x22;
constexpr uint8_t kOutputReport = 2;
constexpr uint8_t kFeatureReport = 3;

// USB descriptors and the FunctionFS head are little-endian; shifting keeps the bytes right on any
// processor, so 0x0111 becomes 11 01.
void Le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Both tables are built on first use and then kept, so the reference stays valid. A number other
// than the vendor interface's gets the pointer table; AnswerSetup rejects numbers above 1
// beforehand.
const std::vector<uint8_t>& ReportDescriptor(uint8_t interface) {
    static const std::vector<uint8_t> kPointer = Kt57PointerReportDescriptor();
    static const std::vector<uint8_t> kVendor = Kt57VendorReportDescriptor();
    return interface == kVendorInterface ? kVendor : kPointer;
}

void Interface(std::vector<uint8_t>& out, uint8_t number, uint8_t endpoints, uint8_t subclass,
               uint8_t protocol) {
    out.insert(out.end(), {9, 0x04, number, 0, endpoints, 0x03, subclass, protocol, 0});
}
void Endpoint(std::vector<uint8_t>& out, uint8_t address, uint16_t packet, uint8_t interval) {
    out.insert(out.end(), {7, 0x05, address, 0x03});  // interrupt
    Le16(out, packet);
    out.push_back(interval);
}

// One speed's set. interval is in frames (full speed) or as 2^(n-1)
// microframes (high speed).
std::vector<uint8_t> DescriptorSet(uint8_t interval) {
    std::vector<uint8_t> out;
    // The order matters: the HID descriptor stands between its interface and the endpoints, and
    // the endpoints' order decides which epN file each one gets. One set is 9+9+7 bytes for the
    // pointer and 9+9+7+7 for the vendor interface, 57 in all.
    Interface(out, kPointerInterface, 1, 1, 2);  // boot interface, mouse
    const auto pointerHid = HidClassDescriptor(ReportDescriptor(kPointerInterface).size());
    out.insert(out.end(), pointerHid.begin(), pointerHid.end());
    Endpoint(out, 0x80 | kPointerInEndpoint, 8, interval);
    Interface(out, kVendorInterface, 2, 0, 0);
    const auto vendorHid = HidClassDescriptor(ReportDescriptor(kVendorInterface).size());
    out.insert(out.end(), vendorHid.begin(), vendorHid.end());
    Endpoint(out, 0x80 | kVendorInEndpoint, kVendorPacketSize, interval);
    Endpoint(out, kVendorOutEndpoint, kVendorPacketSize, interval);
    return out;
}
// How many descriptors a set holds, by their lengths.
uint32_t DescriptorCount(const std::vector<uint8_t>& set) {
    uint32_t count = 0;
    // Each descriptor begins with its own length, which leads to the next; a zero would never
    // advance, so it ends the count. The 57-byte set gives 7.
    for (size_t at = 0; at < set.size() && set[at] != 0; at += set[at]) ++count;
    return count;
}

int SlotOf(uint8_t interface) {
    return interface == kVendorInterface ? uhid::UhidFront::kVendorSlot
                                         : uhid::UhidFront::kPointerSlot;
}

SetupAnswer Stall() {
    return SetupAnswer{true, {}};
}
SetupAnswer Data(std::vector<uint8_t> bytes, uint16_t length) {
    // The host may ask for less than there is: a 9-byte descriptor requested with length 4 is cut
    // to 4. A shorter reply is not padded.
    if (bytes.size() > length) bytes.resize(length);
    return SetupAnswer{false, std::move(bytes)};
}

}  // namespace

std::vector<uint8_t> HidClassDescriptor(size_t reportDescriptorLength) {
    std::vector<uint8_t> out{9, kHidDescriptorType};
    Le16(out, 0x0111);  // HID 1.11
    out.push_back(0);   // no country
    out.push_back(1);   // one class descriptor: the report descriptor
    out.push_back(kReportDescriptorType);
    Le16(out, static_cast<uint16_t>(reportDescriptorLength));
    return out;
}

std::vector<uint8_t> FunctionDescriptors() {
    // At high speed 4 means 2^3 = 8 microframes of 125 microseconds, the same millisecond as 1
    // frame at full speed.
    const std::vector<uint8_t> fullSpeed = DescriptorSet(1);
    const std::vector<uint8_t> highSpeed = DescriptorSet(4);
    std::vector<uint8_t> out;
    Le32(out, 3);  // FUNCTIONFS_DESCRIPTORS_MAGIC_V2
    // The length counts this head too, five words of 4 bytes: 20 + 57 + 57 = 134.
    Le32(out, static_cast<uint32_t>(20 + fullSpeed.size() + highSpeed.size()));
    Le32(out, 1 | 2);  // FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC
    Le32(out, DescriptorCount(fullSpeed));
    Le32(out, DescriptorCount(highSpeed));
    out.insert(out.end(), fullSpeed.begin(), fullSpeed.end());
    out.insert(out.end(), highSpeed.begin(), highSpeed.end());
    return out;
}

std::vector<uint8_t> FunctionStrings() {
    std::vector<uint8_t> out;
    Le32(out, 2);  // FUNCTIONFS_STRINGS_MAGIC
    Le32(out, 16);
    Le32(out, 0);  // strings
    Le32(out, 0);  // languages
    return out;
}

bool HasOutData(const SetupRequest& request) {
    return (request.requestType & 0x80) == 0 && request.length > 0;
}

SetupAnswer AnswerSetup(uhid::UhidFront& front, const SetupRequest& r,
                        const std::vector<uint8_t>& out) {
    const uint8_t interface = static_cast<uint8_t>(r.index);
    // Recipient 1 is an interface. The whole 16-bit index is compared, so 0x0100 is refused
    // although its low byte would name interface 0.
    if ((r.requestType & 0x1F) != 0x01 || r.index > kVendorInterface) return Stall();
    const int slot = SlotOf(interface);
    // For GET_REPORT of feature report 4 the value is 0x0304: type 3 in the high byte, report
    // number 4 in the low one.
    const uint8_t high = static_cast<uint8_t>(r.value >> 8);
    const uint8_t low = static_cast<uint8_t>(r.value);

    if (r.requestType == kStandardInterfaceIn && r.request == kGetDescriptor) {
        if (high == kReportDescriptorType && low == 0)
            return Data(ReportDescriptor(interface), r.length);
        if (high == kHidDescriptorType && low == 0)
            return Data(HidClassDescriptor(ReportDescriptor(interface).size()), r.length);
        return Stall();
    }
    if (r.requestType == kClassInterfaceIn) {
        switch (r.request) {
            case kGetReport: {
                if (high != kFeatureReport) return Stall();
                std::vector<uint8_t> reply;
                if (front.OnGetFeature(slot, low, reply) != 0) return Stall();
                return Data(std::move(reply), r.length);
            }
            case kGetIdle:
                // Idle rate 0 means a report is sent only on a change. SET_IDLE and SET_PROTOCOL
                // below store nothing, so both getters give fixed answers.
                return Data({0}, r.length);
            case kGetProtocol:
                return Data({1}, r.length);  // report protocol
            default:
                return Stall();
        }
    }
    if (r.requestType == kClassInterfaceOut) {
        switch (r.request) {
            case kSetReport: {
                // The data stage is over when the request is answered: the host sees the
                // transfer done, and a report the mouse refuses is dropped, as by its firmware.
                if (out.empty() || out.size() != r.length) return Stall();
                if (high == kFeatureReport) {
                    front.OnSetFeature(slot, out.data(), out.size());
                    return {};
                }
                if (high == kOutputReport) {
                    front.OnOutput(slot, out.data(), out.size());
                    return {};
                }
                return Stall();
            }
            case kSetIdle:
            case kSetProtocol:
                return r.length == 0 ? SetupAnswer{} : Stall();
            default:
                return Stall();
        }
    }
    return Stall();
}

}  // namespace kt57::usb
