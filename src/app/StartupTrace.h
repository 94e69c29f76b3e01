#pragma once

#include <QElapsedTimer>

#include <string>

namespace kt57::gui {

// Timestamps of the start-up steps, written to stderr when the environment variable
// KT57_STARTUP_TRACE is set (to anything but "0"): how long each step took (wall time and the
// GUI thread's CPU time) and the time since the trace began. Off, it costs one branch per mark.
class StartupTrace {
  public:
    // Reads KT57_STARTUP_TRACE.
    StartupTrace();
    explicit StartupTrace(bool on);

    bool On() const { return on_; }
    void Mark(const char* step);

  private:
    bool on_;
    QElapsedTimer timer_;
    qint64 last_ = 0;
    qint64 lastCpu_ = -1;
};

}  // namespace kt57::gui
