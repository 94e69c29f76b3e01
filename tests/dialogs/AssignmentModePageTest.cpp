/*
 * Drives the assignment mode page on a small generated skin and checks the events it commits into
 * a macro record. Open hands the page a context that refers to the fixture's own record, so a test
 * fills `macro` before Open and reads it after Commit. Clicks go through the skin's mouse input,
 * whose element callback passes them on to the page, while keys are either handed to the page as
 * captured or typed into its capture field. The last test makes the same choices in the page and
 * through the command line parser and compares the two resulting entries.
 */
#include <QTest>

#include <array>
#include <cstring>
#include <functional>

#include "DialogTestSupport.h"
#include "dialogs/AssignmentModePage.h"
#include "macro/MacroAssignments.h"
#include "macro/MacroRecord.h"
#include "mouse/AssignmentChoice.h"
#include "mouse/ProfileRecord.h"
#include "support/KeyNames.h"

namespace kt57::gui::test {
namespace {

constexpr uint16_t kKeyA = 0x0004;

// Member order matters here. `host` and `keyNames` are built from members declared above them, and
// `page` comes last, so it is destroyed first, while the skin, the form and the context it works
// on still exist.
class AssignmentModePageTest : public ::testing::Test {
  protected:
    // The skin file has to be written before CreateSkin reads it. The element callback uses
    // `page`, which is already constructed when this body runs because members are initialised
    // first.
    AssignmentModePageTest() : host(skinHost.loop), keyNames(service) {
        WriteGridSkin(dir, "page.ini",
                      {"None", "Ctrl", "Shift", "Alt", "Win+", "Caption Single Key", "Single Key",
                       "Button Caption", "btn", "speed", "times", "Ok", "Cancel"});
        skin = TSkin::CreateSkin(
            skinHost, dir.Path(), "page.ini", &form, nullptr,
            [this](TSkin&, TSkinButton& e) { page.ElementClicked(e); }, 0, 0);
        // A zeroed record has no events and no modifier flags; several tests start from exactly
        // that state.
        std::memset(&macro, 0, sizeof macro);
        form.show();
    }
    // The page receives the context by reference, so it is kept in a member. A second Open
    // destroys the previous context, which is why tests that reopen call page.Close() first.
    void Open(int mode) {
        context = std::make_unique<MacroModePageContext>(
            MacroModePageContext{host, *skin, form, menus, macro, keyNames, dir.Path(), mode});
        page.Open(*context);
    }
    // Sends a move, a press and a release at a point 5 pixels inside the element's top left
    // corner. A missing element ends this helper, not the calling test, because ASSERT returns
    // from the function it stands in.
    void Click(std::u16string_view name) {
        const TSkinButton* e = skin->FindElement(name);
        ASSERT_NE(e, nullptr);
        const int x = e->bounds.left + 5, y = e->bounds.top + 5;
        skin->MouseInput(x, y, false);
        skin->MouseInput(x, y, true);
        skin->MouseInput(x, y, false);
    }
    // Built from the record and not from the page, so it shows what Commit stored.
    std::u16string Label(int mode) {
        return MacroDisplayText(mode, macro, keyNames,
                                [this](int i) { return host.LanguageText(i); });
    }

    TempFolder dir;
    TestHost skinHost;
    DialogHost host;
    BuiltInKeyNameService service;
    KeyNames keyNames;
    SkinMenus menus;
    QWidget form;
    std::unique_ptr<TSkin> skin;
    MacroRecord macro;
    std::unique_ptr<MacroModePageContext> context;
    // Data value of the item the next menu should choose; set it before the click that opens the
    // menu.
    int menuTag = -1;
    // Stands in for showing the menu: the action whose data equals menuTag is returned at once,
    // and null means nothing was chosen. An action without data reads as 0.
    AssignmentModePage page{[this](QMenu& menu, QPoint) -> QAction* {
        for (QAction* a : menu.actions())
            if (a->data().toInt() == menuTag) return a;
        return nullptr;
    }};
};

TEST_F(AssignmentModePageTest, NoneWithKeyStoresOnlyTheKeyAndUncheckingRestoresTheBoxes) {
    macro.modifierFlags[0] = 1;  // Ctrl chosen before
    macro.modifierFlags[2] = 1;  // Alt chosen before
    Open(0);
    EXPECT_TRUE(skin->IsChecked(u"Ctrl"));
    Click(u"None");
    EXPECT_FALSE(skin->IsEnabled(u"Ctrl"));
    EXPECT_FALSE(skin->IsChecked(u"Ctrl"));
    Click(u"None");
    EXPECT_TRUE(skin->IsChecked(u"Ctrl"));
    EXPECT_TRUE(skin->IsChecked(u"Alt"));
    EXPECT_FALSE(skin->IsChecked(u"Shift"));
    EXPECT_TRUE(skin->IsEnabled(u"Shift"));

    // With None on again, the restored Ctrl and Alt must not reach the record. Of the five events
    // the first four belong to the modifiers and stay 0, and the key follows at index 4.
    Click(u"None");
    page.KeyCaptured(u"A", kKeyA);
    ASSERT_TRUE(page.Commit());
    const AssignmentCode& code = macro.assignment;
    EXPECT_EQ(code.eventCount, 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(code.Event(i), 0) << i;
    EXPECT_EQ(code.Event(4), kKeyA);
    EXPECT_EQ(Label(kModeShortcut), u"A");
}

// An empty choice is refused. An unchecked modifier keeps its place as 0, so the events do not
// close up: Ctrl gives 0x0100 at index 0, Shift 0x0200 at index 1, and index 2, for Alt, stays 0.
TEST_F(AssignmentModePageTest, KeyCombinationNeedsAKeyOrAModifier) {
    Open(0);
    EXPECT_FALSE(page.Commit());
    Click(u"Ctrl");
    Click(u"Shift");
    page.KeyCaptured(u"A", kKeyA);
    ASSERT_TRUE(page.Commit());
    EXPECT_EQ(macro.assignment.Event(0), 0x0100);
    EXPECT_EQ(macro.assignment.Event(1), 0x0200);
    EXPECT_EQ(macro.assignment.Event(2), 0);
    EXPECT_EQ(Label(kModeShortcut), u"Ctrl+Shift+A");
}

TEST_F(AssignmentModePageTest, CaptureFieldShowsTheKeyNameAndTypesNothing) {
    // The translator turns a key event into a display name and a key word; nullopt means the key
    // is unknown, and the field then keeps what it had.
    page.SetKeyTranslator(
        [](const QKeyEvent& e) -> std::optional<std::pair<std::u16string, uint16_t>> {
            if (e.key() == Qt::Key_A) return std::pair{std::u16string(u"A"), kKeyA};
            return std::nullopt;
        });
    Open(2);
    KeyCaptureField* field = page.KeyField();
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(field->text(), "A");
    // The word to be stored travels in the tag, the text is for display.
    EXPECT_EQ(field->tag, kKeyA);
    QTest::keyClicks(field, "xyz");  // keys the translator does not know type nothing either
    EXPECT_EQ(field->text(), "A");
    ASSERT_TRUE(page.Commit());
    EXPECT_EQ(macro.assignment.Event(0), kKeyA);
    // The key comes twice, the second time with 0x4000 added: 0x0004 becomes 0x4004.
    EXPECT_EQ(macro.assignment.Event(2), kKeyA | 0x4000);
}

// The borderless capture field lies inside the box the skin draws for its element, clear of the
// box's edges, so the box shows where the key goes (over the whole element it hid the box).
TEST_F(AssignmentModePageTest, CaptureFieldLeavesItsBoxVisible) {
    for (const auto& [mode, element] : {std::pair{0, u"Single Key"}, std::pair{2, u"btn"}}) {
        SCOPED_TRACE(mode);
        Open(mode);
        const TSkinButton* e = skin->FindElement(element);
        ASSERT_NE(e, nullptr);
        const QRect box(e->bounds.left, e->bounds.top, e->bounds.Width(), e->bounds.Height());
        const QRect field = page.KeyField()->geometry();
        EXPECT_TRUE(box.contains(field)) << "the field runs out of its box";
        // QRect::right() is the last column inside the rectangle, so these two strict comparisons
        // leave at least one column of the box uncovered on either side.
        EXPECT_GT(field.left(), box.left());
        EXPECT_LT(field.right(), box.right());
        EXPECT_FALSE(field.isEmpty());
        page.Close();
    }
}

// Speed has a minimum of 1, while the count may be 0 and stops at 255. Typing "300" therefore
// shows 255, and a typed speed of "0" shows 1.
TEST_F(AssignmentModePageTest, SpeedAndCountFieldsClamp) {
    Open(1);
    EXPECT_EQ(page.SpeedEdit()->text(), "1");  // a record without events: speed 0 raised to 1
    struct Case {
        const char* speed;
        const char* count;
        const char* speedShown;
        const char* countShown;
    } cases[] = {{"0", "300", "1", "255"}, {"20", "0", "20", "0"}};
    // The last case leaves speed 20 and count 0 in the fields, and the commit below is checked
    // against those values, so a case added at the end changes what is expected there.
    for (const auto& c : cases) {
        page.SpeedEdit()->clear();
        page.CountEdit()->clear();
        QTest::keyClicks(page.SpeedEdit(), c.speed);
        QTest::keyClicks(page.CountEdit(), c.count);
        EXPECT_EQ(page.SpeedEdit()->text(), c.speedShown);
        EXPECT_EQ(page.CountEdit()->text(), c.countShown);
    }
    // The click on "btn" opens the menu, and this tag picks the item whose name, text 103, becomes
    // the caption.
    menuTag = 1;
    Click(u"btn");
    EXPECT_EQ(skin->FindElement(u"btn")->caption, host.LanguageText(103));
    ASSERT_TRUE(page.Commit());
    const AssignmentCode& code = macro.assignment;
    EXPECT_EQ(code.eventCount, 4);
    // Button and speed alternate: 0x2002, then 0xC000 | 20 = 0xC014, then the button with 0x4000
    // added (0x6002), then the speed again.
    EXPECT_EQ(code.Event(0), 0x2002);
    EXPECT_EQ(code.Event(1), 0xC000 | 20);
    EXPECT_EQ(code.Event(2), 0x6002);
    EXPECT_EQ(code.Event(3), 0xC000 | 20);
    EXPECT_EQ(code.repeatCount, 0);
    EXPECT_EQ(Label(kModeFireButton), host.LanguageText(103));

    page.Close();
    Open(1);  // loads what was written
    EXPECT_EQ(page.ButtonTag(), 1);
    EXPECT_EQ(page.SpeedEdit()->text(), "20");
}

TEST_F(AssignmentModePageTest, KeyFireWithoutKeyFails) {
    Open(2);
    EXPECT_FALSE(page.Commit());
    // A refused commit leaves the record as it was, here still without events.
    EXPECT_EQ(macro.assignment.eventCount, 0);
}

// What kt57ctl writes for key:, fire-key: and fire-button: is what the window writes when the
// user makes the same choices in the macro window's modes, byte for byte: the menu item's copy
// of the entry (the fire modes take the device part alone), the template when the entry holds
// another function, the dialog's commit, and the copy back into the entry.
TEST_F(AssignmentModePageTest, TheCommandLineGivesAnEntryWhatTheDialogsGiveIt) {
    // Entries as a button may hold them: another function under the name and editor bytes an
    // earlier macro left, and a fire-key code with its own speed and count.
    AssignmentEntry used{};
    used.name.SetText(u"Old");
    // The bytes run 0, 1, 2, 0, 1, 2 and so on, so an editor byte that just one of the two paths
    // clears or moves shows up in the comparison.
    for (size_t i = 0; i < sizeof used.editorFields; ++i)
        used.editorFields[i] = static_cast<uint8_t>(i % 3);
    used.assignment = *AssignmentTemplate(kTemplateMiddleClick);
    AssignmentEntry fireKey = used;
    fireKey.assignment = *AssignmentTemplate(kTemplateKeyboardRepeat);
    fireKey.assignment.eventCount = 4;
    fireKey.assignment.repeatCount = 7;
    fireKey.assignment.SetEvent(0, 0x0005);
    // 0xC028 is 0xC000 | 40, a speed of 40. Together with the repeat count 7 it is what
    // "fire-key:C", which names neither, has to keep.
    fireKey.assignment.SetEvent(1, 0xC028);
    fireKey.assignment.SetEvent(2, 0x4005);
    fireKey.assignment.SetEvent(3, 0xC028);

    struct Case {
        const char* choice;
        AssignmentEntry start;
        int mode;
        std::function<void()> choose;  // what the user does in the dialog
    };
    // Returns the action instead of doing it, since it can run only after Open. A click toggles,
    // so a box is clicked only where its loaded state differs from the wanted one. With None on
    // the boxes are disabled and are skipped. A word of 0 captures no key.
    auto combination = [this](bool none, std::array<bool, 4> boxes, std::u16string key,
                              uint16_t word) {
        return [=, this] {
            if (skin->IsChecked(u"None") != none) Click(u"None");
            const std::u16string names[4] = {u"Ctrl", u"Shift", u"Alt", u"Win+"};
            for (size_t i = 0; i < 4 && !none; ++i)
                if (skin->IsChecked(names[i]) != boxes[i]) Click(names[i]);
            if (word) page.KeyCaptured(key, word);
        };
    };
    // A button of −1 leaves the menu alone, a word of 0 captures no key, and a null speed or count
    // leaves the field as the page loaded it from the record.
    auto fire = [this](int button, std::u16string key, uint16_t word, const char* speed,
                       const char* count) {
        return [=, this] {
            if (button >= 0) {
                menuTag = button;
                Click(u"btn");
            }
            if (word) page.KeyCaptured(key, word);
            if (speed) page.SpeedEdit()->setText(speed);
            if (count) page.CountEdit()->setText(count);
        };
    };
    const Case cases[] = {
        {"key:Ctrl+Shift+F5", used, 0, combination(false, {true, true, false, false}, u"F5", 0x3E)},
        {"key:A", used, 0, combination(true, {}, u"A", 0x04)},
        {"shortcut:Alt+Win", used, 0, combination(false, {false, false, true, true}, u"", 0)},
        {"key:Volume+", fireKey, 0, combination(true, {}, u"Volume+", 0x10E9)},
        {"fire-key:A,20,3", used, 2, fire(-1, u"A", 0x04, "20", "3")},
        {"fire-key:C", fireKey, 2, fire(-1, u"C", 0x06, nullptr, nullptr)},
        {"fire-button:right,5,0", used, 1, fire(1, u"", 0, "5", "0")},
        {"fire-button:left", fireKey, 1, fire(0, u"", 0, nullptr, nullptr)},
    };
    // Indexed by mode, so the order has to follow modes 0, 1 and 2.
    const int templates[] = {kTemplateHotKey, kTemplateMouseButtonRepeat, kTemplateKeyboardRepeat};
    for (const Case& c : cases) {
        // The window.
        const AssignmentCode& tmpl = *AssignmentTemplate(templates[c.mode]);
        AssignmentEntry working{};
        if (c.mode == kModeFireButton || c.mode == kModeFireKey)
            working.assignment = c.start.assignment;
        else
            working = c.start;
        // An entry with another function starts from the mode's template. A fire-key entry in mode
        // 2 has the template's own subtype and so keeps its events and count.
        if (working.assignment.subtype != tmpl.subtype) working.assignment = tmpl;
        macro = MacroRecord::FromEntry(working);
        Open(c.mode);
        c.choose();
        ASSERT_TRUE(page.Commit()) << c.choice;
        page.Close();
        const AssignmentEntry window = macro.ToEntry();

        // The command line.
        auto record = std::make_unique<ProfileRecord>();
        record->Entry(2) = c.start;
        const AssignmentChoiceParse parse = ParseAssignmentChoice(c.choice, keyNames);
        ASSERT_TRUE(parse.choice) << c.choice << ": " << parse.error;
        ASSERT_TRUE(ApplyAssignmentChoice(*record, 2, *parse.choice)) << c.choice;
        // memcmp looks at the whole storage, so a stray byte counts even where the type's own ==
        // might not see it.
        EXPECT_EQ(std::memcmp(&record->Entry(2), &window, sizeof window), 0) << c.choice;
        EXPECT_EQ(record->Entry(2), window) << c.choice;
    }
}

}  // namespace
}  // namespace kt57::gui::test
