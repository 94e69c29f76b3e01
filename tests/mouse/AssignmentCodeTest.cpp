/*
 * Checks button assignments as plain data, with no device or event loop involved. The tests start
 * from the numbered templates, then cover the menu that refers to them and the normalising step
 * that finds a function again from event words alone. The storage tests go on to place codes,
 * launch paths and texts into profile 0 and read back the text shown for an entry. Expected codes
 * are mostly spelled out as literal words, so a changed table value shows up here. Storage tests
 * share one fixture that resets its storage first, and no test relies on another having run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mouse/AssignmentCode.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/MouseStorage.h"

namespace kt57 {
namespace {

// Builds an expected or input code from its parts. The event count comes from the list, so an
// empty list gives a code with count 0 and zero words. The count is narrowed to one byte, so lists
// must stay below 256 events.
AssignmentCode Code(uint8_t type, uint8_t subtype, uint8_t repeat,
                    std::initializer_list<uint16_t> events) {
    // The braces zero the whole code, so words beyond the given events compare equal to the zeros
    // in a template.
    AssignmentCode code{};
    code.type = type;
    code.subtype = subtype;
    code.repeatCount = repeat;
    code.eventCount = static_cast<uint8_t>(events.size());
    size_t i = 0;
    for (uint16_t w : events) code.SetEvent(i++, w);
    return code;
}

TEST(AssignmentTemplateTest, TableHoldsTheFixedCodes) {
    // Template numbers start at 1; 0 and 68 lie just outside the table and must give null, not a
    // neighbouring entry.
    ASSERT_EQ(AssignmentTemplate(0), nullptr);
    ASSERT_EQ(AssignmentTemplate(68), nullptr);
    // The dialog templates carry a delay word although they have no events.
    for (int n = 1; n <= 4; ++n) {
        const AssignmentCode& t = *AssignmentTemplate(n);
        EXPECT_EQ(t.eventCount, 0) << n;
        EXPECT_EQ(t.Event(0), 0xC00A) << n;
    }
    // The word is set after construction because passing it in the list would make eventCount 1,
    // while this template has a word but a count of 0.
    AssignmentCode macro = Code(8, 7, 1, {});
    macro.SetEvent(0, 0xC00A);
    EXPECT_EQ(*AssignmentTemplate(kTemplateAssignMacro), macro);  // all further bytes zero
    // A sequence with delays: a word plus 0x4000 is the release of the same key, so 0x002C is let
    // go by 0x402C and 0x0400 by 0x4400. 0xC00A is the delay word between steps.
    const AssignmentCode& maximise = *AssignmentTemplate(38);
    EXPECT_EQ(
        maximise,
        Code(7, 50, 1, {0x0400, 0x002C, 0xC00A, 0x402C, 0x4400, 0xC00A, 0x001B, 0xC00A, 0x401B}));
    EXPECT_EQ(*AssignmentTemplate(kTemplateButtonOff), Code(7, 77, 1, {}));
    EXPECT_EQ(*AssignmentTemplate(kTemplateFn), Code(9, 56, 1, {0x3007}));
    EXPECT_EQ(*AssignmentTemplate(kTemplateLaunchProgram), Code(9, 76, 1, {0x3080}));
    EXPECT_EQ(*AssignmentTemplate(kTemplateAssignString), Code(9, 101, 1, {0x30C0}));
    EXPECT_EQ(*AssignmentTemplate(15), Code(0, 60, 1, {0x2F00}));
    EXPECT_EQ(TemplateNumberOf(AssignmentTemplate(42)), 42);
    // The number is found by the address of the table entry, not by its contents: an equal copy
    // yields 0. Callers must therefore pass the pointer they got from AssignmentTemplate.
    const AssignmentCode copy = *AssignmentTemplate(42);
    EXPECT_EQ(TemplateNumberOf(&copy), 0);
}

TEST(AssignmentMenuTest, EveryMenuTemplateIsReachableExceptTheThreeModifierKeys) {
    // A multiset keeps repeats, so a template offered twice by mistake is caught as well as one
    // that is missing.
    std::multiset<int> seen;
    // The lambda calls itself for submenus, which needs a named std::function captured by
    // reference; a copy would be taken before walk is initialised.
    std::function<void(std::span<const AssignmentMenuItem>)> walk =
        [&](std::span<const AssignmentMenuItem> menu) {
            for (const auto& item : menu) {
                // Number 0 marks an item without a template, such as one that only opens a
                // submenu, and must not be counted.
                if (item.templateNumber) seen.insert(item.templateNumber);
                walk(item.submenu);
            }
        };
    walk(ButtonAssignmentMenu());
    for (int n = 1; n <= kTemplateCount; ++n) {
        // Template 1 appears twice in the menu, 59 to 61 not at all, and the others once.
        const size_t expected = n == 1 ? 2 : (n >= 59 && n <= 61 ? 0 : 1);
        EXPECT_EQ(seen.count(n), expected) << "template " << n;
    }
}

TEST(AssignmentMenuTest, OffersFollowTheDevice) {
    // With all four flags off, what remains offered is what does not depend on the device's own
    // functions.
    const DeviceOffers keyboardLike{false, false, false, false};
    for (const char* name : {"MouseBtnLeft", "MouseBtnLDBClick", "FireButton", "MouseBtnRepeat",
                             "Dpi", "ReportRate", "Shift"}) {
        EXPECT_FALSE(FindMenuItem(name)->IsOffered(keyboardLike)) << name;
    }
    for (const char* name : {"KeyboardRepeat", "HotKey", "MultiMedia", "Window", "Editor",
                             "MacroManagement", "AssignLaunch", "AssignString", "KeyDisabled"}) {
        EXPECT_TRUE(FindMenuItem(name)->IsOffered(keyboardLike)) << name;
    }
    DeviceOffers mouse;  // mouse, DPI and report-rate functions; FN only when the layer allows
    EXPECT_TRUE(FindMenuItem("Dpi")->IsOffered(mouse));
    EXPECT_TRUE(FindMenuItem("ReportRate")->IsOffered(mouse));
    EXPECT_FALSE(FindMenuItem("Shift")->IsOffered(mouse));
    mouse.fn = true;
    EXPECT_TRUE(FindMenuItem("Shift")->IsOffered(mouse));
    // These items exist, since the lookup result is dereferenced, yet stay hidden even with FN now
    // switched on. Their templates can still be recognised when a code is read back.
    for (const char* name : {"Macro", "Profile", "ScrollUp", "TiltRight", "WindowsKey",
                             "OpenDriver", "Execute", "Max", "Repeat", "Print"}) {
        EXPECT_FALSE(FindMenuItem(name)->IsOffered(mouse)) << name;
    }
    EXPECT_EQ(FindMenuItem("NoSuchItem"), nullptr);
}

TEST(NormaliseAssignmentTest, RecognisesCodesReadBackWithoutFunctionNumber) {
    // The last two fields are the type and subtype expected afterwards; changed is the expected
    // return value of NormaliseAssignment.
    struct Case {
        const char* what;
        AssignmentCode in;
        bool changed;
        uint8_t type;
        uint8_t subtype;
    };
    // Double click and fire button hold the same four events, so only the repeat count, 2 or 0,
    // tells them apart. A subtype that is already set stops the search: 99 stays even though its
    // event 0x2020 would otherwise be replaced by "button off".
    const std::vector<Case> cases = {
        {"double click", Code(0, 0, 2, {0x2001, 0xC014, 0x6001, 0xC014}), true, 0, 16},
        {"fire button", Code(0, 0, 0, {0x2001, 0xC014, 0x6001, 0xC014}), true, 0, 61},
        {"unknown mouse event", Code(0, 0, 0, {0x2020}), true, 7, 77},
        {"macro keeps subtype 0", Code(8, 0, 3, {0x0004, 0x4004}), false, 8, 0},
        {"macro until press", Code(0x88, 0, 3, {0x0004, 0x4004}), false, 0x88, 0},
        {"hidden item's template", Code(0, 0, 1, {0x2100}), true, 0, 59},
        {"hidden submenu's template", Code(9, 0, 1, {0x30F2}), true, 9, 74},
        {"editing command", Code(6, 0, 0, {0x0100, 0x0019}), true, 6, 40},
        {"already named", Code(0, 99, 0, {0x2020}), false, 0, 99},
        {"no events", Code(0, 0, 0, {}), false, 0, 0},
        // Templates that belong to no menu item are not searched.
        {"ALT key", Code(7, 0, 0, {0x0400}), true, 7, 77},
        // Dialog-built kinds keep their events and get their function back.
        {"key combination", Code(3, 0, 0, {0x0100, 0, 0, 0, 0x0006}), true, 3, 19},
        {"button fire", Code(2, 0, 5, {0x2001, 0xC00A, 0x6001, 0xC00A}), true, 2, 18},
        {"key fire", Code(4, 0, 0, {0x0004, 0xC00A, 0x4004, 0xC00A}), true, 4, 17},
        // Launch and text words carry their entry's index; the words above 15 entries are
        // other functions or none.
        {"launch on entry 0", Code(9, 0, 1, {0x3080}), true, 9, 76},
        {"launch on entry 15", Code(9, 0, 1, {0x308F}), true, 9, 76},
        {"text on entry 2", Code(9, 0, 1, {0x30C2}), true, 9, 101},
        {"text on entry 15", Code(9, 0, 1, {0x30CF}), true, 9, 101},
        {"launch beyond the entries", Code(9, 0, 1, {0x3090}), true, 7, 77},
        {"profile cycle is no text", Code(9, 0, 1, {0x30F1}), true, 9, 73},
    };
    for (const Case& c : cases) {
        // Normalising edits the code in place, so each call gets its own copy and the case stays
        // available for comparison.
        AssignmentCode code = c.in;
        EXPECT_EQ(NormaliseAssignment(code), c.changed) << c.what;
        // Only a replacement is a change the mouse has to be told about.
        AssignmentCode again = c.in;
        // The bool form returns true for both a restored function and a replacement; the enum
        // separates them. Unchanged has to be tested first, and after that the expected subtype
        // decides.
        const Normalised outcome = !c.changed ? Normalised::Unchanged
                                   : c.subtype == kSubtypeButtonOff
                                       ? Normalised::ReplacedByButtonOff
                                       : Normalised::FunctionRestored;
        EXPECT_EQ(NormaliseAssignmentCode(again), outcome) << c.what;
        EXPECT_EQ(code.type, c.type) << c.what;
        EXPECT_EQ(code.subtype, c.subtype) << c.what;
        // A replacement swaps the whole code, not just its function number: launch word 0x3090
        // enters as type 9 and leaves as type 7, subtype 77, with its event gone.
        if (c.subtype == kSubtypeButtonOff) {
            EXPECT_EQ(code, *AssignmentTemplate(kTemplateButtonOff)) << c.what;
        } else {
            AssignmentCode expected = c.in;
            expected.subtype = c.subtype;
            EXPECT_EQ(code, expected) << c.what << ": only the function number may change";
        }
    }
}

// GoogleTest constructs a new fixture for each test, so paths, texts and codes set by one test
// cannot leak into the next.
class AssignmentStorageTest : public ::testing::Test {
  protected:
    void SetUp() override { storage->FactoryReset(-1); }
    std::unique_ptr<MouseStorage> storage = std::make_unique<MouseStorage>();
};

TEST_F(AssignmentStorageTest, LaunchOnEntry11StoresEntryInEventWord) {
    ASSERT_TRUE(AssignLaunchOrText(*storage, 11, *AssignmentTemplate(kTemplateLaunchProgram),
                                   u"/usr/bin/game", 0));
    const AssignmentCode& code = storage->EntryAt(11, 0)->assignment;
    // The entry index is added to the template's word: 0x3080 + 11 = 0x308B. Entry 11 is the FN
    // layer of button 3, as FN entries follow the eight normal ones.
    EXPECT_EQ(code.Event(0), 0x308B);
    EXPECT_EQ(code.Event(0) & 0xFF, 0x8B);  // the byte the mouse reports
    EXPECT_EQ(code.subtype, kSubtypeLaunchProgram);
    // The path and the entry text are separate fields; a launch assignment fills the first and
    // leaves the second empty.
    EXPECT_EQ(storage->LaunchPathAt(11, nullptr, 0)->Text(), u"/usr/bin/game");
    EXPECT_TRUE(storage->EntryTextAt(11, nullptr, 0)->Empty());
}

TEST_F(AssignmentStorageTest, TextAssignmentReplacesOldTextAndCutsAt520) {
    const AssignmentCode& tmpl = *AssignmentTemplate(kTemplateAssignString);
    ASSERT_TRUE(AssignLaunchOrText(*storage, 2, tmpl, std::u16string(600, u'x'), 0));
    EXPECT_EQ(storage->EntryTextAt(2, nullptr, 0)->Text(), std::u16string(520, u'x'));
    // Writing a short text over a full field shows that no tail of the old 520 characters
    // survives.
    ASSERT_TRUE(AssignLaunchOrText(*storage, 2, tmpl, u"hi", 0));
    EXPECT_EQ(storage->EntryTextAt(2, nullptr, 0)->Text(), u"hi");
    EXPECT_EQ(storage->EntryAt(2, 0)->assignment.Event(0), 0x30C2);
}

// Three reasons for refusal: an empty path, a template that is neither launch nor text, and entry
// 16, one past the last index 15. The byte comparison of the profile would reveal a partial write
// made before the refusal.
TEST_F(AssignmentStorageTest, RefusedAssignmentChangesNothing) {
    const ProfileRecord before = storage->profiles[0];
    EXPECT_FALSE(
        AssignLaunchOrText(*storage, 3, *AssignmentTemplate(kTemplateLaunchProgram), u"", 0));
    EXPECT_FALSE(AssignLaunchOrText(*storage, 3, *AssignmentTemplate(kTemplateLeftClick), u"x", 0));
    EXPECT_FALSE(
        AssignLaunchOrText(*storage, 16, *AssignmentTemplate(kTemplateAssignString), u"x", 0));
    EXPECT_EQ(std::memcmp(&before, &storage->profiles[0], sizeof before), 0);
}

// Assigning a template replaces only the code inside the entry; the name and the editor's fields
// beside it must survive.
TEST_F(AssignmentStorageTest, AssignTemplateKeepsEditorBytes) {
    AssignmentEntry& entry = *storage->EntryAt(4, 0);
    entry.name.SetText(u"Keep");
    entry.editorFields[5] = 0x5A;
    AssignTemplate(entry, *AssignmentTemplate(kTemplateFn));
    EXPECT_EQ(entry.name.Text(), u"Keep");
    EXPECT_EQ(entry.editorFields[5], 0x5A);
    EXPECT_EQ(entry.assignment, *AssignmentTemplate(kTemplateFn));
}

// Stands in for the macro text source and puts the received mode into its answer, so the expected
// strings show both that it was asked and with which mode. Only modes 0 to 9 give a readable
// digit.
class RecordingMacroTexts : public MacroTextSource {
  public:
    std::u16string MacroDisplayText(int mode, const AssignmentEntry& entry) override {
        return u"mode" + std::u16string(1, static_cast<char16_t>(u'0' + mode)) + u":" +
               entry.name.Text();
    }
};

TEST_F(AssignmentStorageTest, TextOfEachKindOfAssignment) {
    // Returns the index itself as text, for instance 77 becomes "#77", so the test sees which
    // language text was chosen without needing a language file.
    const LanguageTextFn language = [](int index) {
        const std::string s = "#" + std::to_string(index);
        return std::u16string(s.begin(), s.end());
    };
    ProfileRecord& record = storage->profiles[0];
    record.Entry(0).assignment = Code(0, 0, 0, {});
    record.Entry(1).assignment = *AssignmentTemplate(kTemplateLaunchProgram);
    record.launchPaths[1].SetText(u"C:\\Games\\Run.exe");
    // No path is set for entry 2, so its text falls back to the function's language text, "#76";
    // entry 4 does the same for an empty text with "#101".
    record.Entry(2).assignment = *AssignmentTemplate(kTemplateLaunchProgram);
    record.Entry(3).assignment = *AssignmentTemplate(kTemplateAssignString);
    record.entryTexts[3].SetText(u"hello");
    record.Entry(4).assignment = *AssignmentTemplate(kTemplateAssignString);
    record.Entry(5).assignment = Code(0x88, 0, 1, {0x0004});
    record.Entry(5).name.SetText(u"Run");
    record.Entry(6).assignment = Code(3, 19, 0, {0x0100, 0, 0, 0, 0x0006});
    record.Entry(7).assignment = Code(2, 18, 3, {0x2001, 0xC00A, 0x6001, 0xC00A});
    record.Entry(8).assignment = Code(4, 17, 3, {0x0004, 0xC00A, 0x4004, 0xC00A});
    record.Entry(9).assignment = *AssignmentTemplate(kTemplateDpiUp);
    record.launchPaths[10].SetText(u"/opt/tool/bin/launcher");
    record.Entry(10).assignment = *AssignmentTemplate(kTemplateLaunchProgram);
    // Codes without their function number, as an imported file may hold them.
    record.Entry(11).assignment = Code(0, 0, 0, {0x2002});
    record.Entry(12).assignment = Code(0, 0, 0, {0x2020});
    record.Entry(13).assignment = Code(0, 0, 2, {0x2001, 0xC014, 0x6001, 0xC014});
    record.Entry(14).assignment = Code(9, 0, 1, {0x3080});
    record.launchPaths[14].SetText(u"/usr/bin/editor");

    // Each entry is asked for twice, because a null macro source is allowed and changes the result
    // for macros, key combinations and the two fire kinds.
    struct Case {
        int entry;
        std::u16string plain;  // without macro texts
        std::u16string withMacroTexts;
    };
    // Paths are cut to the file name at either kind of slash: entry 1 gives "Run.exe" and entry 10
    // "launcher". Without a macro source, entry 5 shows its own name while entries 6 to 8 show
    // their function's text. Entries 11 to 14 have subtype 0, so their function must be worked out
    // from the events first.
    const std::vector<Case> cases = {
        {0, u"#77", u"#77"},     {1, u"Run.exe", u"Run.exe"},    {2, u"#76", u"#76"},
        {3, u"hello", u"hello"}, {4, u"#101", u"#101"},          {5, u"Run", u"mode4:Run"},
        {6, u"#19", u"mode0:"},  {7, u"#18", u"mode1:"},         {8, u"#17", u"mode2:"},
        {9, u"#31", u"#31"},     {10, u"launcher", u"launcher"}, {11, u"#14", u"#14"},
        {12, u"#77", u"#77"},    {13, u"#16", u"#16"},           {14, u"editor", u"editor"},
    };
    RecordingMacroTexts macroTexts;
    for (const Case& c : cases) {
        EXPECT_EQ(AssignmentText(*storage, c.entry, language, nullptr, 0), c.plain) << c.entry;
        EXPECT_EQ(AssignmentText(*storage, c.entry, language, &macroTexts, 0), c.withMacroTexts)
            << c.entry;
    }
    // An entry or profile index out of range gives an empty text rather than a fallback such as
    // "#77", which is what a valid entry with an empty code shows.
    EXPECT_EQ(AssignmentText(*storage, 16, language, nullptr, 0), u"");
    EXPECT_EQ(AssignmentText(*storage, 0, language, nullptr, 5), u"");
}

}  // namespace
}  // namespace kt57
