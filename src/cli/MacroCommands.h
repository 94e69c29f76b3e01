#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "macro/MacroAssignments.h"
#include "macro/MacroLibrary.h"
#include "support/KeyNames.h"
#include "support/XkbKeyNameService.h"

namespace kt57::cli {

// `kt57ctl macro …` on the configuration folder's macro.orb; args are the words after "macro":
//   list | show NAME | export NAME FILE | import FILE | delete NAME
// Returns an ExitStatus; nothing is written when a command fails. A damaged macro.orb is
// reported (exit 3) and left as it is.
int RunMacroCommand(const CliContext& ctx, const std::vector<std::string>& args);

// The macro library of a configuration folder with what reconciling profile entries needs, for
// commands that import profiles (`profile import`): pass &Assignments() as the MacroRelinker.
class CliMacroSupport {
  public:
    explicit CliMacroSupport(const std::filesystem::path& configFolder);

    MacroLibrary& Library() { return library_; }
    const KeyNames& Keys() const { return keys_; }
    MacroAssignments& Assignments() { return assignments_; }

    // The macro window's selection mode on a working record, as the user works it to put the
    // library's macro `name` on a button with the macro's own repetition mode: the window opens
    // on the record, the macro is chosen in the list, its repetition mode is chosen, and OK
    // commits. As in the window, the repetition number stays the one the record held (the
    // selection has no field for it). False, the record unchanged, for a name the library (as
    // loaded) does not have.
    bool ChooseMacro(std::u16string_view name, AssignmentEntry& working);

    // The system's key labels (the keyboard layout's own on Linux, the built-in table otherwise),
    // made when a name is first asked for: compiling the keyboard layout costs more than most
    // commands, which never name a key.
    class LazyKeyNameService : public KeyNameService {
      public:
        std::u16string KeyNameText(uint32_t request) const override {
            return System().KeyNameText(request);
        }
        uint32_t ScanCodeFromVirtualKey(uint32_t virtualKey) const override {
            return System().ScanCodeFromVirtualKey(virtualKey);
        }

      private:
        const KeyNameService& System() const {
            if (!system_) system_ = CreateSystemKeyNameService(nullptr);
            return *system_;
        }
        mutable std::unique_ptr<KeyNameService> system_;
    };

  private:
    LazyKeyNameService service_;
    KeyNames keys_{service_};
    MacroLibrary library_;
    MacroAssignments assignments_;
};

}  // namespace kt57::cli
