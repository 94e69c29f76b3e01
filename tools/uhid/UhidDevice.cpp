/*
 * Makes HID devices appear in the kernel through uhid files and carries their traffic both ways.
 * Create, Input and Destroy write events straight to the slot's file, while a reader thread per
 * slot blocks on the same file and posts what it reads to the event loop. Handle then runs on the
 * loop's thread, asks the front for an answer and writes the reply back. The front and created_
 * are therefore used from that thread, and the readers touch only the files, the loop and the
 * alive_ token. Shutdown wakes and joins the readers before any file is closed.
 */
#include "UhidDevice.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/hid/linux/SysfsHidraw.h"

namespace kt57::uhid {

// On any failure the half-built sink is destroyed on return, and its destructor closes what was
// opened; files not reached still hold -1 and are skipped.
std::unique_ptr<UhidKernelSink> UhidKernelSink::Open(platform::EventLoop& loop, std::string& error,
                                                     const std::string& path) {
    std::unique_ptr<UhidKernelSink> sink(new UhidKernelSink(loop));
    // Each slot needs a file of its own, because a uhid file carries one device at a time.
    for (int& fd : sink->fds_) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            error = path + " cannot be opened (" + std::strerror(errno) + ")";
            return nullptr;
        }
    }
    sink->stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (sink->stopFd_ < 0) {
        error = std::string("no event file (") + std::strerror(errno) + ")";
        return nullptr;
    }
    // Started last, when all the files the threads poll exist. They hold a plain pointer, which
    // stays valid because the destructor joins them.
    for (int slot = 0; slot < UhidFront::kSlotCount; ++slot)
        sink->readers_.emplace_back([raw = sink.get(), slot] { raw->Read(slot); });
    return sink;
}

// The order matters: events already posted are disowned first, then the readers are stopped, and
// only then are the devices destroyed and the files closed. Closing a file earlier could leave a
// reader polling a descriptor number that has been reused.
UhidKernelSink::~UhidKernelSink() {
    *alive_ = false;
    // One write wakes both readers: neither reads the counter, so the event file stays readable
    // for each of them.
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    }
    for (std::thread& reader : readers_)
        if (reader.joinable()) reader.join();
    for (int slot = 0; slot < UhidFront::kSlotCount; ++slot) {
        if (created_[slot]) Destroy(slot);
        if (fds_[slot] >= 0) ::close(fds_[slot]);
    }
    if (stopFd_ >= 0) ::close(stopFd_);
}

// The kernel takes one whole event per write, so a short write counts as a failure and is not
// continued. Only an interrupted write is tried again.
bool UhidKernelSink::Send(int slot, const void* event, size_t length) {
    for (;;) {
        const ssize_t n = ::write(fds_[slot], event, length);
        if (n == static_cast<ssize_t>(length)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// A device still in the slot is destroyed first, so after a failure the slot is empty even if it
// was in use before.
bool UhidKernelSink::Create(int slot, const KernelDeviceSpec& spec, std::string& error) {
    if (created_[slot]) Destroy(slot);
    // On the heap because the event holds a whole report descriptor buffer and runs to several
    // kilobytes. Zeroing it also clears the fields that are not set below.
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof *event);
    event->type = UHID_CREATE2;
    uhid_create2_req& req = event->u.create2;
    // Copies at most one byte less than the field; the zeroed last byte then ends the string,
    // however long the name is.
    std::strncpy(reinterpret_cast<char*>(req.name), spec.name.c_str(), sizeof req.name - 1);
    // One location for both interfaces, as the ports of a USB mouse: the program matches them
    // up by it, and knows the emulated mouse by its prefix.
    const std::string phys = std::string(platform::kEmulatorFrontLocation) + "-" +
                             std::to_string(::getpid()) + "/input" + std::to_string(slot);
    std::strncpy(reinterpret_cast<char*>(req.phys), phys.c_str(), sizeof req.phys - 1);
    // Checked before the copy, which has no bound of its own. A cut descriptor would describe
    // another device, so it is refused whole.
    if (spec.reportDescriptor.size() > sizeof req.rd_data) {
        error = "the report descriptor is too long for the kernel";
        return false;
    }
    req.rd_size = static_cast<uint16_t>(spec.reportDescriptor.size());
    std::copy(spec.reportDescriptor.begin(), spec.reportDescriptor.end(), req.rd_data);
    req.bus = 0x03;  // BUS_USB, as the mouse is
    req.vendor = spec.vendorId;
    req.product = spec.productId;
    req.version = spec.version;
    if (!Send(slot, event.get(), sizeof *event)) {
        error = std::string("the kernel refused the device (") + std::strerror(errno) + ")";
        return false;
    }
    created_[slot] = true;
    return true;
}

// Does nothing for an empty slot, so callers need not check. The slot counts as free afterwards
// even if the kernel did not take the event.
void UhidKernelSink::Destroy(int slot) {
    if (!created_[slot]) return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    Send(slot, &event, sizeof event);
    created_[slot] = false;
}

// A report for an empty slot, or one longer than the event can hold, is dropped without notice to
// the caller.
void UhidKernelSink::Input(int slot, const uint8_t* data, size_t length) {
    if (!created_[slot] || length > UHID_DATA_MAX) return;
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof *event);
    event->type = UHID_INPUT2;
    event->u.input2.size = static_cast<uint16_t>(length);
    std::memcpy(event->u.input2.data, data, length);
    Send(slot, event.get(), sizeof *event);
}

// Body of a slot's reader thread. It ends on the stop signal, on a poll or read error that will
// not pass, or when the file closes.
void UhidKernelSink::Read(int slot) {
    std::vector<uint8_t> buffer(sizeof(uhid_event));
    for (;;) {
        pollfd fds[2] = {{fds_[slot], POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the device file, so a steady stream of requests cannot hold up the
        // shutdown.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            continue;
        }
        const ssize_t n = ::read(fds_[slot], buffer.data(), buffer.size());
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return;
        }
        // Each posted event owns its bytes, since the buffer is reused by the next read.
        std::vector<uint8_t> event(buffer.begin(), buffer.begin() + n);
        // The loop may run the task after the sink is gone. The weak token tells it so without
        // touching the sink, and this is used only once the token proves good.
        std::weak_ptr<bool> token = alive_;
        loop_.Post([this, token, slot, event = std::move(event)] {
            if (const auto alive = token.lock(); alive && *alive) Handle(slot, event);
        });
    }
}

// Runs on the loop's thread. Events are dropped while no front is set or when they are too short
// to hold the type field.
void UhidKernelSink::Handle(int slot, const std::vector<uint8_t>& bytes) {
    if (!front_ || bytes.size() < sizeof(uint32_t)) return;
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof *event);
    // The copy goes into a zeroed event, so fields beyond a short message read as zero, and a
    // longer one is cut.
    std::memcpy(event.get(), bytes.data(), std::min(bytes.size(), sizeof *event));
    switch (event->type) {
        case UHID_OUTPUT: {
            const uhid_output_req& out = event->u.output;
            if (out.rtype != UHID_OUTPUT_REPORT) break;
            // The size comes from the event itself, so it is limited to the data field's length.
            front_->OnOutput(slot, out.data, std::min<size_t>(out.size, UHID_DATA_MAX));
            break;
        }
        case UHID_GET_REPORT: {
            const uhid_get_report_req req = event->u.get_report;
            auto reply = std::make_unique<uhid_event>();
            std::memset(reply.get(), 0, sizeof *reply);
            reply->type = UHID_GET_REPORT_REPLY;
            // The id ties the reply to the request the kernel is waiting on.
            reply->u.get_report_reply.id = req.id;
            std::vector<uint8_t> data;
            int err =
                req.rtype == UHID_FEATURE_REPORT ? front_->OnGetFeature(slot, req.rnum, data) : EIO;
            if (err == 0 && data.size() > UHID_DATA_MAX) err = EIO;
            // A failed request is answered too, with its error, because the process that asked is
            // blocked until a reply comes or the kernel times out.
            reply->u.get_report_reply.err = static_cast<uint16_t>(err);
            if (err == 0) {
                reply->u.get_report_reply.size = static_cast<uint16_t>(data.size());
                std::memcpy(reply->u.get_report_reply.data, data.data(), data.size());
            }
            // Tested after the front has been called, so nothing is sent for a slot whose device
            // has gone by then.
            if (created_[slot]) Send(slot, reply.get(), sizeof *reply);
            break;
        }
        case UHID_SET_REPORT: {
            const uhid_set_report_req& req = event->u.set_report;
            const int err = req.rtype == UHID_FEATURE_REPORT
                                ? front_->OnSetFeature(slot, req.data,
                                                       std::min<size_t>(req.size, UHID_DATA_MAX))
                                : EIO;
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = req.id;
            reply.u.set_report_reply.err = static_cast<uint16_t>(err);
            if (created_[slot]) Send(slot, &reply, sizeof reply);
            break;
        }
        default:
            break;  // start, stop, open, close: nothing to do
    }
}

}  // namespace kt57::uhid
