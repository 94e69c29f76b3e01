#include "platform/os/windows/InstanceSemaphore.h"

#include <windows.h>

#include <vector>

#include "platform/os/windows/WideText.h"

namespace kt57::platform {

std::wstring InstanceSemaphore::ObjectName(const std::string& name) {
    // The name as it is, in the namespace of the caller's session: a backslash would name
    // another namespace.
    std::wstring wide = WideFromUtf8(name);
    for (wchar_t& c : wide)
        if (c == L'\\') c = L'_';
    return wide;
}

std::unique_ptr<InstanceSemaphore> InstanceSemaphore::Claim(const std::string& name,
                                                            std::string& error) {
    HANDLE handle = CreateSemaphoreW(nullptr, 1, 1, ObjectName(name).c_str());
    const DWORD code = GetLastError();
    if (!handle) {
        error = "the instance semaphore cannot be made (error " + std::to_string(code) + ")";
        return nullptr;
    }
    if (code == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        error = "another copy is running";
        return nullptr;
    }
    return std::unique_ptr<InstanceSemaphore>(new InstanceSemaphore(handle));
}

bool InstanceSemaphore::IsHeld(const std::string& name) {
    HANDLE handle = OpenSemaphoreW(SYNCHRONIZE, FALSE, ObjectName(name).c_str());
    if (!handle) return false;
    CloseHandle(handle);
    return true;
}

namespace {

// The user SID in a process token, as bytes; empty when it cannot be read.
std::vector<uint8_t> UserOfToken(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<uint8_t> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!IsValidSid(sid)) return {};
    const auto* bytes = static_cast<const uint8_t*>(sid);
    return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid));
}

std::vector<uint8_t> UserOfProcess(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    std::vector<uint8_t> user = UserOfToken(token);
    CloseHandle(token);
    return user;
}

}  // namespace

bool ProcessOfThisUser(int64_t processId) {
    if (processId <= 0) return false;
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
    if (!process) return false;
    const std::vector<uint8_t> theirs = UserOfProcess(process);
    CloseHandle(process);
    const std::vector<uint8_t> ours = UserOfProcess(GetCurrentProcess());
    return !ours.empty() && theirs == ours;
}

std::optional<uint64_t> ProcessStartTime(int64_t processId) {
    if (processId <= 0) return std::nullopt;
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
    if (!process) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD exitCode = 0;
    const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    const bool timed = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!running || !timed) return std::nullopt;
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

InstanceSemaphore::~InstanceSemaphore() {
    CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace kt57::platform
