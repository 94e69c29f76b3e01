/*
 * Supplies the text typing and launcher factories on platforms other than Linux and Windows, where
 * both report failure for every request. On Linux and Windows nothing here is compiled in.
 */
#include "platform/os/fake/FakeTextTyping.h"

#include "platform/Log.h"
#include "platform/os/fake/FakeLauncher.h"

namespace kt57::platform {

#if !defined(__linux__) && !defined(_WIN32)
namespace {
class UnsupportedTextTyping : public TextTyping {
  public:
    explicit UnsupportedTextTyping(Log& log) : log_(log) {}
    bool TypeText(const std::u16string&) override {
        // The flag belongs to the object, so each instance logs its first attempt only.
        if (!logged_) log_.Write("text entry: typing into other windows is not supported here");
        logged_ = true;
        return false;
    }

  private:
    Log& log_;
    bool logged_ = false;
};

class UnsupportedLauncher : public Launcher {
  public:
    Result Launch(const std::string&) override { return Result::kFailed; }
};
}  // namespace

std::unique_ptr<TextTyping> CreateSystemTextTyping(Log& log) {
    return std::make_unique<UnsupportedTextTyping>(log);
}

// The open handler is ignored, so documents and folders fail here just as programs do.
std::unique_ptr<Launcher> CreateSystemLauncher(Log&, OpenHandler) {
    return std::make_unique<UnsupportedLauncher>();
}
#endif

}  // namespace kt57::platform
