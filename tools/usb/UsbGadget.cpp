/*
 * Presents the emulated mouse to a USB host through configfs and FunctionFS. Setup makes the
 * gadget folders, mounts FunctionFS, writes the descriptors and starts four threads: one for ep0,
 * two for the IN endpoints and one for the OUT endpoint. The front is used on the loop's thread,
 * which the other threads reach by posting jobs that check alive_ first; input reports cross the
 * other way through queues guarded by a mutex. Create and Destroy only record what is wanted, and
 * a posted Apply binds or unbinds. Teardown takes everything apart and also serves a Setup that
 * fails halfway.
 */
#include "UsbGadget.h"

#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "UsbFunction.h"

namespace kt57::usb {

namespace {

namespace fs = std::filesystem;

std::string Errno() {
    return std::strerror(errno);
}

bool WriteAttribute(const std::string& path, const std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + " cannot be opened (" + Errno() + ")";
        return false;
    }
    const ssize_t n = ::write(fd, text.data(), text.size());
    const int saved = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(text.size())) {
        errno = saved;
        error = "writing \"" + text + "\" to " + path + " failed (" + Errno() + ")";
        return false;
    }
    return true;
}

bool MakeDir(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    error = path + " cannot be made (" + Errno() + ")";
    return false;
}

// A write may take only part of the bytes, and a signal may end it before the first; both carry on
// from done. Empty input writes nothing and succeeds, which is why HandleSetup sends an empty
// reply itself.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v);
    return text;
}

// Blocked endpoint reads and writes are ended by this signal (no SA_RESTART).
void NoOp(int) {}
void InstallWakeSignal() {
    struct sigaction action {};
    // SIGUSR1 would end the process by default, and an ignored signal would not break into a
    // blocked call, so an empty handler must be in place before the threads start.
    action.sa_handler = NoOp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, nullptr);
}

std::string FirstUdc() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/udc", ec))
        return entry.path().filename().string();
    return {};
}

}  // namespace

std::unique_ptr<UsbGadgetSink> UsbGadgetSink::Open(platform::EventLoop& loop,
                                                   const GadgetOptions& options,
                                                   std::string& error) {
    std::unique_ptr<UsbGadgetSink> sink(new UsbGadgetSink(loop, options));
    if (!sink->Setup(error)) return nullptr;
    return sink;
}

bool UsbGadgetSink::Setup(std::string& error) {
    InstallWakeSignal();
    if (options_.udc.empty()) options_.udc = FirstUdc();
    if (options_.udc.empty()) {
        error = "no USB device controller in /sys/class/udc (is dummy_hcd loaded?)";
        return false;
    }
    const std::string gadgets = options_.configfs + "/usb_gadget";
    if (!fs::is_directory(gadgets)) {
        error = gadgets + " does not exist (is configfs mounted and libcomposite loaded?)";
        return false;
    }
    // The gadget is this process's own: one of that name (another kt57-usb, or what one that
    // was killed left) is not taken over.
    const std::string dir = gadgets + "/" + options_.name;
    if (::mkdir(dir.c_str(), 0755) != 0) {
        error = errno == EEXIST ? "the gadget " + dir +
                                      " exists already (another kt57-usb, or one that was killed; "
                                      "remove it or pass --name)"
                                : dir + " cannot be made (" + Errno() + ")";
        return false;
    }
    // Set only once the folder is ours, because Teardown removes whatever gadgetDir_ names; the
    // early returns above leave it empty.
    gadgetDir_ = dir;
    const std::string function = "ffs." + options_.name;
    const std::string config = gadgetDir_ + "/configs/c.1";
    // configfs fills in a folder's attribute files when it is made, so each folder comes before
    // the writes into it. 0xa0 is the bit that must be set, 0x80, plus remote wakeup, 0x20.
    if (!WriteAttribute(gadgetDir_ + "/bcdUSB", "0x0200", error) ||
        !MakeDir(gadgetDir_ + "/strings/0x409", error) || !MakeDir(config, error) ||
        !WriteAttribute(config + "/MaxPower", "100", error) ||
        !WriteAttribute(config + "/bmAttributes", "0xa0", error) ||
        !MakeDir(config + "/strings/0x409", error) ||
        !MakeDir(gadgetDir_ + "/functions/" + function, error)) {
        Teardown();
        return false;
    }
    const std::string link = config + "/" + function;
    if (::symlink((gadgetDir_ + "/functions/" + function).c_str(), link.c_str()) != 0 &&
        errno != EEXIST) {
        error = link + " cannot be linked (" + Errno() + ")";
        Teardown();
        return false;
    }
    linked_ = true;
    if (!MakeDir(options_.functionfs, error)) {
        Teardown();
        return false;
    }
    // The mount source must be the part after "ffs." in the function's folder name, and that
    // folder must exist by now: this is how FunctionFS finds its function.
    if (::mount(options_.name.c_str(), options_.functionfs.c_str(), "functionfs", 0, nullptr) !=
        0) {
        error = "FunctionFS cannot be mounted on " + options_.functionfs + " (" + Errno() + ")";
        Teardown();
        return false;
    }
    mounted_ = true;
    ep0_ = ::open((options_.functionfs + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (ep0_ < 0) {
        error = options_.functionfs + "/ep0 cannot be opened (" + Errno() + ")";
        Teardown();
        return false;
    }
    // Descriptors go first, then strings; FunctionFS makes the epN files only after it has
    // accepted both, so the endpoints are opened below.
    if (!WriteAll(ep0_, FunctionDescriptors())) {
        error = "FunctionFS refused the interface descriptors (" + Errno() + ")";
        Teardown();
        return false;
    }
    if (!WriteAll(ep0_, FunctionStrings())) {
        error = "FunctionFS refused the string table (" + Errno() + ")";
        Teardown();
        return false;
    }
    const auto openEndpoint = [&](int number) {
        return ::open((options_.functionfs + "/ep" + std::to_string(number)).c_str(),
                      O_RDWR | O_CLOEXEC);
    };
    inputs_[0].fd = openEndpoint(kPointerInEndpoint);
    inputs_[1].fd = openEndpoint(kVendorInEndpoint);
    outFd_ = openEndpoint(kVendorOutEndpoint);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inputs_[0].fd < 0 || inputs_[1].fd < 0 || outFd_ < 0 || stopFd_ < 0) {
        error = "the function's endpoint files cannot be opened (" + Errno() + ")";
        Teardown();
        return false;
    }
    // Set before the first thread starts, since each one takes one off as it ends and Teardown
    // waits for zero. It must equal the number of threads started here.
    running_ = 4;
    control_ = std::thread([this] { ServeControl(); });
    for (InEndpoint& endpoint : inputs_)
        endpoint.thread = std::thread([this, &endpoint] { WriteReports(endpoint); });
    output_ = std::thread([this] { ReadOutput(); });
    return true;
}

UsbGadgetSink::~UsbGadgetSink() {
    Teardown();
}

void UsbGadgetSink::InterruptThreads() {
    // A writer waiting on its queue needs the condition variable, a thread blocked in a system
    // call needs the signal. Notifying under the mutex keeps a writer from missing stopping_
    // between its check and its wait.
    for (InEndpoint& endpoint : inputs_) {
        std::lock_guard lock(endpoint.mutex);
        endpoint.wake.notify_all();
    }
    for (std::thread* thread : {&control_, &output_, &inputs_[0].thread, &inputs_[1].thread})
        if (thread->joinable()) ::pthread_kill(thread->native_handle(), SIGUSR1);
}

// Works from whatever stage Setup reached: each step tests its own flag or descriptor, so the
// destructor can run it again after a failed Setup. Setting alive_ to false turns jobs still in
// the loop into no-ops.
void UsbGadgetSink::Teardown() {
    *alive_ = false;
    if (bound_) Unbind();
    stopping_ = true;
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    }
    // A thread may be just about to block when the signal comes: it is sent again until every
    // thread has ended.
    while (running_.load() > 0) {
        InterruptThreads();
        struct timespec pause {};
        pause.tv_nsec = 2'000'000;
        ::nanosleep(&pause, nullptr);
    }
    for (std::thread* thread : {&control_, &output_, &inputs_[0].thread, &inputs_[1].thread})
        if (thread->joinable()) thread->join();
    // The files are closed only after the joins, because the threads use them, and before the
    // unmount, because an open file keeps the mount busy.
    for (InEndpoint& endpoint : inputs_)
        if (endpoint.fd >= 0) ::close(endpoint.fd);
    if (outFd_ >= 0) ::close(outFd_);
    if (ep0_ >= 0) ::close(ep0_);
    if (stopFd_ >= 0) ::close(stopFd_);
    inputs_[0].fd = inputs_[1].fd = outFd_ = ep0_ = stopFd_ = -1;
    if (mounted_) ::umount(options_.functionfs.c_str());
    mounted_ = false;
    if (gadgetDir_.empty()) return;
    // configfs wants its folders removed one by one, the link first.
    const std::string function = "ffs." + options_.name;
    const std::string config = gadgetDir_ + "/configs/c.1";
    if (linked_) ::unlink((config + "/" + function).c_str());
    linked_ = false;
    // Innermost folders first: a folder goes only when the ones made inside it are gone, and the
    // function only when no configuration links to it.
    for (const std::string& dir :
         {config + "/strings/0x409", config, gadgetDir_ + "/functions/" + function,
          gadgetDir_ + "/strings/0x409", gadgetDir_})
        ::rmdir(dir.c_str());
    gadgetDir_.clear();
}

bool UsbGadgetSink::Create(int slot, const uhid::KernelDeviceSpec& spec, std::string& error) {
    if (slot < 0 || slot >= uhid::UhidFront::kSlotCount) {
        error = "no such interface";
        return false;
    }
    // The spec is copied and nothing is bound yet, so returning true does not mean that the host
    // sees the device; a failed bind shows up only in Apply's message.
    specs_[slot] = std::make_unique<uhid::KernelDeviceSpec>(spec);
    changed_ = true;
    ScheduleApply();
    return true;
}

void UsbGadgetSink::Destroy(int slot) {
    if (slot < 0 || slot >= uhid::UhidFront::kSlotCount || !specs_[slot]) return;
    specs_[slot].reset();
    changed_ = true;
    ScheduleApply();
}

// Binding and unbinding wait for the loop: the front makes and destroys its interfaces inside
// the handling of a host request (a transfer the mouse leaves in the middle of), and one plug
// or unplug changes both.
void UsbGadgetSink::ScheduleApply() {
    if (applyPending_) return;
    applyPending_ = true;
    // The loop may run the job after the sink is gone; the weak token then fails to lock or reads
    // false, and the sink is not touched.
    std::weak_ptr<bool> token = alive_;
    loop_.Post([this, token] {
        if (const auto alive = token.lock(); alive && *alive) Apply();
    });
}

void UsbGadgetSink::Apply() {
    applyPending_ = false;
    const bool wanted = specs_[0] && specs_[1];
    // A replug can destroy and create both specs before this runs. Both are then present, but
    // changed_ forces an Unbind before the Bind, so the host still sees a disconnect.
    if (bound_ && (changed_ || !wanted)) Unbind();
    changed_ = false;
    if (!wanted || bound_) return;
    std::string error;
    if (!Bind(error)) std::cerr << "kt57-usb: the gadget cannot be bound: " << error << ".\n";
}

bool UsbGadgetSink::Bind(std::string& error) {
    // Apply calls this only with both specs present; the identity comes from the vendor one. UDC
    // is written last because that write connects the device, and the host may read the identity
    // from then on.
    const uhid::KernelDeviceSpec& spec = *specs_[uhid::UhidFront::kVendorSlot];
    const std::string strings = gadgetDir_ + "/strings/0x409";
    if (!WriteAttribute(gadgetDir_ + "/idVendor", Hex4(spec.vendorId), error) ||
        !WriteAttribute(gadgetDir_ + "/idProduct", Hex4(spec.productId), error) ||
        !WriteAttribute(gadgetDir_ + "/bcdDevice", Hex4(spec.version), error) ||
        !WriteAttribute(strings + "/manufacturer", "Valtrix", error) ||
        !WriteAttribute(strings + "/product", spec.name, error) ||
        !WriteAttribute(gadgetDir_ + "/UDC", options_.udc, error))
        return false;
    bound_ = true;
    return true;
}

void UsbGadgetSink::Unbind() {
    std::string error;
    // A lone newline names no controller, which detaches the gadget.
    if (!WriteAttribute(gadgetDir_ + "/UDC", "\n", error))
        std::cerr << "kt57-usb: the gadget cannot be unbound: " << error << ".\n";
    bound_ = false;
    // Reports of the device that left are not sent to the one that comes.
    for (InEndpoint& endpoint : inputs_) {
        std::lock_guard lock(endpoint.mutex);
        endpoint.queue.clear();
    }
    // Clearing the queue does not reach a report already taken out by a writer that is blocked in
    // write; the signal ends that write and the report is lost.
    for (InEndpoint& endpoint : inputs_)
        if (endpoint.thread.joinable()) ::pthread_kill(endpoint.thread.native_handle(), SIGUSR1);
}

void UsbGadgetSink::Input(int slot, const uint8_t* data, size_t length) {
    if (slot < 0 || slot >= uhid::UhidFront::kSlotCount || !bound_) return;
    InEndpoint& endpoint = inputs_[slot];
    std::lock_guard lock(endpoint.mutex);
    // A host that does not poll the endpoint (nobody has the interface open) gets the newest
    // reports when it starts, as from the mouse's own buffer; older ones are dropped.
    constexpr size_t kQueuedReports = 32;
    if (endpoint.queue.size() >= kQueuedReports) endpoint.queue.pop_front();
    endpoint.queue.emplace_back(data, data + length);
    endpoint.wake.notify_one();
}

// For the sink's own threads only: called on the loop's thread it would wait for a job that cannot
// run. The job is shared, so it outlives a caller that gives up because the sink is closing.
bool UsbGadgetSink::RunOnLoop(std::function<void()> fn) {
    struct Job {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto job = std::make_shared<Job>();
    std::weak_ptr<bool> token = alive_;
    loop_.Post([job, token, fn = std::move(fn)] {
        if (const auto alive = token.lock(); alive && *alive) fn();
        std::lock_guard lock(job->mutex);
        job->finished = true;
        job->done.notify_all();
    });
    // Nothing notifies done when stopping_ is set, so the wait looks at it every 50 ms.
    std::unique_lock lock(job->mutex);
    while (!job->finished && !stopping_) job->done.wait_for(lock, std::chrono::milliseconds(50));
    return job->finished && !stopping_;
}

void UsbGadgetSink::ServeControl() {
    usb_functionfs_event event{};
    while (!stopping_) {
        pollfd fds[2] = {{ep0_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents || stopping_) break;
        const ssize_t n = ::read(ep0_, &event, sizeof event);
        if (n != static_cast<ssize_t>(sizeof event)) continue;
        if (event.type == FUNCTIONFS_SETUP)
            HandleSetup(reinterpret_cast<const uint8_t*>(&event.u.setup));
    }
    --running_;
}

void UsbGadgetSink::HandleSetup(const uint8_t* raw) {
    SetupRequest request;
    // The eight setup bytes are in wire order, low byte first: A1 01 04 03 01 00 40 00 is
    // GET_REPORT with value 0x0304, index 1 and length 64.
    request.requestType = raw[0];
    request.request = raw[1];
    request.value = static_cast<uint16_t>(raw[2] | raw[3] << 8);
    request.index = static_cast<uint16_t>(raw[4] | raw[5] << 8);
    request.length = static_cast<uint16_t>(raw[6] | raw[7] << 8);
    const bool in = (request.requestType & 0x80) != 0;
    std::vector<uint8_t> out;
    if (HasOutData(request)) {
        // The data stage comes first; reading it also completes the request.
        out.resize(request.length);
        const ssize_t n = ::read(ep0_, out.data(), out.size());
        if (n < 0) return;
        out.resize(static_cast<size_t>(n));
    }
    SetupAnswer answer;
    // Stall stays the answer when the sink is closing or no front is set, as the job then does not
    // fill it in.
    answer.stall = true;
    // front_ is the loop thread's, as everything the front touches.
    RunOnLoop([&] {
        if (front_) answer = AnswerSetup(*front_, request, out);
    });
    // The request was finished by the read above, so the answer has nowhere to go; the call was
    // for its effect on the front.
    if (HasOutData(request)) return;
    uint8_t none = 0;
    if (answer.stall) {
        // The wrong direction for the request stalls it.
        [[maybe_unused]] const ssize_t n = in ? ::read(ep0_, &none, 0) : ::write(ep0_, &none, 0);
        return;
    }
    // With no data to carry, a zero-length transfer in the request's own direction acknowledges
    // it.
    if (!in) {
        [[maybe_unused]] const ssize_t n = ::read(ep0_, &none, 0);
    } else if (answer.data.empty()) {
        [[maybe_unused]] const ssize_t n = ::write(ep0_, &none, 0);
    } else {
        WriteAll(ep0_, answer.data);
    }
}

void UsbGadgetSink::WriteReports(InEndpoint& endpoint) {
    while (!stopping_) {
        std::vector<uint8_t> report;
        {
            std::unique_lock lock(endpoint.mutex);
            endpoint.wake.wait(lock, [&] { return stopping_ || !endpoint.queue.empty(); });
            if (stopping_) break;
            // Taken out under the lock but written after it is released; otherwise a host that
            // does not poll would hold up Input on the loop's thread.
            report = std::move(endpoint.queue.front());
            endpoint.queue.pop_front();
        }
        // Blocks until the host polls the endpoint; a report of a device that was unbound in
        // the meantime is dropped.
        [[maybe_unused]] const ssize_t n = ::write(endpoint.fd, report.data(), report.size());
    }
    --running_;
}

void UsbGadgetSink::ReadOutput() {
    std::vector<uint8_t> buffer(kVendorPacketSize);
    while (!stopping_) {
        const ssize_t n = ::read(outFd_, buffer.data(), buffer.size());
        if (n <= 0) {
            // An interrupted read goes straight back to test stopping_; other errors pause 10 ms
            // so that a lasting one does not keep the processor busy.
            if (n < 0 && errno != EINTR && !stopping_) {
                struct timespec pause {};
                pause.tv_nsec = 10'000'000;
                ::nanosleep(&pause, nullptr);
            }
            continue;
        }
        // The posted job needs its own copy, since the buffer is reused for the next read, which
        // does not wait for the front.
        std::vector<uint8_t> report(buffer.begin(), buffer.begin() + n);
        std::weak_ptr<bool> token = alive_;
        loop_.Post([this, token, report = std::move(report)] {
            if (const auto alive = token.lock(); alive && *alive && front_)
                front_->OnOutput(uhid::UhidFront::kVendorSlot, report.data(), report.size());
        });
    }
    --running_;
}

}  // namespace kt57::usb
