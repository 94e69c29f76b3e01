#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kt57::platform {

// One running copy per user session: a named mutex in the session's own namespace
// ("Local\kt57.<name>"), which the system drops when the holder ends, however it ends.
class InstanceMutex {
  public:
    // Creates the mutex and holds it; nothing when another holder has it already, or when it
    // cannot be made (then error says why).
    static std::unique_ptr<InstanceMutex> Claim(const std::string& name, std::string& error);
    // Whether some holder (this process or another) has the mutex now.
    static bool IsHeld(const std::string& name);

    ~InstanceMutex();
    InstanceMutex(const InstanceMutex&) = delete;
    InstanceMutex& operator=(const InstanceMutex&) = delete;

  private:
    explicit InstanceMutex(void* handle) : handle_(handle) {}
    void* handle_;
};

// Whether the process runs as the user of this process (the same user SID in its token).
bool ProcessOfThisUser(int64_t processId);
// When a running process was started (100 ns units of the system clock); none when it has ended
// or cannot be asked. With the id it tells a process from a later one that got the same id.
std::optional<uint64_t> ProcessStartTime(int64_t processId);

}  // namespace kt57::platform
