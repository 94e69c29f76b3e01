/*
 * Gives devices their shared behaviour: transfers over HID, profile and page selection, and
 * neutral answers for operations a device type does not provide. Each transfer checks that it is
 * allowed, waits until the line has been quiet for kTransferGapMs, then stamps the time for the
 * next one. Waiting runs the event loop, so an unplug or a reply can be handled in the middle of a
 * call. The connection count is therefore copied at the start and compared after each wait, and a
 * changed count makes the transfer fail.
 */
#include "device/TClassDevice.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "device/BuiltInFirmwareImage.h"
#include "device/FirmwareFileName.h"
#include "device/HostServices.h"
#include "support/Utf16Field.h"

namespace kt57 {

namespace {

// Feature payloads up to this size use a buffer on the stack; longer ones are allocated.
constexpr size_t kStackFeaturePayload = 1024;
constexpr size_t kCommandFrameSize = 256;

// A feature buffer of payload + report id bytes, on the stack when small.
class FeatureBuffer {
  public:
    // The stack array holds a payload of 1024 plus the report id: a total of 1025 stays there,
    // 1026 goes to the heap. Both are zeroed, so no leftover bytes are sent.
    explicit FeatureBuffer(size_t total) : size_(total) {
        if (total > stack_.size())
            heap_.assign(total, 0);
        else
            std::fill_n(stack_.begin(), total, uint8_t{0});
    }
    // heap_ is non-empty exactly when the total was too large for the stack array, so it tells
    // which storage is in use.
    uint8_t* data() { return heap_.empty() ? stack_.data() : heap_.data(); }
    size_t size() const { return size_; }

  private:
    std::array<uint8_t, kStackFeaturePayload + 1> stack_;
    std::vector<uint8_t> heap_;
    size_t size_;
};

// Folds only A to Z, so accented letters must match exactly. b must end in a zero: the test inside
// the loop stops before reading past it, and the last one rejects a longer b, as with "abc"
// against "abcd".
bool EqualsIgnoringCase(const std::u16string& a, const char16_t* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == 0) return false;
        auto lower = [](char16_t c) -> char16_t {
            return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return b[i] == 0;
}

}  // namespace

TClassDevice::TClassDevice(platform::EventLoop& loop, HostServices& host,
                           DeviceDescriptor descriptor, int32_t vendor, int32_t product)
    : vendorId(vendor),
      productId(product),
      descriptor_(std::move(descriptor)),
      loop_(loop),
      host_(host) {
    // Counts creation as activity, so the first transfer also keeps the gap.
    StampActivity();
}

TClassDevice::~TClassDevice() {
    FreePageSkins();
    firmwareLines.clear();
}

// ---- firmware-update state ------------------------------------------------------------------

void TClassDevice::SetAttachedFirmware(int32_t version) {
    firmwareVersion = version;
    // Both limits are inclusive. The result gates every transfer through TransfersAllowed, so this
    // must run before commands can be sent.
    firmwareSupported = version >= descriptor_.lowestSupportedFirmware &&
                        version <= descriptor_.highestSupportedFirmware;
}

void TClassDevice::ClearUpdateState() {
    updateAvailable = false;
    builtInFirmwareSuppressed = false;
    updateDeselected = true;
    firmwareLines.clear();
}

// ---- state tests -----------------------------------------------------------------------------

bool TClassDevice::IsUsable() const {
    // The null test has to come first, since the other two go through the pointer.
    return hidDevice != nullptr && hidDevice->IsPluggedIn() && hidDevice->IsCheckedOut();
}

bool TClassDevice::IsVirtual() const {
    return virtualDevice || vendorId < 0 || productId < 0;
}

bool TClassDevice::IsListed(bool initialisedVariant) const {
    const bool updating = host_.IsFirmwareUpdateRunning();
    // The device being updated stays listed even while it is unplugged or not checked out. For the
    // others, a running update only lifts the demand that they be initialised.
    if (updating && host_.DeviceUnderUpdate() == this) return true;
    if (!IsUsable() && !IsVirtual()) return false;
    return !initialisedVariant || initialised || updating;
}

bool TClassDevice::TransfersAllowed() const {
    if (!firmwareSupported || !IsUsable()) return false;
    // Blocks just the device whose firmware is being downloaded; other devices keep communicating.
    return !(host_.IsDownloadPhase() && host_.DeviceUnderUpdate() == this);
}

// ---- command channel -------------------------------------------------------------------------

void TClassDevice::StampActivity() {
    lastActivityTick = loop_.TickCount();
}

// Each pass recomputes the remaining time, because WaitForMessages can return early when a message
// arrives. Termination cuts the wait short but does not by itself make the result false; only a
// changed connection or an unusable device does.
bool TClassDevice::WaitIdle() {
    for (;;) {
        if (loop_.IsTerminating() || !IsUsable() || connectionSnapshot != connectionCount) break;
        const uint32_t gap = static_cast<uint32_t>(loop_.TickCount() - lastActivityTick);
        if (gap >= kTransferGapMs) break;
        loop_.WaitForMessages(kTransferGapMs - gap);
    }
    return connectionSnapshot == connectionCount && IsUsable();
}

// Sends one frame and waits up to kReplyTimeoutMs for lastReplyCode to become the same code. True
// means the reply came on the same connection; refusal, a failed write, a timeout and a reconnect
// all give false.
bool TClassDevice::SendCommand(uint8_t code, uint16_t parameter, const uint8_t* data,
                               size_t length) {
    busy = true;
    connectionSnapshot = connectionCount;
    bool result = false;
    // Every exit goes through here, otherwise busy would stay set after a failure.
    const auto finish = [this](bool r) {
        busy = false;
        connectionSnapshot = connectionCount;
        return r;
    };
    if (hidDevice == nullptr || length > kMaxCommandData || !TransfersAllowed())
        return finish(false);
    // The frame is cut to the device's output report length; a command whose data would not
    // fit is refused rather than sent truncated. A device that claims an output report longer
    // than the frame is refused too.
    const size_t reportLength = hidDevice->Caps().outputReportByteLength;
    // The header shares the report with the data: a 64-byte report has room for 64 -
    // kCommandFrameData data bytes. The unused rest of the frame goes out as zeros.
    if (reportLength == 0 || reportLength > kCommandFrameSize ||
        kCommandFrameData + length > reportLength)
        return finish(false);

    std::array<uint8_t, kCommandFrameSize> frame{};
    frame[kCommandFrameReportId] = CommandReportId();
    frame[kCommandFrameCode] = code;
    // Low byte first: parameter 0x1234 becomes 34 12.
    frame[kCommandFrameParameter] = static_cast<uint8_t>(parameter & 0xFF);
    frame[kCommandFrameParameter + 1] = static_cast<uint8_t>(parameter >> 8);
    frame[kCommandFrameLength] = static_cast<uint8_t>(length);
    if (data != nullptr && length > 0) std::memcpy(frame.data() + kCommandFrameData, data, length);

    // -1 equals no 8-bit code, so the value left by an earlier command with the same code cannot
    // end the wait below.
    lastReplyCode = -1;
    if (!WaitIdle()) {
        StampActivity();
        return finish(false);
    }
    size_t written = 0;
    const bool wrote = hidDevice->WriteFile(frame.data(), reportLength, written);
    // A short write counts as failure, since the device would have received an incomplete report.
    if (!wrote || written != hidDevice->Caps().outputReportByteLength) {
        StampActivity();
        return finish(false);
    }
    StampActivity();
    const uint32_t start = loop_.TickCount();
    for (;;) {
        if (loop_.IsTerminating() || connectionSnapshot != connectionCount || !IsUsable() ||
            lastReplyCode == code)
            break;
        // Unsigned subtraction survives the tick counter wrapping: start 0xFFFFFFF0 and now 0x10
        // give 32 ms.
        const uint32_t waited = static_cast<uint32_t>(loop_.TickCount() - start);
        if (waited >= kReplyTimeoutMs) break;
        loop_.WaitForMessages(kReplyTimeoutMs - waited);
    }
    // The connection is compared again so that a matching code seen after a reconnect is not taken
    // as success.
    result = connectionSnapshot == connectionCount && lastReplyCode == code;
    return finish(result);
}

// Reads length bytes plus the leading report id, which must come back unchanged. The destination
// gets the payload without the id and is written only on success; null just tests whether the
// report can be read.
bool TClassDevice::GetFeatureReport(uint8_t reportId, uint8_t* destination, uint16_t length) {
    connectionSnapshot = connectionCount;
    if (length == 0 || !TransfersAllowed()) return false;
    FeatureBuffer buffer(size_t{length} + 1);
    buffer.data()[0] = reportId;
    bool ok = false;
    if (WaitIdle()) {
        ok = hidDevice->GetFeature(buffer.data(), buffer.size()) && buffer.data()[0] == reportId;
        if (ok && destination != nullptr) std::memcpy(destination, buffer.data() + 1, length);
    }
    StampActivity();
    connectionSnapshot = connectionCount;
    return ok;
}

bool TClassDevice::SetFeatureReport(uint8_t reportId, const uint8_t* source, uint16_t length) {
    connectionSnapshot = connectionCount;
    if (length == 0 || source == nullptr || !TransfersAllowed()) return false;
    FeatureBuffer buffer(size_t{length} + 1);
    buffer.data()[0] = reportId;
    // Copied before WaitIdle, so handlers that run during the wait cannot alter what is sent.
    std::memcpy(buffer.data() + 1, source, length);
    bool ok = false;
    if (WaitIdle()) ok = hidDevice->SetFeature(buffer.data(), buffer.size());
    StampActivity();
    connectionSnapshot = connectionCount;
    return ok;
}

// A tick report id of 0 means the device has no such report. The tick goes out low byte first:
// 0x01020304 becomes 04 03 02 01.
bool TClassDevice::SendTickFeature() {
    const uint8_t id = TickReportId();
    if (id == 0) return false;
    const uint32_t tick = loop_.TickCount();
    const uint8_t payload[4] = {static_cast<uint8_t>(tick), static_cast<uint8_t>(tick >> 8),
                                static_cast<uint8_t>(tick >> 16), static_cast<uint8_t>(tick >> 24)};
    return SetFeatureReport(id, payload, sizeof payload);
}

// ---- profile and page selection --------------------------------------------------------------

int TClassDevice::SelectProfile(int index) {
    const int validated = ValidateProfileIndex(index);
    if (validated >= 0 && validated < kProfileCount) {
        // Set before the hook runs, so ProfileSelected already sees the new profile. An index
        // outside the range changes nothing but is still returned.
        shownProfile = validated;
        ProfileSelected(validated);
    }
    return validated;
}

void TClassDevice::SelectPage(int index) {
    const int validated = ValidatePageIndex(index);
    if (validated < 0) return;
    // Remembered even when the page has no skin yet; currentPage moves only once a skin was really
    // shown.
    requestedPage = validated;
    if (validated < kPageSkinCount && pageSkins[static_cast<size_t>(validated)]) {
        pageSkins[static_cast<size_t>(validated)]->Show();
        currentPage = validated;
        PageShown(validated);
    }
}

void TClassDevice::FreePageSkins() {
    for (auto& skin : pageSkins) skin.reset();
}

void TClassDevice::RefreshPageSkins() {
    for (auto& skin : pageSkins)
        if (skin) skin->ResetPointerState();
}

std::optional<PageTableEntry> TClassDevice::PageEntry(int index) const {
    const PageTableEntry* table = nullptr;
    const int count = PageTable(&table);
    if (table == nullptr || index < 0 || index >= count) return std::nullopt;
    return table[index];
}

// ---- base behaviour of the virtual operations ------------------------------------------------

bool TClassDevice::ParseInputReport(uint8_t, const uint8_t*, size_t) {
    return false;
}

int TClassDevice::ResetFirmwareInformation() {
    builtInFirmwareVersion = -1;
    firmwareFileName.clear();
    builtInFirmwareData = nullptr;
    builtInFirmwareEnd = 0;
    return 0;
}

// Returns 0 in each case, so builtInFirmwareVersion tells the outcome: -1 means no usable image.
// The data is not copied and must outlive its use here.
int TClassDevice::ResetBuiltInFirmwareInformation(const BuiltInFirmware* image) {
    if (image == nullptr || image->data == nullptr) return TClassDevice::ResetFirmwareInformation();
    const std::string name(image->fileName);
    int version = -1, sum = -1;
    if (ParseFirmwareFileName(name, version, sum) && version >= LowestSupportedFirmware() &&
        version <= HighestSupportedFirmware()) {
        firmwareFileName = name;
        builtInFirmwareVersion = version;
        builtInFirmwareData = image->data;
        builtInFirmwareEnd = static_cast<uint32_t>(image->size);
        return 0;
    }
    // The qualified call runs the base reset even if a derived class overrides it, and clears
    // values from an earlier image before the error is shown.
    TClassDevice::ResetFirmwareInformation();
    Host().ShowPlainMessage(Utf16ToUtf8(DisplayName()) + ", \"" + name + "\" define Error!");
    return 0;
}

bool TClassDevice::ParseFirmwareFileName(const std::string& fileName, int& version,
                                         int& size) const {
    if (descriptor_.firmwareNamePrefix.empty()) {
        version = size = -1;
        return false;
    }
    // The namespace is needed because this member hides the free function of the same name.
    return kt57::ParseFirmwareFileName(descriptor_.firmwareNamePrefix, fileName, version, size);
}

bool TClassDevice::MatchHidDevice(platform::HidDevice&) {
    return false;
}

void TClassDevice::ReloadSettings(bool) {
    if (IsVirtual() || IsUsable()) SelectProfile(activeProfile);
}

void TClassDevice::ApplySelectedProfile(bool fromUser) {
    // Showing a profile is not applying it: appliedProfile follows shownProfile only when the user
    // asked for it.
    if (fromUser) appliedProfile = shownProfile;
}

bool TClassDevice::ProfileFile(bool, int, const std::string&) {
    return false;
}

AssignmentEntry* TClassDevice::GetAssignmentEntry(int, int) {
    return nullptr;
}

char16_t* TClassDevice::LaunchPathOfEntry(int, uint8_t*, int) {
    return nullptr;
}

char16_t* TClassDevice::TextOfEntry(int, uint8_t*, int) {
    return nullptr;
}

ProfileRecord* TClassDevice::GetProfileRecord(int, char16_t** programPath) {
    // Cleared so that the caller is not left with an old path when there is no record.
    if (programPath != nullptr) *programPath = nullptr;
    return nullptr;
}

int TClassDevice::ProgramProfile(int profile, const std::u16string& programPath) {
    // Must precede the array access below, which has no range check of its own.
    if (profile < 0 || profile >= kProfileCount) return -1;
    // An empty slot belongs to no program (otherwise every window without a known path would
    // select the profile).
    if (profilePrograms[static_cast<size_t>(profile)][0] == 0) return -1;
    return EqualsIgnoringCase(programPath, profilePrograms[static_cast<size_t>(profile)].data())
               ? appliedProfile
               : -1;
}

int TClassDevice::CreatePageSkins(const std::string&, SkinView*, PageSkinFactory*) {
    // The base builds no skins and ignores the factory; it only drops the old ones and returns to
    // page 0.
    FreePageSkins();
    currentPage = 0;
    return 1;
}

void TClassDevice::SetPageFont(const std::u16string& fontName, int charset) {
    for (auto& skin : pageSkins)
        if (skin) skin->SetFont(fontName, charset);
}

}  // namespace kt57
