#pragma once

#include "platform/os/Launcher.h"

namespace kt57::platform {

// posix_spawn for executables (argument vector: the path alone, the environment of this
// process), the open handler or "xdg-open PATH" for everything else. Children are reaped by a
// small detached thread each, so none is left as a zombie.
class PosixLauncher : public Launcher {
  public:
    PosixLauncher(Log& log, OpenHandler openHandler);
    Result Launch(const std::string& path) override;

    // A regular file this user may execute (a folder never is).
    static bool IsExecutableFile(const std::string& path);

  private:
    bool Spawn(const std::string& program, const std::vector<std::string>& argv, bool searchPath);

    Log& log_;
    OpenHandler openHandler_;
};

}  // namespace kt57::platform
