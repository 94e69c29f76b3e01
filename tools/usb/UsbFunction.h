#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "UhidFront.h"

namespace kt57::usb {

// The KT57's USB function as the host enumerates it: interface 0 is the boot-protocol pointer
// interface (one interrupt IN endpoint), interface 1 the vendor configuration interface (an
// interrupt IN endpoint for report 4 and an interrupt OUT endpoint for the commands). Both carry
// a HID class descriptor naming their report descriptor.
inline constexpr uint8_t kPointerInterface = 0;
inline constexpr uint8_t kVendorInterface = 1;
// Endpoint files of the function, in the order the descriptors name the endpoints.
inline constexpr int kPointerInEndpoint = 1;  // 0x81, 8 bytes
inline constexpr int kVendorInEndpoint = 2;   // 0x82, 64 bytes
inline constexpr int kVendorOutEndpoint = 3;  // 0x03, 64 bytes
inline constexpr size_t kVendorPacketSize = 64;

// The 9-byte HID class descriptor (0x21) of an interface whose report descriptor has the
// given length.
std::vector<uint8_t> HidClassDescriptor(size_t reportDescriptorLength);

// What is written to the function's ep0 before the gadget is bound: the descriptor head and the
// full- and high-speed descriptor sets (interrupt endpoints poll every millisecond at both
// speeds).
std::vector<uint8_t> FunctionDescriptors();
// The string table written after the descriptors: none (the device strings are the gadget's).
std::vector<uint8_t> FunctionStrings();

// A control request on ep0 as the host sent it (interface number in index for requests to an
// interface).
struct SetupRequest {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// How ep0 answers: a stall, or the data stage (IN: at most length bytes) / an acknowledgement.
struct SetupAnswer {
    bool stall = false;
    std::vector<uint8_t> data;
};

// True for a request with an OUT data stage that must be read before it can be answered.
bool HasOutData(const SetupRequest& request);

// Answers a HID class or interface request from the emulated mouse behind front: the report
// descriptors and HID descriptors, GET_REPORT and SET_REPORT of feature reports, SET_REPORT of
// output reports (the host's fallback when it does not use the OUT endpoint), SET_IDLE and
// SET_PROTOCOL, GET_IDLE and GET_PROTOCOL. out holds the data stage of an OUT request. Every
// other request, a request to another interface and a report the mouse refuses to give, stall.
SetupAnswer AnswerSetup(uhid::UhidFront& front, const SetupRequest& request,
                        const std::vector<uint8_t>& out);

}  // namespace kt57::usb
