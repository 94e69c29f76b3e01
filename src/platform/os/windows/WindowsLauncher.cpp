/*
 * Takes a UTF-8 path and either starts it as a program or has it opened, with the result telling
 * which happened. Launch sorts the path with IsExecutableFile, and a program that fails to start
 * is not tried again by the open route. Failures are logged, except for an empty path.
 */
#include "platform/os/windows/WindowsLauncher.h"

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <system_error>

#include "platform/Log.h"
#include "platform/os/windows/WideText.h"

namespace kt57::platform {

WindowsLauncher::WindowsLauncher(Log& log, OpenHandler openHandler)
    : log_(log), openHandler_(std::move(openHandler)) {}

bool WindowsLauncher::IsExecutableFile(const std::string& path) {
    if (path.empty()) return false;
    const std::filesystem::path file(WideFromUtf8(path));
    std::error_code ec;
    // With an error code this returns false instead of throwing, so a missing file or a URL goes
    // on to the open route.
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    const std::wstring ext = file.extension().native();
    // Ordinal comparison ignores case without regard to the locale: "SETUP.EXE" yields ".EXE",
    // which matches.
    return CompareStringOrdinal(ext.c_str(), -1, L".exe", -1, TRUE) == CSTR_EQUAL ||
           CompareStringOrdinal(ext.c_str(), -1, L".com", -1, TRUE) == CSTR_EQUAL;
}

Launcher::Result WindowsLauncher::Launch(const std::string& path) {
    if (path.empty()) return Result::kFailed;
    const std::wstring wide = WideFromUtf8(path);
    if (IsExecutableFile(path)) {
        // The program's own name, quoted, is the whole command line: nothing of the path is
        // read as an argument.
        std::wstring commandLine = L"\"" + wide + L"\"";
        // "C:\Tools\a.exe" gives "C:\Tools"; a bare "a.exe" gives an empty folder, and the null
        // passed then lets the program inherit our current directory.
        const std::wstring folder = std::filesystem::path(wide).parent_path().native();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(wide.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
            // Closing these handles does not end the program; left open, they would leak with each
            // launch.
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            return Result::kStarted;
        }
        log_.Write("launch: could not start " + path + " (error " + std::to_string(GetLastError()) +
                   ")");
        return Result::kFailed;
    }
    // A handler that returns false is final: ShellExecuteW is used only when none was given.
    if (openHandler_) {
        if (openHandler_(path)) return Result::kOpened;
    } else {
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW reports success as a value above 32; lower ones are error codes.
        if (result > 32) return Result::kOpened;
    }
    log_.Write("launch: no program opens " + path);
    return Result::kFailed;
}

std::unique_ptr<Launcher> CreateSystemLauncher(Log& log, OpenHandler openHandler) {
    return std::make_unique<WindowsLauncher>(log, std::move(openHandler));
}

}  // namespace kt57::platform
