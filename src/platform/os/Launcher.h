#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kt57::platform {

class Log;

// Starts what a launch assignment names. An executable file is started directly with no
// arguments — never through a shell, so nothing in the path is interpreted; anything else (a
// document, a folder, a URL-like name) goes to the desktop's default handler.
class Launcher {
  public:
    enum class Result { kStarted, kOpened, kFailed };
    virtual ~Launcher() = default;
    virtual Result Launch(const std::string& path) = 0;
};

// Opens a non-executable path with the desktop's default handler; false when it could not.
using OpenHandler = std::function<bool(const std::string& path)>;

// The launcher of this platform. Executables are spawned directly (posix_spawn with an argument
// vector of the path alone); other paths go to openHandler, or, without one, to "xdg-open" with
// the path as its only argument.
std::unique_ptr<Launcher> CreateSystemLauncher(Log& log, OpenHandler openHandler = {});

}  // namespace kt57::platform
