#pragma once

#include <sys/types.h>

#include <string>

namespace kt57::test {

// A D-Bus daemon of the test's own (the session bus configuration, a private socket), stopped on
// destruction.
class PrivateBus {
  public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Start(std::string& why);
    const std::string& Address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace kt57::test
