// Under native Wayland the program's other top-level windows get the main window as their
// transient parent when they are shown, so a tiling compositor opens them over it.
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/DialogParents.h"

namespace kt57::gui {
namespace {

TEST(DialogParentsTest, WindowsShownGetTheMainWindowAsParentOnlyWhenActive) {
    for (const bool active : {true, false}) {
        QWidget main(nullptr, Qt::FramelessWindowHint | Qt::Window);
        qApp->installEventFilter(new DialogParents(main, active));
        main.show();
        QWidget dialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog);
        QWidget tip(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        QWidget child(&dialog);  // not a window of its own
        dialog.show();
        tip.show();
        ASSERT_NE(dialog.windowHandle(), nullptr);
        EXPECT_EQ(dialog.windowHandle()->transientParent(), active ? main.windowHandle() : nullptr)
            << "active " << active;
        EXPECT_EQ(tip.windowHandle()->transientParent(), nullptr);
        EXPECT_EQ(main.windowHandle()->transientParent(), nullptr);

        // A parent the window already has is kept.
        QWidget other(nullptr, Qt::Window);
        other.show();
        QWidget second(nullptr, Qt::Dialog);
        second.winId();
        second.windowHandle()->setTransientParent(other.windowHandle());
        second.show();
        EXPECT_EQ(second.windowHandle()->transientParent(), other.windowHandle());
    }
}

}  // namespace
}  // namespace kt57::gui
