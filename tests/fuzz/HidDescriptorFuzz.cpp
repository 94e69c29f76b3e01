// HID report descriptors as the kernel hands them over, and the hexadecimal text form the tests
// and the emulator write them in.
#include "FuzzSupport.h"
#include "platform/hid/HidReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt57::platform;
    std::string error;
    if (const auto parsed = ParseHidReportDescriptor(data, size, &error)) {
        for (const auto& collection : parsed->collections) {
            for (HidReportType type :
                 {HidReportType::Input, HidReportType::Output, HidReportType::Feature}) {
                const auto& ids = collection.ReportIds(type);
                for (size_t i = 1; i < ids.size(); ++i)
                    kt57::fuzz::Require(ids[i - 1] < ids[i], "report ids ascend");
                for (const auto& cap : collection.ValueCaps(type))
                    kt57::fuzz::Require(cap.bitSize > 1, "value caps are wider than one bit");
            }
        }
    }
    (void)ParseHexBytes(kt57::fuzz::TextOf(data, size));
    return 0;
}
