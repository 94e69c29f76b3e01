// The Windows backends on the system they talk to (under Wine in CI: no HID devices, no display).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/Log.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/windows/WindowsHidController.h"
#include "platform/hid/windows/WindowsHidSystem.h"
#include "platform/os/windows/InstanceSemaphore.h"
#include "platform/os/windows/WideText.h"
#include "platform/os/windows/WindowsForegroundWindow.h"
#include "platform/os/windows/WindowsLauncher.h"
#include "platform/os/windows/WindowsPointerSettings.h"
#include "platform/os/windows/WindowsTextTyping.h"

namespace kt57::platform {
namespace {

namespace fs = std::filesystem;

// Wine's ntdll exports wine_get_version and that of Windows does not. GetModuleHandleW adds no
// reference to the module, so there is nothing to release.
bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine lists a virtual keyboard and mouse of its own; no interface on a vendor-defined usage
// page (as the KT57's is) exists there.
TEST(WindowsHid, EnumerationGivesEachInterfaceItsCapabilities) {
    WindowsHidSystem system;
    const auto interfaces = system.Enumerate();
    for (const auto& info : interfaces) {
        SCOPED_TRACE(info.path);
        EXPECT_TRUE(WindowsHidSystem::IsHidInterfacePath(info.path));
        EXPECT_TRUE(info.reportDescriptor.empty());
        ASSERT_TRUE(info.systemCollection.has_value());
        EXPECT_NE(info.systemCollection->caps.usagePage, 0);
        EXPECT_GT(info.systemCollection->caps.inputReportByteLength, 1);
        if (UnderWine()) {
            EXPECT_LT(info.systemCollection->caps.usagePage, 0xFF00);
        }
    }
    auto vendorPage = [](HidDevice& d) { return d.Caps().usagePage >= 0xFF00; };

    VirtualEventLoop loop{0};
    MemoryLog log;
    WindowsHidController controller(loop, log);
    int changes = 0;
    controller.SetDeviceChangeHandler([&] { ++changes; });
    controller.Enumerate();
    EXPECT_EQ(changes, 1);  // the first look
    // Wine's device services add their devices while they start, which on a loaded machine can
    // be while this runs: the controller is judged by looks during which the system's list held
    // still: it holds every device listed, and a look at the list the look before saw tells no
    // change. Done at the first such look, within a bound.
    auto paths = [](const std::vector<HidInterfaceInfo>& list) {
        std::vector<std::string> out;
        for (const auto& info : list) out.push_back(info.path);
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::string> seen;
    bool settled = false;
    const DWORD deadline = GetTickCount() + 30000;
    while (!settled && static_cast<int32_t>(deadline - GetTickCount()) > 0) {
        const auto before = paths(system.Enumerate());
        const int changesBefore = changes;
        controller.Enumerate();
        const auto after = paths(system.Enumerate());
        if (before != after) continue;  // the system changed during the look: look again
        EXPECT_EQ(controller.Devices().size(), after.size());
        if (after == seen) {
            EXPECT_EQ(changes, changesBefore);  // nothing changed, nothing told
            settled = true;
        } else {
            EXPECT_LE(changes, changesBefore + 1);
        }
        seen = after;
        if (!settled) Sleep(50);
    }
    EXPECT_TRUE(settled) << "the system's HID list did not hold still for 30 s";
    if (UnderWine()) {
        EXPECT_TRUE(controller.HasNotifications()) << (log.Lines().empty() ? "" : log.Lines()[0]);
        EXPECT_EQ(controller.CheckOutByCallback(vendorPage), nullptr);
    }
}

TEST(WindowsHid, OnlyHidInterfacePathsAreOpened) {
    // The file really exists, so its refusal below cannot be put down to a missing file.
    const fs::path file = fs::temp_directory_path() / "kt57-not-a-device.txt";
    { std::ofstream(file) << "x"; }
    WindowsHidSystem system;
    // An empty path, an ordinary file, a raw disk, a path with the HID prefix that climbs out to a
    // file, and the bare prefix. Each must be refused with a reason; the error text is declared
    // inside the loop, so one case cannot pass on the text of another.
    for (const std::string& path :
         {std::string(), file.string(), std::string("\\\\.\\PhysicalDrive0"),
          std::string("\\\\?\\hid#..\\..\\C:\\Windows\\win.ini"), std::string("\\\\?\\hid#")}) {
        std::string error;
        EXPECT_EQ(system.Open(
                      path, [](std::vector<uint8_t>) {}, [] {}, error),
                  nullptr)
            << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    std::string error;
    // This path has the right form and ends in the interface class id for HID, so it gets past a
    // check of the form and fails at the opening itself.
    EXPECT_EQ(system.Open(
                  "\\\\?\\hid#vid_ffff&pid_ffff#0#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  [](std::vector<uint8_t>) {}, [] {}, error),
              nullptr);  // well-formed, but no such device
    EXPECT_FALSE(error.empty());
    fs::remove(file);
}

// Each setting that the system gives round-trips, refuses values out of range and is put back.
// (Wine does not round-trip the pointer speed: it reads 0 after a change, which the backend
// reports as none.)
TEST(WindowsPointerSettings, ValuesRoundTripAndInvalidOnesChangeNothing) {
    MemoryLog log;
    WindowsPointerSettings settings(log);
    using Get = std::optional<int> (WindowsPointerSettings::*)();
    using Set = bool (WindowsPointerSettings::*)(int);
    // Pointers to the getter and setter let one loop treat the three settings alike.
    const struct {
        const char* name;
        Get get;
        Set set;
        // Two valid values, so that at least one differs from whatever the system has now.
        int one, other;
        // The values just outside the range come first where they matter: speed runs from 1 to 20,
        // and a double-click time may be at most 5000 ms.
        std::vector<int> invalid;
    } cases[] = {
        {"speed",
         &WindowsPointerSettings::GetMouseSpeed,
         &WindowsPointerSettings::SetMouseSpeed,
         7,
         13,
         {0, 21, -1}},
        {"acceleration",
         &WindowsPointerSettings::GetAcceleration,
         &WindowsPointerSettings::SetAcceleration,
         0,
         1,
         {2, -1}},
        {"double-click",
         &WindowsPointerSettings::GetDoubleClickTime,
         &WindowsPointerSettings::SetDoubleClickTime,
         480,
         650,
         {0, -5, 5001}},
    };
    // Counts the settings that were really compared. If it stays 0 the test is skipped instead of
    // passing without having checked anything.
    int tested = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<int> before = (settings.*c.get)();
        // A setting that cannot be read could not be put back, so it is left alone.
        if (!before) continue;
        // A speed of 7 becomes 13 and any other speed becomes 7, so the write is always a real
        // change.
        const int changed = *before == c.one ? c.other : c.one;
        EXPECT_TRUE((settings.*c.set)(changed));
        if (UnderWine() && !(settings.*c.get)()) {
            // Wine takes the pointer speed but reads 0 back afterwards: nothing to compare.
            (settings.*c.set)(*before);
            continue;
        }
        ++tested;
        EXPECT_EQ((settings.*c.get)(), changed);
        // Reading back after each refused value shows that the refusal left the setting as it was.
        for (int value : c.invalid) {
            EXPECT_FALSE((settings.*c.set)(value)) << value;
            EXPECT_EQ((settings.*c.get)(), changed) << value;
        }
        // This changes the real setting of the user running the test. The checks above are
        // EXPECTs, which do not end the test, so this line is reached even after one of them
        // failed.
        EXPECT_TRUE((settings.*c.set)(*before));
        EXPECT_EQ((settings.*c.get)(), before);
    }
    if (tested == 0) GTEST_SKIP() << "this system gives no pointer settings";
}

TEST(WindowsLauncher, ProgramsAreStartedAndEverythingElseGoesToTheOpenHandler) {
    test::TempFolder folder;
    // "b.EXE" asks for a comparison that ignores case, and "exe" is a name without any extension.
    // The folder "e.exe" made below shows that the name alone is not enough.
    for (const char* name : {"a.exe", "b.EXE", "c.com", "d.txt", "exe"})
        test::WriteText(folder / name, "x");
    fs::create_directory(folder / "e.exe");
    const struct {
        const char* name;
        bool executable;
    } cases[] = {{"a.exe", true},  {"b.EXE", true}, {"c.com", true},
                 {"d.txt", false}, {"exe", false},  {"e.exe", false}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowsLauncher::IsExecutableFile((folder / c.name).string()), c.executable)
            << c.name;

    MemoryLog log;
    std::vector<std::string> opened;
    // Takes the place of the system's open action: it records each path and refuses by name, so
    // both outcomes can be tested without opening anything.
    WindowsLauncher launcher(log, [&](const std::string& path) {
        opened.push_back(path);
        return path.find("refused") == std::string::npos;
    });
    const std::string document = (folder / "d.txt").string();
    EXPECT_EQ(launcher.Launch(document), Launcher::Result::kOpened);
    EXPECT_EQ(launcher.Launch("refused.txt"), Launcher::Result::kFailed);
    // Both paths reached the handler unchanged and in order; its answer decided between kOpened
    // and kFailed.
    EXPECT_EQ(opened, (std::vector<std::string>{document, "refused.txt"}));
    EXPECT_EQ(launcher.Launch(""), Launcher::Result::kFailed);
    // Not a program though it is named like one: CreateProcess refuses it.
    EXPECT_EQ(launcher.Launch((folder / "a.exe").string()), Launcher::Result::kFailed);
    // The failures above must have left something in the log.
    EXPECT_FALSE(log.Lines().empty());

    // A real program in a folder whose name has a space and a character outside the ANSI code
    // page: started directly, with no arguments.
    const fs::path program = fs::path(KT57_BINARY_DIR) / "bin" / "kt57ctl.exe";
    // The checks above have already run at this point; what is skipped is the start of a real
    // program.
    if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
    const fs::path odd = folder.path() / fs::path(L"dir \u65e5");
    fs::create_directory(odd);
    fs::copy_file(program, odd / "kt57ctl.exe");
    // The path is turned from its wide form to UTF-8 explicitly, because the encoding that
    // path::string() gives depends on the library.
    EXPECT_EQ(launcher.Launch(Utf8FromWide((odd / "kt57ctl.exe").native())),
              Launcher::Result::kStarted);
}

TEST(WindowsTextTyping, EveryUtf16UnitIsAUnicodeKeyDownAndUp) {
    const auto events = WindowsTextTyping::UnicodeEvents(u"a\u00e9\U0001F600");
    // The last character lies beyond 16 bits and becomes a surrogate pair, so three characters
    // give four units and eight events.
    const std::vector<WORD> units = {u'a', 0x00E9, 0xD83D, 0xDE00};
    ASSERT_EQ(events.size(), units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        for (int half = 0; half < 2; ++half) {
            // Down and up of one unit are neighbours: unit 2 has its key-down at index 4 and its
            // key-up at 5.
            const INPUT& e = events[2 * i + half];
            EXPECT_EQ(e.type, static_cast<DWORD>(INPUT_KEYBOARD));
            // With KEYEVENTF_UNICODE the virtual key has to be 0, and the scan code field carries
            // the UTF-16 unit.
            EXPECT_EQ(e.ki.wVk, 0);
            EXPECT_EQ(e.ki.wScan, units[i]);
            EXPECT_EQ(e.ki.dwFlags,
                      static_cast<DWORD>(KEYEVENTF_UNICODE | (half ? KEYEVENTF_KEYUP : 0)));
        }
    }
    MemoryLog log;
    WindowsTextTyping typing(log);
    // Empty text succeeds. It is the only text the test hands to TypeText, so nothing is typed
    // into whatever window has the focus.
    EXPECT_TRUE(typing.TypeText(u""));
}

TEST(WindowsForegroundWindow, ProgramPathAndAWatcherThatStartsAndStops) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path = WideFromUtf8(ProgramPathOfProcess(GetCurrentProcessId()));
    // Compared without regard to case, since the two ways of asking may spell the same path
    // differently. A length of -1 means that the string ends at its null.
    EXPECT_EQ(CompareStringOrdinal(path.c_str(), -1, self, -1, TRUE), CSTR_EQUAL)
        << Utf8FromWide(path);
    // Id 0 belongs to the idle process, which has no program file; the answer is an empty path,
    // not an error.
    EXPECT_EQ(ProgramPathOfProcess(0), "");

    HeadlessEventLoop loop;
    MemoryLog log;
    WindowsForegroundWindowWatcher watcher(loop, log);
    // May fail where there is no desktop. The test asks only that IsRunning agrees with the result
    // and that a failure is logged.
    const bool started = watcher.Start([](const ForegroundWindowEvent&) {});
    EXPECT_EQ(watcher.IsRunning(), started);
    if (!started) {
        EXPECT_FALSE(log.Lines().empty());
    }
    // Also called when Start returned false; either way the watcher must not be running
    // afterwards.
    watcher.Stop();
    EXPECT_FALSE(watcher.IsRunning());
    // And again: the window class and hooks are made anew.
    EXPECT_EQ(watcher.Start([](const ForegroundWindowEvent&) {}), started);
    watcher.Stop();
}

TEST(InstanceSemaphore, OneHolderPerNameUntilItLetsGo) {
    const std::string name = "test-" + std::to_string(GetCurrentProcessId());
    std::string error;
    EXPECT_FALSE(InstanceSemaphore::IsHeld(name));
    auto first = InstanceSemaphore::Claim(name, error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_TRUE(InstanceSemaphore::IsHeld(name));
    EXPECT_EQ(InstanceSemaphore::Claim(name, error), nullptr);
    EXPECT_FALSE(error.empty());
    auto other = InstanceSemaphore::Claim(name + "-other", error);
    EXPECT_NE(other, nullptr);
    // A backslash cannot reach another namespace.
    auto slashed = InstanceSemaphore::Claim("..\\Global\\" + name, error);
    EXPECT_NE(slashed, nullptr) << error;
    first.reset();
    EXPECT_FALSE(InstanceSemaphore::IsHeld(name));
    EXPECT_NE(InstanceSemaphore::Claim(name, error), nullptr);
}

// What another program sees: a semaphore under exactly the program's name in the session's
// namespace, with one count of at most one, and no mutex of that name.
TEST(InstanceSemaphore, IsASemaphoreOfOneCountUnderTheNameItself) {
    const std::string name =
        "QZ KT57 Gaming Software Semaphore test " + std::to_string(GetCurrentProcessId());
    const std::wstring wide = WideFromUtf8(name);
    std::string error;
    auto held = InstanceSemaphore::Claim(name, error);
    ASSERT_NE(held, nullptr) << error;

    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    EXPECT_EQ(mutex, nullptr);
    if (mutex) CloseHandle(mutex);
    for (const std::wstring& spelling : {wide, L"Local\\" + wide}) {
        SCOPED_TRACE(Utf8FromWide(spelling));
        HANDLE semaphore =
            OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, spelling.c_str());
        ASSERT_NE(semaphore, nullptr) << GetLastError();
        // One count: taken once, not twice; given back once, not beyond the maximum of one.
        EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        LONG previous = -1;
        EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
        EXPECT_EQ(previous, 0);
        EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
        CloseHandle(semaphore);
    }
}

TEST(InstanceSemaphore, ProcessesAreToldByUserAndStartTime) {
    const int64_t self = GetCurrentProcessId();
    EXPECT_TRUE(ProcessOfThisUser(self));
    EXPECT_FALSE(ProcessOfThisUser(0));
    const auto started = ProcessStartTime(self);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(ProcessStartTime(self), started);  // the same process, the same time
    EXPECT_FALSE(ProcessStartTime(0).has_value());

    // A process that has ended has no start time any more, though its handle is still open.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    wchar_t commandLine[] = L"cmd.exe /c exit 0";
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &child))
        GTEST_SKIP() << "cmd.exe cannot be started here";
    // Wine can take long to start and end a process on a loaded machine.
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0)
        << "cmd.exe did not end within 60 s";
    EXPECT_FALSE(ProcessStartTime(child.dwProcessId).has_value());
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

}  // namespace
}  // namespace kt57::platform

#endif  // _WIN32
