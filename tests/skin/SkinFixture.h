/*
 * Base for tests that drive a whole TSkin with simulated mouse input. Load writes the INI and
 * images and goes on to Create, which a test can also call alone after writing its own skin.ini.
 * One of them must run before E, Px or Click, which all use skin.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "SkinTestSupport.h"
#include "skin/TSkin.h"

namespace kt57::gui::test {

// A window with a flat-coloured skin, on virtual time, recording element events.
class SkinFixture : public ::testing::Test {
  protected:
    void Load(const std::vector<std::string>& lines, const std::string& extraScreen = "",
              int w = 300, int h = 200) {
        WriteFlatSkin(dir, "skin.ini", lines, w, h, extraScreen);
        Create();
    }
    void Create() {
        form = std::make_unique<QWidget>();
        skin = TSkin::CreateSkin(
            host, dir.Path(), "skin.ini", form.get(), nullptr,
            [this](TSkin& s, TSkinButton& e) {
                // Recorded first, so onEvent already finds its own event last in the list.
                events.push_back(e.name);
                if (onEvent) onEvent(s, e);
            },
            0, 0);
        ASSERT_TRUE(skin);
        host.under = skin->ImageControl();
    }
    TSkinButton& E(std::u16string_view name) {
        TSkinButton* e = skin->FindElement(name);
        EXPECT_NE(e, nullptr);
        return *e;
    }
    uint32_t Px(int x, int y) const { return skin->WindowPicture().Pixel(x, y); }
    // Hover, press, release: the last argument says whether the button is down.
    void Click(int x, int y) {
        skin->MouseInput(x, y, false);
        skin->MouseInput(x, y, true);
        skin->MouseInput(x, y, false);
    }

    // Destroyed in reverse order, so skin goes before the form, host and folder it was created
    // with.
    TempFolder dir;
    TestHost host;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<TSkin> skin;
    std::vector<std::u16string> events;
    std::function<void(TSkin&, TSkinButton&)> onEvent;
};

}  // namespace kt57::gui::test
