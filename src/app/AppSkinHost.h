#pragma once

#include <QString>

#include "skin/SkinHintWindow.h"
#include "skin/SkinHost.h"

namespace kt57::gui {

// The skin engine's view of this application: its loop, element-event nesting, message check
// word, main font and balloon hint. The desktop queries are Qt's; tests override them.
class AppSkinHost : public SkinHost {
  public:
    AppSkinHost(platform::EventLoop& loop, uint32_t checkWord)
        : loop_(loop), checkWord_(checkWord), balloon_(loop) {}

    platform::EventLoop& Loop() override { return loop_; }
    SkinEventNesting& EventNesting() override { return nesting_; }
    uint32_t MessageCheckWord() const override { return checkWord_; }
    QString MainFontName() const override { return fontName_; }
    int MainFontCharset() const override { return charset_; }
    BalloonHint* Balloon() override { return &balloon_; }
    SkinImagePrefetch* ImagePrefetch() override { return prefetch_; }
    void SetImagePrefetch(SkinImagePrefetch* prefetch) { prefetch_ = prefetch; }

    void SetMainFont(const QString& name, int charset) {
        fontName_ = name;
        charset_ = charset;
    }
    SkinHintWindow& HintWindow() { return balloon_; }

  private:
    platform::EventLoop& loop_;
    uint32_t checkWord_;
    SkinEventNesting nesting_;
    SkinHintWindow balloon_;
    QString fontName_;
    int charset_ = 1;
    SkinImagePrefetch* prefetch_ = nullptr;
};

}  // namespace kt57::gui
