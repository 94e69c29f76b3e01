/*
 * Lists hidraw nodes through hidapi or an injected enumerator, and opens a node twice: a hidapi
 * handle for writes and feature reports, and a separate read-only descriptor for input. A reader
 * thread waits on that descriptor and on an eventfd that tells it to stop. Reports and failure are
 * delivered by callbacks on the reader thread, so the receiver has to do any hand-over to another
 * thread itself. Closing a device ends the thread first and then releases the hidapi handle.
 */
#include "platform/hid/linux/LinuxHidSystem.h"

#include <fcntl.h>
#include <hidapi.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace kt57::platform {

namespace {

// hidraw's largest report.
constexpr size_t kMaxReportBytes = 4096;

// Converts text with one code point per wchar_t, as on Linux, to UTF-16; null gives an empty
// string. Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
// upper bits (0x3D) give 0xD83D and lower ten bits (0x200) give 0xDE00. Values beyond 0x10FFFF
// become U+FFFD.
std::u16string FromWide(const wchar_t* text) {
    std::u16string out;
    if (!text) return out;
    for (; *text; ++text) {
        const auto cp = static_cast<uint32_t>(*text);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            out.push_back(u'\uFFFD');
        }
    }
    return out;
}

class HidapiDevice : public HidSystemDevice {
  public:
    HidapiDevice(hid_device* device, std::unique_ptr<HidrawReader> reader)
        : device_(device), reader_(std::move(reader)) {}
    ~HidapiDevice() override {
        reader_.reset();  // no report callback after this
        hid_close(device_);
    }
    int Write(const uint8_t* data, size_t length) override {
        return hid_write(device_, data, length);
    }
    int GetFeature(uint8_t* buffer, size_t length) override {
        return hid_get_feature_report(device_, buffer, length);
    }
    int SetFeature(const uint8_t* buffer, size_t length) override {
        return hid_send_feature_report(device_, buffer, length);
    }

  private:
    hid_device* device_;
    std::unique_ptr<HidrawReader> reader_;
};

}  // namespace

LinuxHidSystem::LinuxHidSystem(std::string sysfsRoot, RawEnumerator enumerator)
    : sysfs_(std::move(sysfsRoot)), enumerator_(std::move(enumerator)) {
    // hid_init is idempotent. hid_exit is left to process exit: it would pull the library out
    // from under any other instance.
    if (!enumerator_) {
        hid_init();
        enumerator_ = &LinuxHidSystem::EnumerateWithHidapi;
    }
}

LinuxHidSystem::~LinuxHidSystem() = default;

std::vector<RawHidEntry> LinuxHidSystem::EnumerateWithHidapi() {
    std::vector<RawHidEntry> entries;
    // Zero for both vendor and product matches every device.
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* info = list; info; info = info->next) {
        if (!info->path) continue;
        RawHidEntry entry;
        entry.path = info->path;
        entry.attributes.vendorId = info->vendor_id;
        entry.attributes.productId = info->product_id;
        entry.attributes.versionNumber = info->release_number;
        entry.productString = FromWide(info->product_string);
        entry.usbInformation = info->bus_type == HID_API_BUS_USB;
        entries.push_back(std::move(entry));
    }
    // The entries hold their own copies of the path and strings, so the list can be released here.
    hid_free_enumeration(list);
    return entries;
}

std::vector<HidInterfaceInfo> LinuxHidSystem::Enumerate() {
    return CollectInterfaces(enumerator_(), sysfs_);
}

std::unique_ptr<HidSystemDevice> LinuxHidSystem::Open(const std::string& path,
                                                      ReportCallback onReport,
                                                      FailureCallback onFailure,
                                                      std::string& error) {
    // Only hidraw device nodes are opened, whatever path a caller hands in.
    const std::string node = SysfsHidraw::NodeName(path);
    // NodeName also accepts a bare name, so the full path is compared too: "hidraw3" yields a node
    // name but is refused here, while "/dev/hidraw3" passes.
    if (node.empty() || path != "/dev/" + node) {
        error = "not a hidraw device node";
        return nullptr;
    }
    // Cleared so that a leftover value from an earlier call is not reported when the library fails
    // without setting errno.
    errno = 0;
    hid_device* device = hid_open_path(path.c_str());
    if (!device) {
        error = errno ? std::strerror(errno) : "the HID library could not open it";
        return nullptr;
    }
    // From here on reports may arrive, even before Open has returned the device to its caller.
    auto reader = HidrawReader::Start(path, std::move(onReport), std::move(onFailure), error);
    if (!reader) {
        hid_close(device);
        return nullptr;
    }
    return std::make_unique<HidapiDevice>(device, std::move(reader));
}

struct HidrawReader::State {
    int fd = -1;
    int stopFd = -1;
    HidSystem::ReportCallback onReport;
    HidSystem::FailureCallback onFailure;
    std::thread thread;

    // Body of the reader thread. Neither callback may destroy the reader, because its destructor
    // joins this very thread.
    void Run() {
        std::vector<uint8_t> buffer(kMaxReportBytes);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Checked before the input, so a stop request wins over a report that is waiting at
            // the same moment.
            if (fds[1].revents) return;  // asked to stop: no failure to report
            // Input is tried before the error flags, so reports still queued when the node hangs
            // up are delivered first.
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n > 0) {
                    // The callback gets its own copy of just the n bytes read, which leaves the
                    // buffer free for the next report.
                    onReport(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                break;  // 0 or an error: the node is gone
            }
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        }
        // Reached by leaving the loop on a failed poll, a failed or empty read, or an error flag,
        // hence at most once.
        if (onFailure) onFailure();
    }
};

HidrawReader::HidrawReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<HidrawReader> HidrawReader::Start(const std::string& path,
                                                  HidSystem::ReportCallback onReport,
                                                  HidSystem::FailureCallback onFailure,
                                                  std::string& error) {
    auto state = std::make_unique<State>();
    state->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (state->fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    state->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->stopFd < 0) {
        // The message is built before close, which could overwrite errno.
        error = std::strerror(errno);
        ::close(state->fd);
        return nullptr;
    }
    state->onReport = std::move(onReport);
    state->onFailure = std::move(onFailure);
    // The state lives on the heap, so this pointer stays valid when ownership moves into the
    // reader below. The descriptors and callbacks must be in place before the thread starts, since
    // it uses them without a lock.
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->Run(); });
    return std::unique_ptr<HidrawReader>(new HidrawReader(std::move(state)));
}

HidrawReader::~HidrawReader() {
    const uint64_t one = 1;
    // eventfd writes of 8 bytes do not fail short; a failure would mean the fd is broken, and
    // then poll reports it (POLLNVAL/POLLERR) and the thread ends anyway.
    [[maybe_unused]] const ssize_t n = ::write(state_->stopFd, &one, sizeof one);
    // The descriptors are closed after the join: closed earlier, their numbers could be reused
    // while the thread still polls them.
    if (state_->thread.joinable()) state_->thread.join();
    ::close(state_->stopFd);
    ::close(state_->fd);
}

}  // namespace kt57::platform
