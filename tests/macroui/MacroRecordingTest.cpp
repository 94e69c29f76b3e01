#include <QLineEdit>
#include <QTest>

#include "MacroWindowFixture.h"
#include "macro/ui/MacroListView.h"

namespace kt57::gui::test {
namespace {

constexpr uint16_t kUp = 0x0052, kUpUp = 0x4052;  // the Up arrow's HID usage

uint16_t Delay(int ms) {
    return static_cast<uint16_t>(0xC000 | ms);
}

// The whole path: the record button, key events as the platform delivers them to the focused
// widget, pauses on virtual time, the stop button, and OK handing the macro to the caller.
TEST_F(MacroWindowTest, RecordingTurnsTimedKeyEventsIntoStepsAndDelays) {
    WriteLibrary({{u"Run", {kB, kBUp}}});
    MacroRecord record = Named(u"Run");
    const std::vector<uint16_t> expected = {kA,   Delay(500),  kUp,  Delay(40),
                                            kAUp, Delay(5000), kUpUp};
    run = [&](TFormSetup& w) {
        Click(u"BUTTON_Record_Start");
        ASSERT_TRUE(w.Recorder().IsRecording());
        EXPECT_FALSE(w.Skin()->IsEnabled(u"BUTTON_Record_Start"));
        EXPECT_TRUE(w.Skin()->IsEnabled(u"BUTTON_Record_Stop"));
        EXPECT_TRUE(Words().empty());  // the old steps go

        Key(Focused(), kXkbA, Qt::Key_A, QStringLiteral("a"), true);
        skinHost.loop.PassTime(250);
        // Holding the key: the platform repeats it as release + press pairs.
        Key(Focused(), kXkbA, Qt::Key_A, QStringLiteral("a"), false, true);
        Key(Focused(), kXkbA, Qt::Key_A, QStringLiteral("a"), true, true);
        skinHost.loop.PassTime(250);
        Key(Focused(), kXkbUp, Qt::Key_Up, QString(), true);
        skinHost.loop.PassTime(40);
        Key(Focused(), kXkbA, Qt::Key_A, QStringLiteral("a"), false);
        skinHost.loop.PassTime(12000);  // a long pause is recorded as 5,000 ms
        Key(Focused(), kXkbUp, Qt::Key_Up, QString(), false);
        EXPECT_EQ(Words(), expected);
        const MacroStepList& steps = w.Editor().Steps();
        EXPECT_EQ(steps.At(1).text, u"500 ms");
        EXPECT_EQ(steps.At(5).text, u"5000 ms");
        EXPECT_FALSE(steps.At(0).text.empty());
        EXPECT_NE(steps.At(0).text, steps.At(2).text);
        EXPECT_EQ(steps.Focused(), 6);  // the newest step is selected

        Click(u"BUTTON_Record_Stop");
        EXPECT_FALSE(w.Recorder().IsRecording());
        EXPECT_EQ(Words(), expected);
        ASSERT_NE(library.Slot(0), nullptr);
        EXPECT_EQ(library.Slot(0)->assignment.eventCount, expected.size());
        // Not recording: the arrow keys move in the list again instead of becoming steps.
        w.StepList()->setFocus();
        QTest::keyClick(w.StepList(), Qt::Key_Home);
        EXPECT_EQ(steps.Focused(), 0);
        EXPECT_EQ(Words(), expected);
        Click(u"Ok");
    };
    ASSERT_EQ(Open(kModeMacroManager, record), 1);
    ASSERT_EQ(record.assignment.eventCount, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(record.Event(static_cast<int>(i)).word, expected[i]) << i;
    }
}

// While the program is not the active application the keyboard capture is off: keys are neither
// recorded nor withheld. The window in front counts as an active program even when the platform
// reports the application state late.
TEST_F(MacroWindowTest, KeysAreRecordedOnlyWhileTheProgramIsActive) {
    WriteLibrary({{u"Run", {kB, kBUp}}});
    MacroRecord record = Named(u"Run");
    run = [&](TFormSetup& w) {
        Click(u"BUTTON_Start_Record");
        ASSERT_TRUE(w.Recorder().IsRecording());
        QLineEdit* name = w.NameEdit();
        name->setFocus();
        name->end(false);
        skinHost.foreground = false;
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        Type(Focused(), kXkbA, Qt::Key_A, QStringLiteral("a"));
        EXPECT_TRUE(Words().empty());
        EXPECT_EQ(name->text(), QStringLiteral("Runa"));

        skinHost.foreground = true;
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        Type(Focused(), kXkbB, Qt::Key_B, QStringLiteral("b"));
        EXPECT_EQ(Words(), (std::vector<uint16_t>{kB, Delay(100), kBUp}));
        EXPECT_EQ(name->text(), QStringLiteral("Runa"));

        emit qApp->applicationStateChanged(Qt::ApplicationInactive);  // window still in front
        Type(Focused(), kXkbA, Qt::Key_A, QStringLiteral("a"));
        EXPECT_EQ(Words().size(), 7u);
        EXPECT_EQ(name->text(), QStringLiteral("Runa"));
        Click(u"BUTTON_Start_Record");
    };
    Open(kModeMacroManager, record);
}

}  // namespace
}  // namespace kt57::gui::test
