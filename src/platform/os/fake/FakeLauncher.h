#pragma once

#include <string>
#include <vector>

#include "platform/os/Launcher.h"

namespace kt57::platform {

// Records what would have been started.
class FakeLauncher : public Launcher {
  public:
    Result result = Result::kStarted;
    std::vector<std::string> launched;

    Result Launch(const std::string& path) override {
        launched.push_back(path);
        return result;
    }
};

}  // namespace kt57::platform
