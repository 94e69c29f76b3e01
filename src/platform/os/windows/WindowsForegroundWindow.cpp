/*
 * Watches, through WinEvent hooks, for top-level windows that are shown or come to the front, and
 * posts each with its process and program to the event loop. Start launches a thread that makes a
 * message-only window and the hooks, and waits until that thread has said whether it succeeded.
 * The system delivers the hook calls on the same thread while it fetches messages, so the set of
 * shown windows needs no lock. Stop ends the message loop and joins the thread before the handler
 * is cleared.
 */
#include "platform/os/windows/WindowsForegroundWindow.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/EventLoop.h"
#include "platform/Log.h"
#include "platform/os/windows/WideText.h"

namespace kt57::platform {

namespace {
constexpr wchar_t kWindowClass[] = L"kt57.ForegroundWatcher";
}  // namespace

std::string ProgramPathOfProcess(int64_t processId) {
    if (processId <= 0) return {};
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
    if (!process) return {};
    // 32768 characters hold the longest path Windows allows. On success the call sets size to the
    // length without the closing zero, and the buffer is cut to that.
    std::wstring buffer(32768, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer.data(), &size);
    CloseHandle(process);
    if (!ok) return {};
    buffer.resize(size);
    return Utf8FromWide(buffer);
}

// The hook thread. A WinEvent callback carries no context of ours: it finds the thread's state
// through the message-only window the thread made, whose name holds the thread id.
struct WindowsForegroundWindowWatcher::Thread {
    EventLoop& loop;
    std::weak_ptr<Handler> handler;
    std::thread thread;
    DWORD threadId = 0;
    // Guards started, ok and failure while Start waits for the thread's answer.
    std::mutex mutex;
    std::condition_variable ready;
    bool started = false;
    bool ok = false;
    std::string failure;
    // Windows already reported as created; touched only on the hook thread.
    std::set<HWND> shown;

    Thread(EventLoop& l, std::weak_ptr<Handler> h) : loop(l), handler(std::move(h)) {}

    // Thread ids are unique across the system while their threads live, so each watcher finds its
    // own window, even beside others of the same class.
    static std::wstring WindowName(DWORD id) { return L"kt57.foreground." + std::to_wstring(id); }

    static Thread* Current() {
        HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass,
                                    WindowName(GetCurrentThreadId()).c_str());
        return window ? reinterpret_cast<Thread*>(GetWindowLongPtrW(window, GWLP_USERDATA))
                      : nullptr;
    }

    static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                                 DWORD, DWORD) {
        // Events also come for parts of windows, such as carets and list items; only those about
        // the window itself pass.
        if (!window || object != OBJID_WINDOW || child != CHILDID_SELF) return;
        Thread* self = Current();
        if (!self) return;
        // This comes before the ancestor test, which a window being destroyed could fail. The
        // entry must go, because Windows can reuse the handle value for a new window.
        if (event == EVENT_OBJECT_DESTROY) {
            self->shown.erase(window);
            return;
        }
        if (GetAncestor(window, GA_ROOT) != window) return;  // only top-level windows
        ForegroundWindowEvent::Kind kind = ForegroundWindowEvent::Kind::kActivated;
        if (event == EVENT_OBJECT_SHOW) {
            // Owned windows, such as dialogs, are not reported as created. The insert fails for a
            // window seen before, so hiding and showing it again reports nothing.
            if (GetWindow(window, GW_OWNER) != nullptr || !self->shown.insert(window).second)
                return;
            kind = ForegroundWindowEvent::Kind::kCreated;
        }
        self->Report(kind, window);
    }

    void Report(ForegroundWindowEvent::Kind kind, HWND window) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        ForegroundWindowEvent event;
        event.kind = kind;
        event.processId = pid;
        event.programPath = ProgramPathOfProcess(pid);
        // Stop empties the handler on its own thread, so the posted call holds it weakly and
        // checks it again when it runs.
        std::weak_ptr<Handler> target = handler;
        loop.Post([target, event] {
            if (auto h = target.lock(); h && *h) (*h)(event);
        });
    }

    void Run() {
        threadId = GetCurrentThreadId();
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        RegisterClassExW(&windowClass);  // fails harmlessly when another watcher registered it
        // Making the window also gives the thread its message queue. That happens before started
        // is set, so the queue exists by the time Stop can post WM_QUIT.
        HWND window = CreateWindowExW(0, kWindowClass, WindowName(threadId).c_str(), 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, instance, nullptr);
        HWINEVENTHOOK foreground = nullptr;
        HWINEVENTHOOK lifetime = nullptr;
        if (window) {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            // Out-of-context hooks need no DLL in other processes, but their calls arrive only
            // while this thread fetches messages. This program's own windows are left out.
            const DWORD flags = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;
            foreground = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                         &OnEvent, 0, 0, flags);
            // Destroy and show are neighbouring event numbers, so one range covers both.
            lifetime = SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_SHOW, nullptr, &OnEvent,
                                       0, 0, flags);
        }
        {
            std::lock_guard lock(mutex);
            ok = window && foreground && lifetime;
            if (!window)
                failure = "no message window (error " + std::to_string(GetLastError()) + ")";
            else if (!ok)
                failure = "the desktop refused the window hooks";
            started = true;
        }
        ready.notify_all();
        if (ok) {
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        }
        // Hooks and windows must be removed by the thread that made them, so the cleanup is here
        // and not in Stop. It also runs after a partial failure, hence the tests.
        if (lifetime) UnhookWinEvent(lifetime);
        if (foreground) UnhookWinEvent(foreground);
        if (window) DestroyWindow(window);
    }
};

WindowsForegroundWindowWatcher::WindowsForegroundWindowWatcher(EventLoop& loop, Log& log)
    : loop_(loop), log_(log) {}

WindowsForegroundWindowWatcher::~WindowsForegroundWindowWatcher() {
    Stop();
}

bool WindowsForegroundWindowWatcher::Start(Handler handler) {
    if (running_) return true;
    handler_ = std::make_shared<Handler>(std::move(handler));
    auto thread = std::make_unique<Thread>(loop_, handler_);
    Thread* state = thread.get();
    state->thread = std::thread([state] { state->Run(); });
    std::unique_lock lock(state->mutex);
    // The predicate covers a thread that answers before the wait begins, and spurious wake-ups.
    state->ready.wait(lock, [state] { return state->started; });
    const bool ok = state->ok;
    const std::string failure = state->failure;
    // The answer has been copied, so the lock can go before the join.
    lock.unlock();
    if (!ok) {
        // After a failure Run returns by itself, without WM_QUIT. The join must come before the
        // Thread object is freed, as Run still uses it and destroying a joinable std::thread ends
        // the program.
        state->thread.join();
        handler_.reset();
        log_.Write("profile switching: window changes cannot be watched: " + failure);
        return false;
    }
    // Only the pointer moves; the Thread keeps its address, which the window's user data and Run
    // rely on.
    thread_ = std::move(thread);
    running_ = true;
    return true;
}

void WindowsForegroundWindowWatcher::Stop() {
    if (!running_) return;
    running_ = false;
    // WM_QUIT ends the thread's message loop; it fails only for a thread that has ended.
    PostThreadMessageW(thread_->threadId, WM_QUIT, 0, 0);
    // Run uses the Thread object until it returns, so the object is freed only after the join.
    if (thread_->thread.joinable()) thread_->thread.join();
    thread_.reset();
    // A delivery already posted finds the handler empty.
    *handler_ = nullptr;
    handler_.reset();
}

std::unique_ptr<ForegroundWindowWatcher> CreateSystemForegroundWindowWatcher(EventLoop& loop,
                                                                             Log& log) {
    return std::make_unique<WindowsForegroundWindowWatcher>(loop, log);
}

}  // namespace kt57::platform
