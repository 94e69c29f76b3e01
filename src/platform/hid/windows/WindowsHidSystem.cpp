#include "platform/hid/windows/WindowsHidSystem.h"

#include <windows.h>

#include <setupapi.h>

#include <winternl.h>  // NTSTATUS, for the HID headers
// The HID headers declare no C linkage of their own.
extern "C" {
#include <hidsdi.h>  // first: hidpi.h needs its usage types

#include <hidpi.h>
}

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/hid/WholeReportTransfer.h"
#include "platform/os/windows/WideText.h"

namespace kt57::platform {

namespace {

// How long a write or a feature transfer may take before it is given up.
constexpr DWORD kTransferTimeoutMs = 1000;

std::string ErrorText(DWORD code) {
    return "error " + std::to_string(code);
}

// Owns one kernel handle. Both empty values are tested because CreateFileW reports failure as
// INVALID_HANDLE_VALUE and CreateEventW as null.
struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE h) : value(h) {}
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE && value != nullptr) CloseHandle(value);
    }
    // A copy would close the same handle a second time, so ownership stays with one object.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return value != INVALID_HANDLE_VALUE && value != nullptr; }
};

// Reads the value capabilities of one report type. The result is empty both when there are none
// and when the system refuses to give them.
std::vector<HidValueCap> ValueCapsOf(PHIDP_PREPARSED_DATA data, HIDP_REPORT_TYPE type,
                                     USHORT count) {
    std::vector<HidValueCap> out;
    if (count == 0) return out;
    std::vector<HIDP_VALUE_CAPS> caps(count);
    // Goes in as the room in caps and comes back as the number of entries filled, which is why the
    // loop runs to length and not to count.
    USHORT length = count;
    if (HidP_GetValueCaps(type, caps.data(), &length, data) != HIDP_STATUS_SUCCESS) return out;
    for (USHORT i = 0; i < length; ++i) {
        const HIDP_VALUE_CAPS& c = caps[i];
        HidValueCap cap;
        cap.reportId = c.ReportID;
        cap.usagePage = c.UsagePage;
        // A capability for a single usage becomes a range of one: usage 0x30 gives usageMin and
        // usageMax of 0x30.
        cap.usageMin = c.IsRange ? c.Range.UsageMin : c.NotRange.Usage;
        cap.usageMax = c.IsRange ? c.Range.UsageMax : c.NotRange.Usage;
        cap.bitSize = c.BitSize;
        cap.reportCount = c.ReportCount;
        out.push_back(cap);
    }
    return out;
}

// Sorting comes first because unique drops only neighbouring duplicates: 2, 1, 2 becomes 1, 2, 2
// and then 1, 2.
std::vector<uint8_t> ReportIdsOf(const std::vector<HidValueCap>& caps) {
    std::vector<uint8_t> ids;
    for (const auto& cap : caps) ids.push_back(cap.reportId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// What the system tells of one interface; false when it cannot be asked at all.
bool Describe(const std::wstring& path, HidInterfaceInfo& info) {
    // No access rights: enough for the attributes and capabilities, also of a keyboard or mouse
    // the system keeps to itself.
    Handle device(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    if (!device.Valid()) return false;
    HIDD_ATTRIBUTES attributes{};
    // The HID API requires the structure's size to be filled in before the call.
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(device.value, &attributes)) return false;
    info.attributes.vendorId = attributes.VendorID;
    info.attributes.productId = attributes.ProductID;
    info.attributes.versionNumber = attributes.VersionNumber;

    wchar_t product[127] = {};  // the USB limit of a string descriptor
    // The size is passed in bytes, not characters. A failed call leaves the product string empty
    // without rejecting the interface, and wcsnlen stops at 127 even if no terminator was written.
    if (HidD_GetProductString(device.value, product, sizeof product))
        info.productString.assign(reinterpret_cast<const char16_t*>(product),
                                  wcsnlen(product, 127));

    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(device.value, &preparsed)) return true;  // seen, no capabilities
    HIDP_CAPS caps{};
    // When the capabilities cannot be read, systemCollection stays unset, but the interface still
    // counts as described.
    if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
        HidTopLevelCollection collection;
        collection.caps.usagePage = caps.UsagePage;
        collection.caps.usage = caps.Usage;
        collection.caps.inputReportByteLength = caps.InputReportByteLength;
        collection.caps.outputReportByteLength = caps.OutputReportByteLength;
        collection.caps.featureReportByteLength = caps.FeatureReportByteLength;
        collection.inputValueCaps = ValueCapsOf(preparsed, HidP_Input, caps.NumberInputValueCaps);
        collection.outputValueCaps =
            ValueCapsOf(preparsed, HidP_Output, caps.NumberOutputValueCaps);
        collection.featureValueCaps =
            ValueCapsOf(preparsed, HidP_Feature, caps.NumberFeatureValueCaps);
        collection.inputReportIds = ReportIdsOf(collection.inputValueCaps);
        collection.outputReportIds = ReportIdsOf(collection.outputValueCaps);
        collection.featureReportIds = ReportIdsOf(collection.featureValueCaps);
        info.systemCollection = std::move(collection);
    }
    // Released only after the last ValueCapsOf call has used it; the collection holds copies and
    // no pointers into it.
    HidD_FreePreparsedData(preparsed);
    return true;
}

// Waits for an overlapped transfer; cancels it when it takes too long. Bytes moved, or -1.
int Finish(HANDLE device, OVERLAPPED& overlapped, BOOL started, DWORD timeoutMs) {
    // An overlapped call that returns FALSE with ERROR_IO_PENDING is under way, not failed. The
    // error code is the thread's last one, so no other system call may come between starting the
    // transfer and this check.
    if (!started && GetLastError() != ERROR_IO_PENDING) return -1;
    if (WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
        CancelIoEx(device, &overlapped);
    }
    DWORD moved = 0;
    // Waits (TRUE) even after a cancel, because the system may use the caller's OVERLAPPED until
    // the transfer has really ended. A cancelled transfer then yields -1, while one that completed
    // just before the cancel still yields its byte count.
    if (!GetOverlappedResult(device, &overlapped, &moved, TRUE)) return -1;
    return static_cast<int>(moved);
}

// The lengths of the interface's reports as its capabilities give them, report id included.
struct ReportLengths {
    size_t input = 0;
    size_t output = 0;
    size_t feature = 0;
};

class WindowsHidDevice : public HidSystemDevice {
  public:
    WindowsHidDevice(HANDLE device, ReportLengths lengths, HidSystem::ReportCallback onReport,
                     HidSystem::FailureCallback onFailure)
        : device_(device),
          inputLength_(lengths.input),
          outputLength_(lengths.output),
          featureLength_(lengths.feature),
          onReport_(std::move(onReport)),
          onFailure_(std::move(onFailure)),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          writeDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    // Must succeed before the device is handed out. It is apart from the constructor so that
    // missing event objects can be reported through error, and the thread starts only once all
    // members exist.
    bool Start(std::string& error) {
        if (!stop_.Valid() || !writeDone_.Valid()) {
            error = "no event objects (" + ErrorText(GetLastError()) + ")";
            return false;
        }
        // An interface without input reports gets no reader, so neither callback is ever called
        // for it.
        if (inputLength_ > 0) reader_ = std::thread([this] { Read(); });
        return true;
    }

    ~WindowsHidDevice() override {
        // The join has to finish before the members go, since Read uses the handles and callbacks.
        // The device must not be destroyed from inside one of its callbacks: the reader thread
        // would then be joining itself.
        SetEvent(stop_.value);
        if (reader_.joinable()) reader_.join();
    }

    // Every transfer carries a whole report of the interface's length for its kind (the system
    // refuses shorter buffers), zero-padded after the caller's bytes.
    int Write(const uint8_t* data, size_t length) override {
        return SendWholeReport(data, length, outputLength_, [this](uint8_t* whole, size_t size) {
            OVERLAPPED overlapped{};
            ResetEvent(writeDone_.value);
            overlapped.hEvent = writeDone_.value;
            const BOOL started =
                WriteFile(device_.value, whole, static_cast<DWORD>(size), nullptr, &overlapped);
            return Finish(device_.value, overlapped, started, kTransferTimeoutMs);
        });
    }
    int GetFeature(uint8_t* buffer, size_t length) override {
        return ReceiveWholeReport(
            buffer, length, featureLength_, [this](uint8_t* whole, size_t size) {
                if (!HidD_GetFeature(device_.value, whole, static_cast<ULONG>(size))) return -1;
                return static_cast<int>(size);
            });
    }
    int SetFeature(const uint8_t* buffer, size_t length) override {
        return SendWholeReport(buffer, length, featureLength_, [this](uint8_t* whole, size_t size) {
            if (!HidD_SetFeature(device_.value, whole, static_cast<ULONG>(size))) return -1;
            return static_cast<int>(size);
        });
    }

  private:
    // Keeps one read pending at a time and waits for either its completion or the stop event. A
    // stop ends the thread silently, while a read error leaves the loop and leads to onFailure_.
    void Read() {
        Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::vector<uint8_t> buffer(inputLength_);
        bool failed = !done.Valid();
        while (!failed) {
            OVERLAPPED overlapped{};
            ResetEvent(done.value);
            overlapped.hEvent = done.value;
            if (!ReadFile(device_.value, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                          &overlapped) &&
                GetLastError() != ERROR_IO_PENDING) {
                failed = true;
                break;
            }
            // When both are set the lower index wins, so a report that has already arrived is
            // still delivered before a stop is noticed.
            HANDLE events[2] = {done.value, stop_.value};
            const DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (which != WAIT_OBJECT_0) {
                // Asked to stop: no failure to report.
                CancelIoEx(device_.value, &overlapped);
                DWORD ignored = 0;
                // Waits for the cancelled read to end: buffer and overlapped live in this
                // function, and the system could still write to them after the return.
                GetOverlappedResult(device_.value, &overlapped, &ignored, TRUE);
                return;
            }
            DWORD got = 0;
            if (!GetOverlappedResult(device_.value, &overlapped, &got, FALSE)) {
                failed = true;
                break;
            }
            // Passes on a copy of just the bytes received, so 9 bytes in a 65-byte buffer give a
            // vector of 9. The next read starts only after the callback returns.
            if (got > 0) onReport_(std::vector<uint8_t>(buffer.begin(), buffer.begin() + got));
        }
        // The device went away (or never could be read).
        if (WaitForSingleObject(stop_.value, 0) != WAIT_OBJECT_0 && onFailure_) onFailure_();
    }

    Handle device_;
    size_t inputLength_;
    size_t outputLength_;
    size_t featureLength_;
    HidSystem::ReportCallback onReport_;
    HidSystem::FailureCallback onFailure_;
    Handle stop_;
    Handle writeDone_;
    // Not joinable when Start failed or there are no input reports; the destructor checks for
    // that.
    std::thread reader_;
};

}  // namespace

// Compares the prefix with ASCII letters folded by hand, so "\\?\HID#..." passes too. The bare
// prefix with no name after it is refused.
bool WindowsHidSystem::IsHidInterfacePath(const std::string& path) {
    const std::string prefix = "\\\\?\\hid#";
    if (path.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = path[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) return false;
    }
    // One name: nothing that climbs out of the device namespace.
    return path.find("..") == std::string::npos && path.find('/') == std::string::npos;
}

std::vector<HidInterfaceInfo> WindowsHidSystem::Enumerate() {
    std::vector<HidInterfaceInfo> interfaces;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return interfaces;
    // The list has no count to ask for: the index rises until the system reports no further entry.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &data)) break;
        DWORD required = 0;
        // Called without a buffer to learn the size needed; its failure is expected, and only
        // required matters.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        std::vector<uint8_t> storage(required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        // This is the size of the fixed structure, not of the whole buffer; SetupAPI rejects the
        // call with any other value.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr))
            continue;
        const std::wstring path = detail->DevicePath;
        HidInterfaceInfo info;
        info.path = Utf8FromWide(path);
        if (Describe(path, info)) interfaces.push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(set);
    // Bus order: by path, as the system's order may change between two looks.
    std::sort(interfaces.begin(), interfaces.end(),
              [](const HidInterfaceInfo& a, const HidInterfaceInfo& b) { return a.path < b.path; });
    return interfaces;
}

std::unique_ptr<HidSystemDevice> WindowsHidSystem::Open(const std::string& path,
                                                        ReportCallback onReport,
                                                        FailureCallback onFailure,
                                                        std::string& error) {
    if (!IsHidInterfacePath(path)) {
        error = "not a HID device interface";
        return nullptr;
    }
    const std::wstring wide = WideFromUtf8(path);
    HANDLE device =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        error = ErrorText(GetLastError());
        return nullptr;
    }
    ReportLengths lengths;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (HidD_GetPreparsedData(device, &preparsed)) {
        HIDP_CAPS caps{};
        if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
            lengths.input = caps.InputReportByteLength;
            lengths.output = caps.OutputReportByteLength;
            lengths.feature = caps.FeatureReportByteLength;
        }
        HidD_FreePreparsedData(preparsed);
    }
    auto opened = std::make_unique<WindowsHidDevice>(device, lengths, std::move(onReport),
                                                     std::move(onFailure));
    if (!opened->Start(error)) return nullptr;
    return opened;
}

}  // namespace kt57::platform
