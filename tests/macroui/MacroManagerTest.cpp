/*
 * Runs the macro window through its modes and checks what Open returns and what reaches the
 * record, the library in memory and the library file. A test prepares a library and a record,
 * assigns `run`, and calls Open, during which `run` clicks and types in the window. An accepted
 * window gives 1; cancelling, a refusing page or having nothing to choose gives 2. Menus and
 * message boxes are answered by values set beforehand, such as `menuChoice`, so these must be in
 * place before the click that opens one.
 */
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <iterator>

#include "MacroWindowFixture.h"
#include "macro/ui/MacroListView.h"
#include "skin/FileStartFolder.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui::test {
namespace {

// Reads the file unchanged in binary mode, so two results can be compared byte for byte. A file
// that cannot be opened gives an empty vector.
std::vector<char> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The middle of a 16-pixel row in viewport coordinates: row 4 gives y = 72. Rows beyond the last
// step are allowed and hit the empty area.
QPoint RowPoint(int row) {
    return QPoint(100, row * 16 + 8);
}

TEST_F(MacroWindowTest, SelectionModeWithEmptyLibraryReturnsTwoWithoutShowing) {
    bool shown = false;
    run = [&](TFormSetup&) { shown = true; };
    MacroRecord record = Named(u"Run");
    // A copy from before the call, so that any change to the record shows up, not just one to its
    // name.
    const MacroRecord before = record;
    EXPECT_EQ(Open(kModeMacroSelect, record), 2);
    EXPECT_FALSE(shown);
    EXPECT_EQ(record, before);
    EXPECT_FALSE(services.ModalWindowOpen());
    EXPECT_FALSE(window->IsOpen());
}

TEST_F(MacroWindowTest, SelectionModeStoresTheChosenMacroAndRepeatMode) {
    WriteLibrary({{u"Run", {kA, kAUp}}, {u"Jump", {kB, kBUp}}});
    MacroRecord record = Named(u"Run");
    record.repeatValue = 4;
    // Answers the menu that "Macro Select" opens: index 1 is the second name in the library,
    // "Jump".
    menuChoice = 1;
    run = [&](TFormSetup& w) {
        EXPECT_TRUE(w.isVisible());
        Click(u"Macro Select");
        Click(u"Repeat Always");
        Click(u"Ok");
    };
    ASSERT_EQ(Open(kModeMacroSelect, record), 1);
    EXPECT_EQ(record.Name(), u"Jump");
    EXPECT_EQ(record.assignment.eventCount, 2);
    EXPECT_EQ(record.Event(0).word, kB);
    EXPECT_EQ(record.repeatUntilPressMode, 1);
    // Masking with 0x80 tests this one bit of the type and leaves the others open.
    EXPECT_EQ(record.assignment.type & 0x80, 0x80);
    EXPECT_EQ(record.repeatValue, 4);  // not editable in this mode
}

// A mode page that writes a marker into the record and can refuse.
class FakeModePage : public MacroWindowModePage {
  public:
    // Keeps the address of the window's context, because Commit gets no argument and writes into
    // the macro through it. The context therefore has to live from Open until Commit.
    void Open(MacroModePageContext& c) override {
        context = &c;
        opened++;
    }
    void ElementClicked(TSkinButton& e) override { clicks.push_back(e.name); }
    bool Commit() override {
        // The marker is written before the answer is given, so a refused commit leaves a change
        // behind that the window must not pass on to the record.
        context->macro.assignment.eventCount = 5;
        return accept;
    }
    bool WantsKeyCapture() const override { return false; }
    QWidget* CaptureField() const override { return nullptr; }
    void KeyCaptured(const std::u16string&, uint16_t) override {}
    void Close() override { closed++; }

    MacroModePageContext* context = nullptr;
    bool accept = true;
    int opened = 0, closed = 0;
    std::vector<std::u16string> clicks;
};

TEST_F(MacroWindowTest, DialogModesNeedAPageAndShareTheFrame) {
    // A skin with the frame's Ok and Cancel and one more element, "Ctrl", which stands for
    // whatever belongs to the page.
    WriteNamedSkin(skins, "skin_shortcut.ini",
                   {"Ok, 10,10,40,20", "Cancel, 60,10,40,20", "Ctrl, 10,40,40,20"}, 200, 100);
    MakeWindow();
    MacroRecord record = Named(u"x");
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Open(mode, record), 2);  // no page registered
    }
    FakeModePage page;
    window->SetModePage(kModeKeyCombination, &page);
    struct Case {
        bool accept;
        int result;
    };
    // The page writes 5 in both rounds. Accepting returns 1 with 5 in the record; refusing returns
    // 2 and the record keeps its 0.
    for (const Case c : {Case{true, 1}, Case{false, 2}}) {
        SCOPED_TRACE(c.accept);
        page.accept = c.accept;
        // A new record for each round; otherwise the 5 of the accepted round would still be there
        // when the refused one is checked.
        record = Named(u"x");
        run = [&](TFormSetup&) {
            Click(u"Ctrl");
            Click(u"Ok");
        };
        EXPECT_EQ(Open(kModeKeyCombination, record), c.result);
        EXPECT_EQ(record.assignment.eventCount, c.accept ? 5 : 0);
    }
    EXPECT_EQ(page.opened, 2);
    EXPECT_EQ(page.closed, 2);
    // One "Ctrl" for each opening and no "Ok": the window handles Ok itself and asks the page
    // through Commit.
    EXPECT_EQ(page.clicks, (std::vector<std::u16string>{u"Ctrl", u"Ctrl"}));
    EXPECT_FALSE(services.ModalWindowOpen());
}

TEST_F(MacroWindowTest, TypingAnotherMacrosNameShowsMagentaAndEnterSelectsIt) {
    WriteLibrary({{u"Run", {kA, kAUp}}, {u"Jump", {kB, kBUp}}});
    MacroRecord record = Named(u"Run");
    run = [&](TFormSetup& w) {
        QLineEdit* name = w.NameEdit();
        ASSERT_TRUE(name && name->isVisible());
        EXPECT_EQ(library.Selected(), 0);
        name->setFocus();
        name->selectAll();
        // "Jum" is just the beginning of another macro's name and does not count as taken; the
        // next letter completes "Jump" and does.
        QTest::keyClicks(name, "Jum");
        EXPECT_FALSE(w.NameIsTakenByOther());
        QTest::keyClicks(name, "p");
        EXPECT_TRUE(w.NameIsTakenByOther());
        EXPECT_EQ(name->palette().color(QPalette::Text), QColor(255, 0, 255));
        // Return on a taken name acts as a choice: macro 1 is selected and its steps are loaded,
        // while macro 0 keeps its name.
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_EQ(library.Selected(), 1);
        EXPECT_EQ(library.NameAt(0), u"Run");  // not renamed
        EXPECT_EQ(w.Editor().Steps().Words(), (std::vector<uint16_t>{kB, kBUp}));
        EXPECT_NE(name->palette().color(QPalette::Text), QColor(255, 0, 255));
        // A free name renames the selected macro.
        name->selectAll();
        // Macro 1 is selected by now, so the new name goes to it and not to the macro that the
        // window was opened with.
        QTest::keyClicks(name, "Hop");
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_EQ(library.NameAt(1), u"Hop");
    };
    Open(kModeMacroManager, record);
}

TEST_F(MacroWindowTest, EscapeOnAFreshUnnamedMacroRemovesItAndReselects) {
    WriteLibrary({{u"Run", {kA, kAUp}}, {u"Jump", {kB, kBUp}}});
    // Opening with "Jump" makes index 1 the selection to return to. New appends an unnamed macro
    // at index 2, and Escape must bring back 1, not fall to 0.
    MacroRecord record = Named(u"Jump");
    run = [&](TFormSetup& w) {
        Click(u"BUTTON_New");
        ASSERT_EQ(library.Count(), 3);
        EXPECT_EQ(library.Selected(), 2);
        EXPECT_TRUE(library.NameAt(2).empty());
        EXPECT_TRUE(w.NameEdit()->hasFocus());
        QTest::keyClick(w.NameEdit(), Qt::Key_Escape);
        EXPECT_EQ(library.Count(), 2);
        EXPECT_EQ(library.Selected(), 1);
        EXPECT_EQ(w.NameEdit()->text(), QStringLiteral("Jump"));
    };
    Open(kModeMacroManager, record);
}

TEST_F(MacroWindowTest, OkSavesTheLibraryAndCancelLeavesTheFile) {
    WriteLibrary({{u"Run", {kA, kAUp}}});
    // Taken before the window opens, as the reference for the cancelled run.
    const std::vector<char> original = FileBytes(library.FilePath());
    MacroRecord record = Named(u"Run");
    run = [&](TFormSetup&) {
        Click(u"BUTTON_New");
        Click(u"Cancel");
    };
    EXPECT_EQ(Open(kModeMacroManager, record), 2);
    EXPECT_EQ(FileBytes(library.FilePath()), original);
    EXPECT_EQ(record.Name(), u"Run");

    run = [&](TFormSetup&) {
        EXPECT_EQ(library.Count(), 1);  // the cancelled macro is gone: the file was reloaded
        Click(u"BUTTON_New");
        Click(u"Ok");
    };
    EXPECT_EQ(Open(kModeMacroManager, record), 1);
    // The macro was not given a name in the window, so Ok stores it under a generated one, and the
    // record receives the same name.
    EXPECT_EQ(record.Name(), u"New-00001");
    // A second library object loads the same folder, so the checks see what is on disk and not
    // what the first object holds in memory.
    MacroLibrary reread(config.Path());
    ASSERT_TRUE(reread.Load(false));
    ASSERT_EQ(reread.Count(), 2);
    EXPECT_EQ(reread.NameAt(1), u"New-00001");
}

// Deleting the one macro leaves nothing to hand over, so Ok returns 2 and the record stays as it
// was. The empty library is written all the same, so 2 does not mean that the file is unchanged.
TEST_F(MacroWindowTest, OkWithoutASelectedMacroStillSavesTheDeletion) {
    WriteLibrary({{u"Run", {kA, kAUp}}});
    MacroRecord record = Named(u"Run");
    const MacroRecord before = record;
    run = [&](TFormSetup&) {
        Click(u"BUTTON_Delete");  // the message box answers with its first button
        EXPECT_EQ(library.Count(), 0);
        Click(u"Ok");
    };
    EXPECT_EQ(Open(kModeMacroManager, record), 2);
    EXPECT_EQ(record, before);
    MacroLibrary reread(config.Path());
    ASSERT_TRUE(reread.Load(false));
    EXPECT_EQ(reread.Count(), 0);
}

// A library file that cannot be written (a folder in its place) is told in a message box; the
// record still gets the macro chosen.
TEST_F(MacroWindowTest, OkTellsWhenTheLibraryCannotBeSaved) {
    WriteLibrary({{u"Run", {kA, kAUp}}});
    MacroRecord record = Named(u"Run");
    // The writable round comes first and shows that a normal save opens no box; the second one
    // then blocks the path.
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocked" : "writable");
        if (blocked) {
            std::filesystem::remove(library.FilePath());
            // The file has to go first, since no folder can be made beneath a file. The inner
            // folder keeps the one at the library's path from being empty, so it cannot simply be
            // replaced by a file either.
            std::filesystem::create_directories(library.FilePath() / "in-the-way");
        }
        // The services count over both rounds, so the check compares with the number before this
        // opening.
        const int boxes = services.Count().messageBoxes;
        run = [&](TFormSetup&) {
            Click(u"BUTTON_New");
            Click(u"Ok");
        };
        EXPECT_EQ(Open(kModeMacroManager, record), 1);
        // A search that may match just at position 0, in other words a test for the prefix. The
        // number after it is left open.
        EXPECT_EQ(record.Name().rfind(u"New-", 0), 0u);
        ASSERT_EQ(services.Count().messageBoxes, boxes + (blocked ? 1 : 0));
        if (blocked) {
            EXPECT_EQ(services.MessageBoxTexts().back(),
                      services.LanguageText(kTextMacrosNotSaved));
        }
    }
}

TEST_F(MacroWindowTest, TypedKeysWhileRecordingBecomeStepsAndReachNoField) {
    WriteLibrary({{u"Run", {kB, kBUp}}});
    MacroRecord record = Named(u"Run");
    run = [&](TFormSetup& w) {
        QLineEdit* name = w.NameEdit();
        Click(u"BUTTON_Start_Record");
        ASSERT_TRUE(w.Recorder().IsRecording());
        EXPECT_TRUE(w.Skin()->IsChecked(u"BUTTON_Start_Record"));
        EXPECT_FALSE(w.Skin()->IsEnabled(u"Ok"));
        // The name field gets the focus on purpose: the typed key must become steps even where a
        // text field would normally take it.
        name->setFocus();
        ASSERT_TRUE(name->hasFocus());
        Type(Focused(), kXkbA, Qt::Key_A, QStringLiteral("a"));
        EXPECT_EQ(name->text(), QStringLiteral("Run"));
        // The old steps are replaced; press, the measured pause, release.
        EXPECT_EQ(Words(), (std::vector<uint16_t>{kA, 0xC000 | 100, kAUp}));
        Click(u"BUTTON_Start_Record");
        EXPECT_FALSE(w.Recorder().IsRecording());
        // Stopping the recording commits the steps to the library's slot: the press, the pause and
        // the release make 3 events in place of the old 2.
        EXPECT_EQ(library.Slot(0)->assignment.eventCount, 3);
        // Not recording: keys reach the field again.
        name->setFocus();
        // Puts the cursor at the end without selecting, so the "x" is appended and does not
        // replace the name.
        name->end(false);
        QTest::keyClicks(name, "x");
        EXPECT_EQ(name->text(), QStringLiteral("Runx"));
    };
    Open(kModeMacroManager, record);
}

// The number fields keep their range whatever is put in them, and the model gets the value shown.
TEST_F(MacroWindowTest, NumberFieldsKeepTheirRange) {
    WriteLibrary({{u"Run", {kA, kAUp}}});
    MacroRecord record = Named(u"Run");
    run = [&](TFormSetup& w) {
        QLineEdit* repeat = w.RepeatEdit();
        QLineEdit* delay = w.FixedDelayEdit();
        struct Case {
            QLineEdit* field;
            const char* put;
            const char* shown;
        };
        // Values below the range become 1, and those above it become the upper limit, 255 for the
        // repetitions and 1000 for the delay. Leading zeros are dropped, so "007" reads "7".
        const Case cases[] = {
            {repeat, "0", "1"},  {repeat, "300", "255"},  {repeat, "42", "42"},
            {delay, "0", "1"},   {delay, "2000", "1000"}, {delay, "35", "35"},
            {delay, "007", "7"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.field == repeat ? "repeat " : "delay ") + c.put);
            // setText puts the text in at once, without the check that a line edit's validator
            // makes on typed keys, so the range has to be kept by other means.
            c.field->setText(QString::fromLatin1(c.put));
            EXPECT_EQ(c.field->text(), QString::fromLatin1(c.shown));
            // The two values live in different places: the editor holds the repetitions as text,
            // the current macro the fixed delay as a number.
            if (c.field == repeat) {
                EXPECT_EQ(w.Editor().RepeatText(), QString::fromLatin1(c.shown).toStdU16String());
            } else {
                EXPECT_EQ(library.CurrentMacro().FixedDelay(),
                          QString::fromLatin1(c.shown).toInt());
            }
        }
    };
    Open(kModeMacroManager, record);
}

TEST_F(MacroWindowTest, RecordingWithoutASelectedMacroShowsTheHint) {
    WriteLibrary({{u"Run", {kA, kAUp}}});
    // No macro in the library has this name, so the window opens without a selection.
    MacroRecord record = Named(u"Unknown");
    run = [&](TFormSetup& w) {
        EXPECT_FALSE(library.HasSelection());
        Click(u"BUTTON_Start_Record");
        EXPECT_FALSE(w.Recorder().IsRecording());
        EXPECT_FALSE(w.Skin()->IsChecked(u"BUTTON_Start_Record"));
    };
    Open(kModeMacroManager, record);
    // An assertion, because the next line reads the first entry; it also shows that the hint came
    // exactly once.
    ASSERT_EQ(services.MessageBoxTexts().size(), 1u);
    EXPECT_EQ(services.MessageBoxTexts()[0], services.LanguageText(140));
}

// The tests here share one macro "M", written before each of them. `five` is both its content and
// the expected value wherever an action must leave the steps alone or be undone. It ends with a
// press, so a step appended after it is easy to tell apart.
class InsertPageTest : public MacroWindowTest {
  protected:
    const std::vector<uint16_t> five = {kA, kAUp, kB, kBUp, kA};
    void SetUp() override { WriteLibrary({{u"M", five}}); }
    void ClickRow(int row) {
        QTest::mouseClick(window->StepList()->viewport(), Qt::LeftButton, {}, RowPoint(row));
    }
};

TEST_F(InsertPageTest, CancelGivesBackTheStepsAndSelectionOfBeforeTheRecording) {
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        ClickRow(1);
        ASSERT_EQ(w.Editor().Steps().FirstSelected(), 1);
        Click(u"Macro_Item_Insert");
        ASSERT_EQ(w.InsertVariant(), 1);  // "Start Record after" is the default
        // Nothing has been recorded yet, so the page has nothing to accept. The main page's record
        // button is off while the insert page is open, which leaves one place to start a
        // recording.
        EXPECT_FALSE(w.InsertRecordSkin()->IsEnabled(u"Ok"));
        EXPECT_FALSE(w.Skin()->IsEnabled(u"BUTTON_Start_Record"));
        ClickPage(u"BUTTON_Start_Record");
        ASSERT_TRUE(w.Recorder().IsRecording());
        EXPECT_TRUE(w.InsertRecordSkin()->IsChecked(u"BUTTON_Start_Record"));
        Type(Focused(), kXkbA, Qt::Key_A, QStringLiteral("a"));
        Type(Focused(), kXkbB, Qt::Key_B, QStringLiteral("b"));
        // The recorded steps go into the list while recording. This shows that Cancel really has
        // to undo something and does not just drop a buffer.
        const std::vector<uint16_t> during = Words();
        ASSERT_GT(during.size(), five.size());
        EXPECT_EQ(during[2], kA);  // inserted after step 2
        EXPECT_TRUE(w.InsertRecordSkin()->IsEnabled(u"Ok"));
        ClickPage(u"Cancel");
        EXPECT_FALSE(w.Recorder().IsRecording());
        EXPECT_EQ(w.InsertVariant(), 0);
        EXPECT_EQ(Words(), five);
        const MacroStepList& steps = w.Editor().Steps();
        EXPECT_EQ(steps.SelectedCount(), 1);
        EXPECT_EQ(steps.FirstSelected(), 1);
        // The focus returns along with the selection. The stored count checked next must be the
        // old 5 as well, so nothing of the recording is left in the library.
        EXPECT_EQ(steps.Focused(), 1);
        EXPECT_EQ(library.Slot(0)->assignment.eventCount, 5);
        EXPECT_FALSE(w.Skin()->IsChecked(u"Macro_Item_Insert"));
        EXPECT_TRUE(w.RepeatEdit()->isVisible());
    };
    Open(kModeMacroManager, record);
}

TEST_F(InsertPageTest, PageWithoutDelayRecordsNoDelaysWhateverTheMainPageSays) {
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        ASSERT_TRUE(w.Skin()->IsChecked(u"BUTTON_Delay_ON"));  // "Record delay" on the page
        // The last step is selected, so recording after it appends, and the expected list is the
        // five old steps followed by the four new ones.
        ClickRow(4);
        Click(u"Macro_Item_Insert");
        ClickPage(u"BUTTON_Delay_OFF");
        ClickPage(u"BUTTON_Start_Record");
        Type(Focused(), kXkbA, Qt::Key_A, QStringLiteral("a"));
        Type(Focused(), kXkbB, Qt::Key_B, QStringLiteral("b"));
        ClickPage(u"Ok");
        EXPECT_EQ(w.InsertVariant(), 0);
        EXPECT_EQ(Words(), (std::vector<uint16_t>{kA, kAUp, kB, kBUp, kA, kA, kAUp, kB, kBUp}));
        // The macro's own recording choice is back once the page is done.
        EXPECT_TRUE(library.CurrentMacro().recordFlags & kRecordDelays);
        // The flags are checked in the current macro and in the library's slot, because a setting
        // borrowed for the page could be left behind in either.
        EXPECT_TRUE(library.Slot(0)->recordFlags & kRecordDelays);
        EXPECT_TRUE(w.Skin()->IsChecked(u"BUTTON_Delay_ON"));
    };
    Open(kModeMacroManager, record);
}

TEST_F(InsertPageTest, InsertDelayAfterTheLastStepAppends) {
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        // The page's delay variant.
        ClickRow(4);
        Click(u"Macro_Item_Insert");
        // Switches the open page to its delay variant. Variant 1 records and variant 2 inserts a
        // delay; 0 means that no page is open.
        menuChoice = 3;  // "INSERT DELAY AFTER"
        ClickPage(u"Insert Mode Select");
        ASSERT_EQ(w.InsertVariant(), 2);
        w.InsertDelayEdit()->setText(QStringLiteral("35"));
        w.ClickElement(*w.InsertDelaySkin(), u"Ok");
        std::vector<uint16_t> expected = five;
        expected.push_back(0xC000 | 35);
        EXPECT_EQ(Words(), expected);
        // The inserted step becomes the selection: five steps fill the indexes 0 to 4, and the new
        // one is 5.
        EXPECT_EQ(w.Editor().Steps().FirstSelected(), 5);

        // The step menu's item on the (new) last step, edited in place to 50 ms.
        menuChoice = 3;
        QTest::mouseClick(w.StepList()->viewport(), Qt::RightButton, {}, RowPoint(5));
        ASSERT_FALSE(shownMenus.empty());
        ASSERT_TRUE(w.DelayEditor()->isVisible());
        // The list is disabled while the editor is open, so the steps cannot be changed under it;
        // Return closes the editor and enables the list again.
        EXPECT_FALSE(w.StepList()->isEnabled());
        w.DelayEditor()->setText(QStringLiteral("50 ms"));
        QTest::keyClick(w.DelayEditor(), Qt::Key_Return);
        // `expected` already holds the 35 ms step, so the 50 ms one must follow it at index 6.
        // That makes the stored count 5 + 2 = 7.
        expected.push_back(0xC000 | 50);
        EXPECT_EQ(Words(), expected);
        EXPECT_FALSE(w.DelayEditor()->isVisible());
        EXPECT_TRUE(w.StepList()->isEnabled());
        EXPECT_EQ(library.Slot(0)->assignment.eventCount, 7);
    };
    Open(kModeMacroManager, record);
}

// The page's insert mode and recording settings outlive the window; the macro's own recording
// settings are not touched by them.
TEST_F(InsertPageTest, InsertModeAndPageSettingsStayForTheNextOpening) {
    // The first opening sets the mode and the page's delay option and then leaves with cancelled
    // results; the second one must still find both settings.
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        ClickRow(2);
        menuChoice = 0;  // "Start Record before"
        Click(u"Insert Mode Select");
        ASSERT_EQ(w.InsertVariant(), 1);
        ClickPage(u"BUTTON_Delay_OFF");
        ClickPage(u"Cancel");
        // Closes the window with the result 2, as a cancel does.
        w.Done(2);
    };
    Open(kModeMacroManager, record);
    run = [&](TFormSetup& w) {
        EXPECT_EQ(w.InsertMode(), 0);
        EXPECT_EQ(w.Skin()->FindElement(u"Insert Mode Select")->caption,
                  services.LanguageText(142));
        // The main page still records delays while the insert page, opened below, has them off:
        // the two settings are kept apart.
        EXPECT_TRUE(w.Skin()->IsChecked(u"BUTTON_Delay_ON"));
        ClickRow(2);
        Click(u"Macro_Item_Insert");
        ASSERT_EQ(w.InsertVariant(), 1);
        EXPECT_TRUE(w.InsertRecordSkin()->IsChecked(u"BUTTON_Delay_OFF"));
    };
    Open(kModeMacroManager, record);
}

// A manager skin without the page's place offers no insert page; everything else works.
TEST_F(InsertPageTest, WithoutItsPlaceTheInsertPageIsNotOffered) {
    // The skins are replaced before Open, so the window loads the manager without the insert
    // page's place.
    WriteMacroSkins(skins, false);
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        ClickRow(2);
        EXPECT_EQ(w.InsertRecordSkin(), nullptr);
        EXPECT_FALSE(w.Skin()->IsEnabled(u"Macro_Item_Insert"));
        EXPECT_FALSE(w.Skin()->IsEnabled(u"Insert Mode Select"));
        // Calls the method directly, since the disabled elements would stop a click. It must
        // change nothing: no variant, no checked element and the repetition field still visible.
        w.ShowInsertPage(1);
        EXPECT_EQ(w.InsertVariant(), 0);
        EXPECT_FALSE(w.Skin()->IsChecked(u"Macro_Item_Insert"));
        EXPECT_TRUE(w.RepeatEdit()->isVisible());
        Click(u"Insert_Delay");
        EXPECT_TRUE(w.DelayEditor()->isVisible());
        QTest::keyClick(w.DelayEditor(), Qt::Key_Return);
        // Return accepts the delay as it was offered, so the list grows by one step even without
        // the insert page.
        EXPECT_EQ(Words().size(), five.size() + 1);
    };
    Open(kModeMacroManager, record);
}

TEST_F(MacroWindowTest, AFullStepListDisablesInsertingAndThePageRecordButton) {
    std::vector<uint16_t> steps;
    // 124 steps, one short of the limit of 125, so a single further step fills the list.
    for (int i = 0; i < 124; ++i) steps.push_back(i % 2 ? kAUp : kA);
    WriteLibrary({{u"Long", steps}});
    MacroRecord record = Named(u"Long");
    run = [&](TFormSetup& w) {
        QTest::mouseClick(w.StepList()->viewport(), Qt::LeftButton, {}, RowPoint(0));
        Click(u"Macro_Item_Insert");
        ASSERT_EQ(w.InsertVariant(), 1);
        // Without delays the key press adds one word and nothing else, which makes it exactly the
        // 125th step.
        ClickPage(u"BUTTON_Delay_OFF");
        ClickPage(u"BUTTON_Start_Record");
        ASSERT_TRUE(w.Recorder().IsRecording());
        // Just the press is sent, because it ends the recording by itself.
        Key(Focused(), kXkbB, Qt::Key_B, QStringLiteral("b"), true);
        // The 125th step ends the recording; the page cannot record more.
        EXPECT_FALSE(w.Recorder().IsRecording());
        EXPECT_EQ(w.Editor().Steps().Count(), 125);
        EXPECT_FALSE(w.InsertRecordSkin()->IsEnabled(u"BUTTON_Start_Record"));
        ClickPage(u"Ok");
        EXPECT_EQ(w.InsertVariant(), 0);
        EXPECT_FALSE(w.Skin()->IsEnabled(u"Macro_Item_Insert"));
        EXPECT_FALSE(w.Skin()->IsEnabled(u"Insert_Delay"));
        // The step menu offers neither inserting nor recording.
        shownMenus.clear();
        QTest::mouseClick(w.StepList()->viewport(), Qt::RightButton, {}, RowPoint(1));
        ASSERT_EQ(shownMenus.size(), 1u);
        EXPECT_EQ(shownMenus[0], (std::vector<int>{5}));  // Delete only
    };
    Open(kModeMacroManager, record);
}

TEST_F(InsertPageTest, RightClickReducesTheSelectionAndDeleteAllAsks) {
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        ClickRow(0);
        QTest::mouseClick(w.StepList()->viewport(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(2));
        EXPECT_EQ(w.Editor().Steps().SelectedCount(), 3);
        menuChoice = -1;  // close the menu without a choice
        // Row 4 lies outside the selected rows 0 to 2, so the right click selects it alone before
        // the menu opens. The menu then applies to the step under the pointer.
        QTest::mouseClick(w.StepList()->viewport(), Qt::RightButton, {}, RowPoint(4));
        EXPECT_EQ(w.Editor().Steps().SelectedCount(), 1);
        EXPECT_EQ(w.Editor().Steps().FirstSelected(), 4);
        // Insert / record items, "Delete"; no "Edit Delay" on a key step.
        EXPECT_EQ(shownMenus.back(), (std::vector<int>{0, 1, 2, 3, 5}));

        // Answer 2 to the question keeps the steps, answer 1 deletes them.
        services.SetMessageBoxAnswer(2);
        Click(u"Macro_Item_Delete_All");
        EXPECT_EQ(Words(), five);
        services.SetMessageBoxAnswer(1);
        Click(u"Macro_Item_Delete_All");
        EXPECT_TRUE(Words().empty());
        EXPECT_EQ(library.Slot(0)->assignment.eventCount, 0);
        // Deleting all steps empties the macro but does not remove it: it keeps its slot and its
        // name.
        EXPECT_EQ(library.NameAt(0), u"M");
    };
    Open(kModeMacroManager, record);
}

TEST_F(InsertPageTest, ExportAndImportGoThroughTheFileChooser) {
    MacroRecord record = Named(u"M");
    const std::filesystem::path file = std::filesystem::path(config.Path()) / "out.macro";
    // The chooser is set on the window, so the window has to exist before Open is called.
    MakeWindow();
    std::vector<bool> asked;
    window->SetFileChooser(
        [&](bool save,
            const std::filesystem::path& suggested) -> std::optional<std::filesystem::path> {
            asked.push_back(save);
            if (save) {
                EXPECT_EQ(suggested.filename(), "M.macro");
            }
            // The name has no extension on purpose. Export adds ".macro" and writes out.macro;
            // import takes the name as given and finds no file.
            return std::filesystem::path(config.Path()) / "out";
        });
    run = [&](TFormSetup&) {
        Click(u"BUTTON_ExportMacro");
        ASSERT_TRUE(std::filesystem::exists(file));
        Click(u"BUTTON_ImportMacro");  // the chooser's name without extension misses the file
        EXPECT_EQ(library.Count(), 1);
        // This chooser does not write to `asked`, so the final check sees one save and one open
        // request, both from the first chooser.
        window->SetFileChooser([&](bool, const std::filesystem::path&) { return file; });
        Click(u"BUTTON_ImportMacro");
        ASSERT_EQ(library.Count(), 2);
        // "M" is already in the library, so the imported copy gets a suffix and is selected, and
        // the first macro is not overwritten.
        EXPECT_EQ(library.NameAt(1), u"M#1");
        EXPECT_EQ(library.Selected(), 1);
        EXPECT_EQ(Words(), five);
    };
    Open(kModeMacroManager, record);
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

// Without a chooser the real file dialogs open: the first in the documents folder, the next where
// the last macro file went; the configuration folder never.
TEST_F(InsertPageTest, MacroFileDialogsStartWhereTheLastMacroFileWent) {
    MacroRecord record = Named(u"M");
    const std::filesystem::path docs = std::filesystem::path(config.Path()) / "Documents";
    const std::filesystem::path games = std::filesystem::path(config.Path()) / "games";
    std::filesystem::create_directories(docs);
    std::filesystem::create_directories(games);
    FileStartFolder folders(config.Path(), docs.string(), config.Path());
    MakeWindow();
    window->SetStartFolders(&folders);
    // Each dialog is read, then answered (saved into `games`, or cancelled), from the event loop.
    std::vector<std::string> startedIn;
    // Must be called before the click that opens the dialog. The click does not return while the
    // dialog is open, so the answer waits as a timer event and runs inside the dialog's own event
    // loop.
    auto answer = [&](bool accept) {
        // `accept` is copied because the parameter is gone when the timer fires; what is captured
        // by reference lives until the end of the test.
        QTimer::singleShot(0, [&, accept] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << "no file dialog";
            startedIn.push_back(
                std::filesystem::path(dialog->directory().absolutePath().toStdString())
                    .lexically_normal()
                    .string());
            if (accept) {
                dialog->selectFile(QString::fromStdString((games / "M.macro").string()));
                // QFileDialog declares accept() protected, while QDialog has it public. As it is
                // virtual, the call through the base class still runs the file dialog's own
                // version.
                static_cast<QDialog*>(dialog)
                    ->accept();  // QFileDialog::accept, which checks the name
            } else {
                dialog->reject();
            }
        });
    };
    run = [&](TFormSetup&) {
        answer(true);
        Click(u"BUTTON_ExportMacro");
        ASSERT_TRUE(std::filesystem::exists(games / "M.macro"));
        answer(false);
        Click(u"BUTTON_ImportMacro");
        EXPECT_EQ(library.Count(), 1) << "a cancelled import adds nothing";
    };
    Open(kModeMacroManager, record);
    // The export starts in the documents folder. It saves into `games`, so the import that follows
    // has to start there.
    EXPECT_EQ(startedIn, (std::vector<std::string>{docs.lexically_normal().string(),
                                                   games.lexically_normal().string()}));
}

TEST_F(InsertPageTest, SelectedRowsAreTintedOverTheSkinBackground) {
    // Black shows the tint's own share. White adds 171 to red and green and 172 to blue, so about
    // two thirds of the background shows through.
    EXPECT_EQ(TintSelected(qRgb(0, 0, 0)), qRgb(54, 66, 78));
    EXPECT_EQ(TintSelected(qRgb(255, 255, 255)), qRgb(225, 237, 250));
    MacroRecord record = Named(u"M");
    run = [&](TFormSetup& w) {
        ClickRow(1);
        const QImage list = w.StepList()->Render();
        ASSERT_GT(list.width(), 200) << list.height();
        // A column close to the right edge, where the row's text does not reach and just the
        // background is drawn.
        const int x = list.width() - 3;
        const QRgb background = qRgb(RedOf(kNormal), GreenOf(kNormal), BlueOf(kNormal));
        EXPECT_EQ(list.pixel(x, RowPoint(0).y()), background);
        EXPECT_EQ(list.pixel(x, RowPoint(1).y()), TintSelected(background));
        // The macro has five steps, so row 7 is empty and must not be tinted.
        EXPECT_EQ(list.pixel(x, RowPoint(7).y()), background);  // below the steps
        // The name list tints the selected macro the same way.
        const QImage names = w.NameList()->Render();
        EXPECT_EQ(names.pixel(140, 8), TintSelected(background));
        // y = 8 is the middle of the first name and y = 24 that of the second row, which is empty
        // because the library holds one macro.
        EXPECT_EQ(names.pixel(140, 24), background);
    };
    Open(kModeMacroManager, record);
}

}  // namespace
}  // namespace kt57::gui::test

namespace kt57::gui::test {
namespace {

TEST_F(MacroWindowTest, TourRendersTheManagerStatesAndTheSelection) {
    // Renders the states without a test opening the window itself, and returns pairs of a name and
    // an image. The order of the pairs matters, because the checks below pick the images by index.
    const auto images = RenderMacroWindowForTour(services, skinHost, menus, nullptr, skins.Path(),
                                                 keyNames, skinHost.loop);
    std::vector<std::string> names;
    for (const auto& [name, image] : images) {
        names.push_back(name);
        EXPECT_FALSE(image.isNull()) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"skin_macro_manager", "skin_macro_manager-recorded",
                                               "skin_macro_manager-insert", "skin_select_macro"}));
    // Stops here if an image is missing, since the next lines index up to 3.
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[0].second.size(), QSize(600, 400));
    EXPECT_EQ(images[3].second.size(), QSize(300, 200));
    // The insert page covers the playback options: the repetition field is gone.
    const QRgb background = qRgb(RedOf(kNormal), GreenOf(kNormal), BlueOf(kNormal));
    // The same point is read in two images: in the recorded state the repetition field is drawn
    // there, and with the insert page open it shows plain background.
    EXPECT_NE(images[1].second.pixel(475, 85), background);
    EXPECT_EQ(images[2].second.pixel(475, 85), background);
    EXPECT_FALSE(services.ModalWindowOpen());
}

}  // namespace
}  // namespace kt57::gui::test
