#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kt57::platform {

// One running copy per user session: a named semaphore (initial count 1, maximum 1) under the
// name itself, in the namespace of the caller's session. The first copy creates it and keeps its
// handle open; the system destroys it when the last handle closes, so also when the holder ends,
// however it ends. A later copy finds that it exists already.
class InstanceSemaphore {
  public:
    // Creates the semaphore and keeps it; nothing when it exists already, or when it cannot be
    // made (then error says why).
    static std::unique_ptr<InstanceSemaphore> Claim(const std::string& name, std::string& error);
    // Whether the semaphore exists now (kept by this process or another).
    static bool IsHeld(const std::string& name);
    // The system's name of the object: the name, with every backslash replaced by "_" so that it
    // cannot reach another namespace.
    static std::wstring ObjectName(const std::string& name);

    ~InstanceSemaphore();
    InstanceSemaphore(const InstanceSemaphore&) = delete;
    InstanceSemaphore& operator=(const InstanceSemaphore&) = delete;

  private:
    explicit InstanceSemaphore(void* handle) : handle_(handle) {}
    void* handle_;
};

// Whether the process runs as the user of this process (the same user SID in its token).
bool ProcessOfThisUser(int64_t processId);
// When a running process was started (100 ns units of the system clock); none when it has ended
// or cannot be asked. With the id it tells a process from a later one that got the same id.
std::optional<uint64_t> ProcessStartTime(int64_t processId);

}  // namespace kt57::platform
