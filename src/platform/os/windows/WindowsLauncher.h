#pragma once

#include "platform/os/Launcher.h"

namespace kt57::platform {

// CreateProcessW for programs (an .exe or .com file: the path alone is its command line, its
// folder the working folder, no shell in between), the open handler or ShellExecuteW's "open"
// for everything else (documents, folders, URLs).
class WindowsLauncher : public Launcher {
  public:
    WindowsLauncher(Log& log, OpenHandler openHandler);
    Result Launch(const std::string& path) override;

    // A regular file whose name ends in .exe or .com, in any case.
    static bool IsExecutableFile(const std::string& path);

  private:
    Log& log_;
    OpenHandler openHandler_;
};

}  // namespace kt57::platform
