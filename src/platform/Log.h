#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kt57::platform {

// Where the platform layer reports what a user or a developer should know about but that is no
// failure of a call (a hot-plug monitor that could not be made, a device that cannot be opened).
// Passed in by reference; there is no process-wide logger. Write may be called from any thread.
class Log {
  public:
    virtual ~Log() = default;
    // One message, without a trailing newline.
    virtual void Write(std::string_view message) = 0;
};

// Writes each message as one line to standard error.
class StderrLog : public Log {
  public:
    void Write(std::string_view message) override;

  private:
    std::mutex mutex_;
};

// Keeps the messages, for tests.
class MemoryLog : public Log {
  public:
    void Write(std::string_view message) override;
    std::vector<std::string> Lines() const;
    // Number of messages that contain text.
    size_t Count(std::string_view text) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Drops everything.
class NullLog : public Log {
  public:
    void Write(std::string_view) override {}
};

}  // namespace kt57::platform
