#pragma once

#include <memory>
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

}  // namespace kt57::platform
