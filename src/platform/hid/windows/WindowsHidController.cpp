/*
 * Enumerates HID devices on Windows when an interface arrives or goes, or periodically when
 * notifications are off or cannot be set up. A separate thread owns a message-only window that
 * gets the system's device messages. Its callback posts a task to the event loop rather than
 * touching the controller, so the enumeration runs where the loop runs its tasks. A weak token
 * lets tasks still queued at destruction do nothing. The public methods pass through to the inner
 * controller.
 */
#include "platform/hid/windows/WindowsHidController.h"

#include <windows.h>

#include <dbt.h>

#include <winternl.h>  // NTSTATUS, for the HID headers
// The HID headers declare no C linkage of their own.
extern "C" {
#include <hidsdi.h>
}

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kt57::platform {

namespace {
constexpr wchar_t kWindowClass[] = L"kt57.HidNotifications";
}  // namespace

// A thread with a message-only window registered for HID device-interface notifications. Its
// window procedure hands each arrival or removal to onChange (called on that thread).
class WindowsHidController::Notifications {
  public:
    using Change = std::function<void(bool arrival)>;

    // Starts the thread and blocks until it has either registered for notifications or failed, so
    // a returned object is ready for use. On failure it fills error, joins the thread and returns
    // null.
    static std::unique_ptr<Notifications> Start(Change onChange, std::string& error) {
        std::unique_ptr<Notifications> self(new Notifications(std::move(onChange)));
        self->thread_ = std::thread([raw = self.get()] { raw->Run(); });
        std::unique_lock lock(self->mutex_);
        // The predicate covers a thread that finishes its setup before this wait begins; its
        // signal would otherwise be missed.
        self->ready_.wait(lock, [&] { return self->started_; });
        if (!self->ok_) {
            error = self->error_;
            lock.unlock();
            self->thread_.join();
            return nullptr;
        }
        return self;
    }

    // WM_QUIT makes GetMessageW return 0, which ends the loop in Run; the thread then cleans up
    // its own window. Start has waited for the setup, so the thread id is known here. The object
    // must not be destroyed from onChange, which runs on the thread being joined.
    ~Notifications() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        if (thread_.joinable()) thread_.join();
    }

  private:
    explicit Notifications(Change onChange) : onChange_(std::move(onChange)) {}

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DEVICECHANGE &&
            (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            auto* self = reinterpret_cast<Notifications*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            // The pointer is null for messages that arrive before Run has stored it in the window.
            if (self && header && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
                self->onChange_(wParam == DBT_DEVICEARRIVAL);
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void Run() {
        threadId_ = GetCurrentThreadId();
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &WindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        RegisterClassExW(&windowClass);  // fails harmlessly when already registered
        // The window is created on this thread because its messages go to the creating thread's
        // queue, and that thread must also be the one to destroy it.
        HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      instance, nullptr);
        HDEVNOTIFY registration = nullptr;
        if (window) {
            // Stored before the registration, so the first notification already finds its object.
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            DEV_BROADCAST_DEVICEINTERFACE_W filter{};
            filter.dbcc_size = sizeof filter;
            filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            // Limits the registration to the HID interface class.
            HidD_GetHidGuid(&filter.dbcc_classguid);
            registration =
                RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        }
        {
            // Publishes the outcome under the lock that Start waits with: ok_ and error_ are
            // settled before started_ becomes true.
            std::lock_guard lock(mutex_);
            ok_ = registration != nullptr;
            if (!ok_)
                error_ = std::string(window ? "no device notification" : "no message window") +
                         " (error " + std::to_string(GetLastError()) + ")";
            started_ = true;
        }
        ready_.notify_all();
        // After a failed setup the loop is skipped and the thread ends, which lets the join in
        // Start return.
        if (ok_) {
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
            UnregisterDeviceNotification(registration);
        }
        if (window) DestroyWindow(window);
    }

    Change onChange_;
    std::thread thread_;
    DWORD threadId_ = 0;
    std::mutex mutex_;
    std::condition_variable ready_;
    // Separate from ok_, so that the waiting side can tell a setup still in progress from one that
    // failed.
    bool started_ = false;
    bool ok_ = false;
    std::string error_;
};

WindowsHidController::WindowsHidController(EventLoop& loop, Log& log)
    : WindowsHidController(loop, log, Options{}) {}

WindowsHidController::WindowsHidController(EventLoop& loop, Log& log, Options options)
    : loop_(loop), controller_(loop, log, system_), timer_(loop.CreateTimer()) {
    std::string error = "notifications switched off";
    if (options.useNotifications) {
        // The callback captures these three values instead of this, since a posted task can
        // outlive the controller object.
        EventLoop* target = &loop_;
        std::weak_ptr<bool> token = alive_;
        SystemHidController* controller = &controller_;
        notifications_ = Notifications::Start(
            [target, token, controller](bool arrival) {
                // Called on the notification thread; the work itself is passed on to the loop.
                target->Post([token, controller, arrival] {
                    if (token.expired()) return;
                    // An arrival deserves another check-out try even when the interface was
                    // already listed (it may not have been ready then).
                    if (arrival)
                        controller->EnumerateForced();
                    else
                        controller->Enumerate();
                });
            },
            error);
    }
    // The text is either the initial one, when notifications were not wanted, or the reason Start
    // gave.
    if (!notifications_) {
        log.Write("HID hot-plug: " + error + "; looking for devices every " +
                  std::to_string(options.fallbackPollMs) + " ms instead");
        timer_->SetInterval(options.fallbackPollMs);
        timer_->SetHandler([this] { controller_.Enumerate(); });
        timer_->Start();
    }
}

// The order matters: once the notification thread is joined, no new task can be posted, and
// dropping the token then disables those already queued. This has to happen on the loop's thread,
// because a task checks the token once and then goes on to use the controller.
WindowsHidController::~WindowsHidController() {
    timer_->Stop();
    notifications_.reset();  // no notification after this
    *alive_ = false;
    alive_.reset();
}

void WindowsHidController::SetDeviceChangeHandler(DeviceChangeHandler handler) {
    controller_.SetDeviceChangeHandler(std::move(handler));
}

void WindowsHidController::SetDeviceDataHandler(DeviceDataHandler handler) {
    controller_.SetDeviceDataHandler(std::move(handler));
}

void WindowsHidController::Enumerate() {
    controller_.Enumerate();
}

std::vector<HidDevice*> WindowsHidController::Devices() const {
    return controller_.Devices();
}

HidDevice* WindowsHidController::CheckOutByCallback(const MatchCallback& match) {
    return controller_.CheckOutByCallback(match);
}

void WindowsHidController::CheckIn(HidDevice* device) {
    controller_.CheckIn(device);
}

// The Linux controller's source defines this same function, so a program can link just one of the
// two.
std::unique_ptr<HidController> CreateSystemHidController(EventLoop& loop, Log& log) {
    return std::make_unique<WindowsHidController>(loop, log);
}

}  // namespace kt57::platform
