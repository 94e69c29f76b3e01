#include "platform/os/windows/InstanceMutex.h"

#include <windows.h>

#include "platform/os/windows/WideText.h"

namespace kt57::platform {

namespace {
std::wstring MutexName(const std::string& name) {
    // A backslash would name another namespace.
    std::wstring wide = WideFromUtf8(name);
    for (wchar_t& c : wide)
        if (c == L'\\') c = L'_';
    return L"Local\\kt57." + wide;
}
}  // namespace

std::unique_ptr<InstanceMutex> InstanceMutex::Claim(const std::string& name, std::string& error) {
    HANDLE handle = CreateMutexW(nullptr, TRUE, MutexName(name).c_str());
    const DWORD code = GetLastError();
    if (!handle) {
        error = "the instance mutex cannot be made (error " + std::to_string(code) + ")";
        return nullptr;
    }
    // CreateMutexW succeeds for an existing mutex too and returns a handle to it; only the error
    // code tells the cases apart. That handle is closed, since keeping it would keep the mutex
    // alive after its holder ends.
    if (code == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        error = "another copy is running";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<InstanceMutex>(new InstanceMutex(handle));
}

bool InstanceMutex::IsHeld(const std::string& name) {
    // This tests that the mutex exists, without waiting on it or taking it.
    HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, MutexName(name).c_str());
    if (!handle) return false;
    CloseHandle(handle);
    return true;
}

// Windows lets only the owning thread release a mutex, so the object should end on the thread that
// called Claim.
InstanceMutex::~InstanceMutex() {
    ReleaseMutex(static_cast<HANDLE>(handle_));
    CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace kt57::platform
