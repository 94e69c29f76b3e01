/*
 * Checks the application look of line edits by drawing them and reading pixels back. The fixture
 * applies the style and gives the fields a white parent, Render() turns a field into an image, and
 * the small colour helpers judge it with tolerances. The border test skips widgets and asks the
 * style to draw the panel itself.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QWidget>

#include <functional>

#include "app/AppFieldStyle.h"

namespace kt57::gui::test {
namespace {

// Whether some pixel inside the field's border matches (the rounded corners show the parent).
bool AnyPixel(const QImage& image, const std::function<bool(QColor)>& match) {
    // Three pixels are left out on each side, so a 200 by 30 image is searched from (3, 3) to
    // (196, 26). An image six pixels wide or high has nothing left to search and gives false.
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x)
            if (match(image.pixelColor(x, y))) return true;
    return false;
}

// Each channel has to be within the tolerance by itself; differences are not added up.
bool Near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A plain mean of the channels, in whole numbers: (20, 23, 29) gives 72 / 3 = 24, which counts as
// dark under the limit of 40 used below.
int Lightness(QColor c) {
    return (c.red() + c.green() + c.blue()) / 3;
}

class AppStyleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ApplyAppStyle(*qApp);
        parent_.resize(300, 60);
        // A light parent makes a field that draws no background of its own stand out.
        parent_.setAutoFillBackground(true);
        QPalette light = parent_.palette();
        light.setColor(QPalette::Window, Qt::white);
        parent_.setPalette(light);
    }

    QImage Render(QLineEdit& edit) {
        // The fixed geometry is what lets the tests pick sample points by their distance from the
        // right edge.
        edit.setGeometry(10, 10, 200, 30);
        parent_.show();
        QCoreApplication::processEvents();
        return edit.grab().toImage();
    }

    QWidget parent_;
};

TEST_F(AppStyleTest, PlainFieldsAreDarkWithWhiteTextAndDimmedWhenDisabled) {
    for (const bool frame : {true, false}) {
        QLineEdit edit(&parent_);
        edit.setFrame(frame);
        edit.setText(QStringLiteral("MMMM"));
        const QImage on = Render(edit);
        // At 200 by 30 pixels this is (180, 15), well to the right of the short text, so it
        // samples the background alone.
        const QColor middle = on.pixelColor(on.width() - 20, on.height() / 2);
        EXPECT_LT(Lightness(middle), 40) << "frame " << frame;
        EXPECT_TRUE(AnyPixel(on, [](QColor c) { return Lightness(c) > 200; })) << "frame " << frame;

        edit.setEnabled(false);
        const QImage off = Render(edit);
        EXPECT_LT(Lightness(off.pixelColor(off.width() - 20, off.height() / 2)), 40);
        // The text fades: nothing near white is left.
        EXPECT_FALSE(AnyPixel(off, [](QColor c) { return Lightness(c) > 160; }))
            << "frame " << frame;
    }
}

TEST_F(AppStyleTest, AFieldsOwnPaletteStillColoursItsTextAndBackground) {
    // The macro window marks a taken name by the text colour of the field's palette, and the
    // pages fill their fields with the skin's backdrop: both must survive the application look.
    for (const bool frame : {true, false}) {
        QLineEdit edit(&parent_);
        edit.setFrame(frame);
        edit.setText(QStringLiteral("MMMM"));
        // Drawing once first puts the field under the application style before its palette is read
        // and changed.
        Render(edit);
        QPalette p = edit.palette();
        p.setColor(QPalette::Base, QColor(0, 0, 96));
        p.setColor(QPalette::Text, QColor(255, 0, 255));
        edit.setPalette(p);
        const QImage image = Render(edit);
        EXPECT_TRUE(
            Near(image.pixelColor(image.width() - 20, image.height() / 2), QColor(0, 0, 96)))
            << "frame " << frame;
        EXPECT_TRUE(AnyPixel(image, [](QColor c) { return Near(c, QColor(255, 0, 255), 60); }))
            << "frame " << frame;
    }
}

TEST_F(AppStyleTest, TheBorderIsSubtleAndTakesTheAccentOnFocus) {
    struct Case {
        QStyle::State state;
        QColor border;
    };
    // The last case has focus without State_Enabled and expects no accent, so being disabled
    // outweighs focus.
    for (const Case c : {Case{QStyle::State_Enabled, QColor(0x2B, 0x2F, 0x39)},
                         Case{QStyle::State_Enabled | QStyle::State_HasFocus, QColor(32, 183, 251)},
                         Case{QStyle::State_HasFocus, QColor(0x22, 0x25, 0x2D)}}) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QStyleOptionFrame option;
        option.rect = image.rect();
        option.state = c.state;
        option.lineWidth = 1;
        option.palette = QApplication::palette();
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&image);
            QApplication::style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter);
        }
        // The middle of the top edge keeps clear of the rounded corners; (20, 10) below is the
        // centre of the panel.
        EXPECT_TRUE(Near(image.pixelColor(20, 0), c.border, 12)) << c.border.name().toStdString();
        EXPECT_TRUE(Near(image.pixelColor(20, 10), QColor(0x14, 0x17, 0x1D), 4));
    }
}

TEST_F(AppStyleTest, ApplyingTwiceKeepsTheStyle) {
    QStyle* style = QApplication::style();
    const QPalette palette = QApplication::palette();
    ApplyAppStyle(*qApp);
    // Comparing the pointer shows that the second call did not install a new style object.
    EXPECT_EQ(QApplication::style(), style);
    EXPECT_EQ(QApplication::palette(), palette);
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), QColor(32, 183, 251));
}

}  // namespace
}  // namespace kt57::gui::test
