// The macro window driven the way a desktop drives it: mouse events on the skin's picture with
// no synthetic motion in between, and keys through the focus widget.
#include <QLineEdit>
#include <QTest>

#include "MacroWindowFixture.h"
#include "macro/ui/MacroListView.h"

namespace kt57::gui::test {
namespace {

class MacroWindowInput : public MacroWindowTest {
  protected:
    const std::vector<uint16_t> five = {kA, kAUp, kB, kBUp, kA};
    void SetUp() override { WriteLibrary({{u"M", five}}); }
    void ClickRow(int row) {
        QTest::mouseClick(window->StepList()->viewport(), Qt::LeftButton, {},
                          QPoint(100, row * 16 + 8));
    }
};

// Start and stop, opening and closing the insert page: the second click on the same spot, with
// only keys typed in between, acts as the first did. While recording, the name field does not
// take the focus from the disabled lists.
TEST_F(MacroWindowInput, RecordButtonsAndTheInsertToggleAnswerEveryClickInPlace) {
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        TSkin& main = *w.Skin();
        TSkin& page = *w.InsertRecordSkin();
        ClickRow(1);
        ClickInPlace(main, u"BUTTON_Start_Record");
        ASSERT_TRUE(w.Recorder().IsRecording());
        EXPECT_NE(QApplication::focusWidget(), w.NameEdit());
        Type(Focused(), kXkbA, Qt::Key_A, QStringLiteral("a"));
        EXPECT_EQ(w.NameEdit()->text(), QStringLiteral("M"));
        ClickInPlace(main, u"BUTTON_Start_Record");
        EXPECT_FALSE(w.Recorder().IsRecording());
        EXPECT_EQ(Words(), (std::vector<uint16_t>{kA, 0xC000 | 100, kAUp}));

        ClickRow(0);
        ClickInPlace(main, u"Macro_Item_Insert");
        ASSERT_EQ(w.InsertVariant(), 1);
        ClickInPlace(page, u"BUTTON_Start_Record");
        ASSERT_TRUE(w.Recorder().IsRecording());
        Type(Focused(), kXkbB, Qt::Key_B, QStringLiteral("b"));
        ClickInPlace(page, u"BUTTON_Start_Record");
        EXPECT_FALSE(w.Recorder().IsRecording());
        ClickInPlace(main, u"Macro_Item_Insert");
        EXPECT_EQ(w.InsertVariant(), 0);
        // Recorded after step 1; closing the page keeps what was recorded.
        EXPECT_EQ(Words(), (std::vector<uint16_t>{kA, kB, 0xC000 | 100, kBUp, 0xC000 | 100, kAUp}));

        // Every click of a button clicked again and again in place counts.
        ClickRow(5);
        for (int i = 0; i < 3; ++i) ClickInPlace(main, u"Macro_Item_Up");
        EXPECT_EQ(w.Editor().Steps().FirstSelected(), 2);
        EXPECT_EQ(Words(), (std::vector<uint16_t>{kA, kB, kAUp, 0xC000 | 100, kBUp, 0xC000 | 100}));
    };
    Open(kModeMacroManager, record);
}

// With the insert page open only the page, the toggle that closes it and the window's Cancel
// are usable; the main page's own insert mode menu opens the page only on the terms of
// "Macro_Item_Insert" (exactly one selected step).
TEST_F(MacroWindowInput, InsertPageTakesOverTheMainPage) {
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        TSkin& main = *w.Skin();
        menuChoice = 0;  // "Start Record before"
        ASSERT_EQ(w.Editor().Steps().SelectedCount(), 0);
        EXPECT_FALSE(main.IsEnabled(u"Macro_Item_Insert"));
        EXPECT_FALSE(main.IsEnabled(u"Insert Mode Select"));
        EXPECT_EQ(main.FindElement(u"Insert Mode Select")->caption, services.LanguageText(143));
        Click(u"Insert Mode Select");
        EXPECT_TRUE(shownMenus.empty());
        EXPECT_EQ(w.InsertVariant(), 0);

        ClickRow(2);
        EXPECT_TRUE(main.IsEnabled(u"Insert Mode Select"));
        Click(u"Insert Mode Select");
        ASSERT_EQ(shownMenus.size(), 1u);
        EXPECT_EQ(w.InsertMode(), 0);
        ASSERT_EQ(w.InsertVariant(), 1);
        EXPECT_EQ(main.FindElement(u"Insert Mode Select")->caption, services.LanguageText(142));
        for (auto name : {u"Ok", u"Insert Mode Select", u"BUTTON_New", u"Macro_Select",
                          u"BUTTON_Start_Record", u"BUTTON_LoopTimes", u"Macro_Item_Delete"}) {
            EXPECT_FALSE(main.IsEnabled(name)) << QString::fromStdU16String(name).toStdString();
        }
        EXPECT_FALSE(w.StepList()->isEnabled());
        EXPECT_FALSE(w.NameList()->isEnabled());
        EXPECT_TRUE(main.IsEnabled(u"Cancel"));
        EXPECT_TRUE(main.IsEnabled(u"Macro_Item_Insert"));
        EXPECT_TRUE(w.InsertRecordSkin()->IsEnabled(u"BUTTON_Start_Record"));

        ClickPage(u"Cancel");
        EXPECT_EQ(w.InsertVariant(), 0);
        EXPECT_TRUE(main.IsEnabled(u"Ok"));
        EXPECT_TRUE(w.StepList()->isEnabled());
    };
    Open(kModeMacroManager, record);
}

// The pointer over the playback panel, away from its controls, is over the insert page's area
// only: that area is not an element one can hover, so the checked radio mark and the panel's
// background stay as they were drawn.
TEST_F(MacroWindowInput, HoveringThePlaybackPanelRepaintsNothing) {
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        TSkin& main = *w.Skin();
        ASSERT_TRUE(main.IsChecked(u"BUTTON_Delay_ON"));
        const QPoint mark = Centre(main, u"BUTTON_Delay_ON");
        const QPoint empty(580, 250);  // inside "Page Insert Option", on no other element
        const SkinBitmap& picture = main.WindowPicture();
        const uint32_t markBefore = picture.Pixel(mark.x(), mark.y());
        const uint32_t emptyBefore = picture.Pixel(empty.x(), empty.y());
        EXPECT_EQ(markBefore, kDown);
        SendMouse(main, QEvent::MouseMove, empty, Qt::NoButton);
        SendMouse(main, QEvent::MouseMove, empty + QPoint(2, 2), Qt::NoButton);
        EXPECT_FALSE(main.AnyElementActive());
        EXPECT_EQ(picture.Pixel(mark.x(), mark.y()), markBefore);
        EXPECT_EQ(picture.Pixel(empty.x(), empty.y()), emptyBefore);
    };
    Open(kModeMacroManager, record);
}

// Escape and Enter on whatever has the focus act as the window's Cancel and OK; with the insert
// page open they act on the page first; while recording they are recorded like any key.
TEST_F(MacroWindowInput, EscapeCancelsAndEnterConfirms) {
    enum Focus { kStepList, kRepeatField, kWindow };
    const struct {
        int mode;
        Focus focus;
        Qt::Key key;
        int result;
    } cases[] = {
        {kModeMacroManager, kStepList, Qt::Key_Escape, 2},
        {kModeMacroManager, kRepeatField, Qt::Key_Return, 1},
        {kModeMacroManager, kStepList, Qt::Key_Enter, 1},
        {kModeMacroSelect, kWindow, Qt::Key_Escape, 2},
        {kModeMacroSelect, kWindow, Qt::Key_Return, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", key " << c.key);
        MacroRecord record = Named(u"M");
        record.repeatValue = 3;
        bool focused = false;
        run = [&](TFormSetup& w) {
            QWidget* target = c.focus == kStepList      ? static_cast<QWidget*>(w.StepList())
                              : c.focus == kRepeatField ? static_cast<QWidget*>(w.RepeatEdit())
                                                        : static_cast<QWidget*>(&w);
            target->setFocus();
            focused = target == &w || target->hasFocus();
            QTest::keyClick(target, c.key);
        };
        EXPECT_EQ(Open(c.mode, record), c.result);
        EXPECT_TRUE(focused);
        EXPECT_EQ(record.Name(), u"M");
        EXPECT_EQ(record.assignment.eventCount, c.result == 1 ? 5 : 0);
    }

    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        ClickRow(1);
        Click(u"Macro_Item_Insert");
        ASSERT_EQ(w.InsertVariant(), 1);
        QTest::keyClick(w.StepList(), Qt::Key_Return);  // the page's SAVE: nothing recorded yet
        EXPECT_EQ(w.InsertVariant(), 1);
        QTest::keyClick(Focused(), Qt::Key_Escape);  // the page's CANCEL
        EXPECT_EQ(w.InsertVariant(), 0);
        ASSERT_TRUE(w.IsOpen());

        Click(u"BUTTON_Start_Record");
        Key(Focused(), 9, Qt::Key_Escape, QStringLiteral("\x1b"), true);
        Key(Focused(), 9, Qt::Key_Escape, QStringLiteral("\x1b"), false);
        EXPECT_EQ(Words(), (std::vector<uint16_t>{0x0029, 0x4029}));
        Click(u"BUTTON_Start_Record");
        QTest::keyClick(Focused(), Qt::Key_Escape);
    };
    EXPECT_EQ(Open(kModeMacroManager, record), 2);
}

// A key-capture mode: while its capture field has the focus, Escape and Enter are keys for it.
class CapturePage : public MacroWindowModePage {
  public:
    void Open(MacroModePageContext& c) override {
        field = new QLineEdit(&c.form);
        field->setGeometry(10, 40, 100, 20);
        field->show();
    }
    void ElementClicked(TSkinButton&) override {}
    bool Commit() override { return true; }
    bool WantsKeyCapture() const override { return true; }
    QWidget* CaptureField() const override { return field; }
    void KeyCaptured(const std::u16string& name, uint16_t) override { captured.push_back(name); }
    void Close() override {
        delete field;
        field = nullptr;
    }
    QLineEdit* field = nullptr;
    std::vector<std::u16string> captured;
};

// A dialog that asks for a key opens with its capture field focused: the first key typed is the
// key chosen, Escape and Enter included. Once the focus is elsewhere they answer the dialog.
TEST_F(MacroWindowInput, KeyCaptureFieldHasTheFocusFromTheStart) {
    WriteNamedSkin(skins, "skin_shortcut.ini",
                   {"Ok, 200,160,40,20", "Cancel, 250,160,40,20", "Caption Title, 10,10,200,20"},
                   300, 200);
    CapturePage page;
    MakeWindow();
    window->SetModePage(kModeKeyCombination, &page);
    MacroRecord record{};
    run = [&](TFormSetup&) {
        EXPECT_EQ(QApplication::focusWidget(), page.field);
        Key(Focused(), 38, Qt::Key_A, QStringLiteral("a"), true);
        Key(Focused(), 9, Qt::Key_Escape, QStringLiteral("\x1b"), true);
        Key(Focused(), 36, Qt::Key_Return, QStringLiteral("\r"), true);
    };
    EXPECT_EQ(Open(kModeKeyCombination, record), 2);  // still open when the run ended
    ASSERT_EQ(page.captured.size(), 3u);
    EXPECT_NE(page.captured[1], page.captured[2]);

    page.captured.clear();
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        MacroRecord other{};
        run = [&](TFormSetup& w) {
            w.setFocus(Qt::OtherFocusReason);
            ASSERT_NE(QApplication::focusWidget(), page.field);
            QTest::keyClick(Focused(), key);
        };
        EXPECT_EQ(Open(kModeKeyCombination, other), key == Qt::Key_Escape ? 2 : 1);
    }
    EXPECT_TRUE(page.captured.empty());
}

}  // namespace
}  // namespace kt57::gui::test
