#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/EventLoop.h"
#include "support/ConfigFolderLock.h"

namespace kt57::gui {

// The utility's side of the per-user lock of the configuration folder (ConfigFolderLock): held
// for each step that reads and changes the folder's files or talks to the mouse (an attachment,
// a save, factory settings, an import or export, a profile switch, a firmware update), and
// given up when the step ends, so that it is never held while the window waits for the user.
//
// Steps nest (an attachment while a firmware update runs, a save inside the question before a
// close): the lock is taken by the outermost step and given up when it ends.
//
// A step waits for another program at most its bound. Meanwhile the loop and Qt run, so the
// window keeps drawing; the waiting handler is told what the step waits for. When the bound
// passes, the gave-up handler gets one sentence and the step does not run. A lock file that
// cannot be used at all (a folder no lock file can be made in) locks nothing: the step runs, as
// it would have without the lock, and it is said once on standard error.
class ConfigFolderGate {
  public:
    // Long enough for any exchange of settings another program makes with the mouse; short
    // enough that a click is never left unanswered for long.
    static constexpr std::chrono::milliseconds kUserBound{3000};
    static constexpr std::chrono::milliseconds kPoll{50};

    ConfigFolderGate(platform::EventLoop& loop, std::filesystem::path folder);
    ~ConfigFolderGate();
    ConfigFolderGate(const ConfigFolderGate&) = delete;
    ConfigFolderGate& operator=(const ConfigFolderGate&) = delete;

    using Sentence = std::function<void(const std::string& sentence)>;
    // The step starts to wait (and again when the program it waits for changes).
    void SetWaitingHandler(Sentence handler) { waiting_ = std::move(handler); }
    // The wait is over, held or given up.
    void SetWaitEndedHandler(std::function<void()> handler) { waitEnded_ = std::move(handler); }
    // The bound passed: the step will not run.
    void SetGaveUpHandler(Sentence handler) { gaveUp_ = std::move(handler); }

    // Starts a step, waiting up to bound; false when it gave up (the gave-up handler told, when
    // tell), and at once with nothing said while another step of this program waits.
    bool Enter(std::chrono::milliseconds bound = kUserBound, bool tell = true);
    // Starts a step only when the lock is free now; nothing is said either way.
    bool TryEnter();
    // Ends a step that Enter or TryEnter started.
    void Leave();

    // A step is running (the lock is held, or cannot be used at all).
    bool InStep() const { return depth_ > 0; }
    bool Waiting() const { return waiting_now_; }
    bool Held() const { return lock_.Held(); }
    ConfigFolderLock& Lock() { return lock_; }

  private:
    // Starts a step that cannot lock: the lock file is unusable.
    bool EnterUnlocked(const std::string& why);

    platform::EventLoop& loop_;
    ConfigFolderLock lock_;
    int depth_ = 0;
    bool waiting_now_ = false;
    bool unusableTold_ = false;
    Sentence waiting_;
    std::function<void()> waitEnded_;
    Sentence gaveUp_;
};

}  // namespace kt57::gui
