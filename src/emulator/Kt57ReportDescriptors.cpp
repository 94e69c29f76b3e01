/*
 * Builds the HID report descriptors of the mouse's two interfaces as byte lists. Each function
 * drives a writer that appends one item per call, so the order of calls is the order in which a
 * host parses them. Usage page, logical range, report size, count and id hold until they are set
 * again, while a usage is used up by the next main item or collection. Moving a call can therefore
 * change the meaning of items far below it.
 */
#include "emulator/Kt57ReportDescriptors.h"

#include <initializer_list>

namespace kt57 {

namespace {

// A tiny writer for short items: tag byte (tag | type | size code) and 0, 1 or 2 data bytes.
class DescriptorWriter {
  public:
    // The prefix carries tag and type with its two low bits clear for the size code. Data follows
    // low byte first, so UsagePage(0xFF19) gives 06 19 FF.
    void Item(uint8_t prefix, uint32_t value, int size) {
        // Size code 3 stands for four data bytes in HID, so a size of 3 must not be passed.
        const uint8_t sizeCode = size == 0 ? 0 : size == 1 ? 1 : size == 2 ? 2 : 3;
        bytes_.push_back(static_cast<uint8_t>(prefix | sizeCode));
        for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    // Picks the shortest unsigned encoding (1 or 2 bytes) of value.
    void Unsigned(uint8_t prefix, uint32_t value) { Item(prefix, value, value <= 0xFF ? 1 : 2); }

    void UsagePage(uint16_t page) { Unsigned(0x04, page); }
    void Usage(uint16_t usage) { Unsigned(0x08, usage); }
    void UsageMin(uint16_t usage) { Unsigned(0x18, usage); }
    void UsageMax(uint16_t usage) { Unsigned(0x28, usage); }
    void LogicalMin(int8_t v) { Item(0x14, static_cast<uint8_t>(v), 1); }
    // A host reads this value as signed, so 255 in one byte would mean -1. It is sent in two
    // bytes, as 26 FF 00.
    void LogicalMax(int16_t v) {
        if (v >= -128 && v <= 127)
            Item(0x24, static_cast<uint8_t>(v), 1);
        else
            Item(0x24, static_cast<uint16_t>(v), 2);
    }
    void ReportSize(uint8_t bits) { Item(0x74, bits, 1); }
    void ReportCount(uint16_t count) { Unsigned(0x94, count); }
    void ReportId(uint8_t id) { Item(0x84, id, 1); }
    void Collection(uint8_t kind) { Item(0xA0, kind, 1); }
    void EndCollection() { Item(0xC0, 0, 0); }
    void Input(uint8_t flags) { Item(0x80, flags, 1); }
    void Output(uint8_t flags) { Item(0x90, flags, 1); }
    void Feature(uint8_t flags) { Item(0xB0, flags, 1); }

    // Moves the bytes out, so it is to be called once, after the last item.
    std::vector<uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

// Flag bits of a main item: bit 0 is constant, bit 1 variable, bit 2 relative.
constexpr uint8_t kDataVarAbs = 0x02;
constexpr uint8_t kConstant = 0x01;
constexpr uint8_t kDataVarRel = 0x06;

}  // namespace

std::vector<uint8_t> Kt57VendorReportDescriptor() {
    using namespace kt57_reports;
    DescriptorWriter w;
    w.UsagePage(0xFF19);
    w.Usage(0xFF19);
    w.Collection(0x01);  // application
    // Range and size are set once and apply to every report of this interface, making each field
    // one byte from 0 to 255.
    w.LogicalMin(0);
    w.LogicalMax(255);
    w.ReportSize(8);

    w.ReportId(kCommand);
    // The count leaves out the report id; with it the report is 64 bytes long. The single usage
    // that follows covers all 63 fields.
    w.ReportCount(kCommandSize);
    w.Usage(0x01);
    w.Input(kDataVarAbs);
    w.ReportCount(kCommandSize);
    w.Usage(0x02);
    // Input and output reports are numbered separately, so both can use the id set above.
    w.Output(kDataVarAbs);

    struct FeatureReport {
        uint8_t id;
        uint16_t size;
        uint16_t usage;
    };
    const FeatureReport features[] = {
        {kLedColours, kLedColoursSize, 0x13},   {kPreview, kPreviewSize, 0x20},
        {kAcknowledge, kAcknowledgeSize, 0x40}, {kSelectRead, kSelectReadSize, 0x41},
        {kMemoryLarge, kMemoryLargeSize, 0x42}, {kMemorySmall, kMemorySmallSize, 0x43},
        {kDownload, kDownloadSize, 0x05},       {kUnlock, kUnlockSize, 0x06},
    };
    for (const FeatureReport& f : features) {
        // The id must come before the main item, or the field would be added to the previous
        // report.
        w.ReportId(f.id);
        // Counts above 255 take the two-byte form: 516 becomes 96 04 02.
        w.ReportCount(f.size);
        w.Usage(f.usage);
        w.Feature(kDataVarAbs);
    }
    w.EndCollection();
    return w.Take();
}

// No report id is set, so a pointer report is four bytes with nothing in front: one for the
// buttons, then X, Y and wheel.
std::vector<uint8_t> Kt57PointerReportDescriptor() {
    DescriptorWriter w;
    w.UsagePage(0x01);   // generic desktop
    w.Usage(0x02);       // mouse
    w.Collection(0x01);  // application
    w.Usage(0x01);       // pointer
    w.Collection(0x00);  // physical
    w.UsagePage(0x09);   // buttons 1 … 5
    w.UsageMin(1);
    w.UsageMax(5);
    w.LogicalMin(0);
    w.LogicalMax(1);
    w.ReportSize(1);
    w.ReportCount(5);
    w.Input(kDataVarAbs);
    // Three constant bits fill up the button byte, so that X starts on a byte boundary.
    w.ReportSize(3);
    w.ReportCount(1);
    w.Input(kConstant);
    // The button page is still in force here, and under it 0x30 would mean button 48 instead of X.
    w.UsagePage(0x01);
    w.Usage(0x30);  // X
    w.Usage(0x31);  // Y
    w.Usage(0x38);  // wheel
    w.LogicalMin(-127);
    w.LogicalMax(127);
    w.ReportSize(8);
    w.ReportCount(3);
    w.Input(kDataVarRel);
    w.EndCollection();
    w.EndCollection();
    return w.Take();
}

}  // namespace kt57
