/*
 * Checks the path from a typed button function to the bytes in a profile. ParseAssignmentChoice
 * turns text into a choice, or into an error with the closest names, and ApplyAssignmentChoice
 * writes the choice into one entry of a ProfileRecord. The expected results are the bytes that the
 * menu items and dialogs leave, including which older bytes of the entry survive. Each test gets
 * its own factory profile, but the cases within a test share it, so loops refill the entry before
 * each case to keep one result from leaking into the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mouse/AssignmentChoice.h"
#include "mouse/AssignmentCode.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/MouseStorage.h"
#include "mouse/ProfileRecord.h"
#include "support/KeyNames.h"
#include "support/LanguageTable.h"
#include "support/Utf16Field.h"

namespace kt57 {
namespace {

// gtest constructs this anew for each test, so edits to the record never reach another test.
class AssignmentChoiceTest : public ::testing::Test {
  protected:
    AssignmentChoiceTest() : keys(service), record(std::make_unique<ProfileRecord>()) {
        *record = FactoryProfile(0);
    }

    // For texts that must parse. A refusal is recorded as a test failure with the parser's reason,
    // and a default choice is returned so that the remaining cases still run instead of reading an
    // empty optional. Texts meant to be refused go to ParseAssignmentChoice directly.
    AssignmentChoice Choice(const std::string& text) {
        const AssignmentChoiceParse parse = ParseAssignmentChoice(text, keys);
        EXPECT_TRUE(parse.choice.has_value()) << text << ": " << parse.error;
        return parse.choice.value_or(AssignmentChoice{});
    }

    // Entry 2 (button 3) with name and editor bytes the macro window left there, and another
    // function.
    AssignmentEntry& UsedEntry() {
        // A reference into the record, not a copy: callers see later applies through it and must
        // copy it first if they want the state before.
        AssignmentEntry& entry = record->Entry(2);
        entry.assignment = *AssignmentTemplate(kTemplateMiddleClick);
        entry.name.SetText(u"Old");
        // Distinct values from 0x30 upwards, none of them 0 or 1, so a byte that was cleared,
        // moved or set as a flag can be told from one left alone. Bytes 10 to 13, for example,
        // hold 0x3A to 0x3D.
        for (size_t i = 0; i < sizeof entry.editorFields; ++i)
            entry.editorFields[i] = static_cast<uint8_t>(0x30 + i);
        return entry;
    }

    // Must stay declared before keys: members are constructed in declaration order, and keys is
    // built from it.
    BuiltInKeyNameService service;
    KeyNames keys;
    std::unique_ptr<ProfileRecord> record;
};

TEST_F(AssignmentChoiceTest, EveryMenuFunctionIsNamedAndGivesItsTemplate) {
    // The names are the English captions of the functions, each once; the dialog functions
    // name the form that builds them.
    std::set<int> named;
    // insert reports false in its second member when the name is already there, which is how a
    // duplicate is noticed.
    std::set<std::string> names;
    const LanguageTable english = EnglishLanguageTable();
    for (const NamedFunction& f : NamedFunctions()) {
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        named.insert(f.templateNumber);
        const AssignmentCode& tmpl = *AssignmentTemplate(f.templateNumber);
        // The template's subtype doubles as the index of its caption in the language table.
        EXPECT_EQ(f.name, Utf16ToUtf8(english.entries[tmpl.subtype]));
        const AssignmentChoiceParse parse = ParseAssignmentChoice(f.name, keys);
        // A function that needs more input cannot be chosen by its bare name; the error has to
        // point to the form that takes the input, and there is nothing to apply.
        if (!f.form.empty()) {
            EXPECT_FALSE(parse.choice) << f.name;
            EXPECT_NE(parse.error.find(f.form), std::string::npos) << parse.error;
            continue;
        }
        ASSERT_TRUE(parse.choice) << f.name << ": " << parse.error;
        AssignmentEntry& entry = UsedEntry();
        const AssignmentEntry before = entry;
        ASSERT_TRUE(ApplyAssignmentChoice(*record, 2, *parse.choice));
        // As the menu item: the template's bytes, the name and editor bytes kept.
        EXPECT_EQ(entry.assignment, tmpl) << f.name;
        // Compares the leading part of the entry only, which relies on the name and editor bytes
        // lying ahead of the assignment in memory.
        EXPECT_EQ(std::memcmp(&entry, &before, kEditorFieldsSize), 0) << f.name;
    }
    // Every template a menu item holds has a name; the three without an item have none.
    for (int n = 1; n <= kTemplateCount; ++n) {
        // The gap includes both ends: kTemplateAltKey, kTemplateShiftKey and the one between them
        // have no menu item.
        const bool hasItem = n < kTemplateAltKey || n > kTemplateShiftKey;
        EXPECT_EQ(named.count(n) == 1, hasItem) << n;
    }
    // Names are taken without case; "off" is "Button off".
    EXPECT_EQ(Choice("volume +").templateNumber, 22);
    EXPECT_EQ(Choice("PLAY / PAUSE").templateNumber, 19);
    EXPECT_EQ(Choice("off").templateNumber, kTemplateButtonOff);
}

TEST_F(AssignmentChoiceTest, KeyCombinationsAreWrittenAsTheShortcutDialogWritesThem) {
    const struct {
        const char* text;
        // Each modifier has its own slot and leaves 0 there when absent; the key comes last.
        // Ctrl+Shift+F5 fills slots 0 and 1 and the fifth, while win+alt fills slots 2 and 3.
        std::vector<uint16_t> events;  // the five words
        uint8_t noModifier;
    } cases[] = {
        {"key:Ctrl+Shift+F5", {0x0100, 0x0200, 0, 0, 0x003E}, 0},
        {"shortcut:win+alt+Delete", {0, 0, 0x0400, 0x0800, 0x004C}, 0},
        {"key:A", {0, 0, 0, 0, 0x0004}, 1},       // "None" with the key alone
        {"key:npad +", {0, 0, 0, 0, 0x0057}, 1},  // a key name holding "+"
        {"key:Ctrl+=+", {0x0100, 0, 0, 0, 0x002E}, 0},
        {"key:Volume+", {0, 0, 0, 0, 0x10E9}, 1},  // consumer keys as the recorder writes them
        {"key:Ctrl", {0x0100, 0, 0, 0, 0}, 0},     // modifiers alone
    };
    for (const auto& c : cases) {
        AssignmentEntry& entry = UsedEntry();
        const AssignmentEntry before = entry;
        ASSERT_TRUE(ApplyAssignmentChoice(*record, 2, Choice(c.text))) << c.text;
        const AssignmentCode& code = entry.assignment;
        EXPECT_EQ(code.type, 3) << c.text;
        EXPECT_EQ(code.subtype, 19) << c.text;
        EXPECT_EQ(code.repeatCount, 0) << c.text;
        ASSERT_EQ(code.eventCount, 5) << c.text;
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(code.Event(i), c.events[i]) << c.text << " " << i;
        // The name and the editor bytes stay but for the modifier choices.
        EXPECT_EQ(entry.name, before.name) << c.text;
        EXPECT_EQ(entry.editorFields[9], c.noModifier) << c.text;
        // Editor byte 9 is the "None" choice and bytes 10 to 13 are the four modifiers. With
        // "None" set the old four bytes stay as they were, here 0x3A to 0x3D. Otherwise each
        // becomes 1 or 0 after its event word, so Ctrl+Shift+F5 gives 1, 1, 0, 0.
        for (size_t m = 0; m < 4; ++m) {
            const uint8_t expected =
                c.noModifier ? before.editorFields[10 + m] : (c.events[m] != 0 ? 1 : 0);
            EXPECT_EQ(entry.editorFields[10 + m], expected) << c.text << " " << m;
        }
        EXPECT_EQ(std::memcmp(entry.editorFields, before.editorFields, 9), 0) << c.text;
    }
}

TEST_F(AssignmentChoiceTest, FireFunctionsAreWrittenAsTheFireDialogsWriteThem) {
    const struct {
        const char* text;
        // The code, the speed, the code with 0x4000 added, then the speed again. The speed sits in
        // the low byte of a 0xC000 word: for "A,20,3" 20 is 0x14, which gives 0xC014, and the 3
        // goes to the repeat count instead.
        std::vector<uint16_t> events;
        uint8_t type, subtype, count;
    } cases[] = {
        {"fire-key:A,20,3", {0x0004, 0xC014, 0x4004, 0xC014}, 4, 17, 3},
        {"fire-key:,<,255", {0x0036, 0xC0FF, 0x4036, 0xC0FF}, 4, 17, 0},  // a key with a comma
        {"fire-button:right,5,0", {0x2002, 0xC005, 0x6002, 0xC005}, 2, 18, 0},
        {"fire-button:MB Click", {0x2004, 0xC001, 0x6004, 0xC001}, 2, 18, 0},  // dialog defaults
    };
    for (const auto& c : cases) {
        // Refilling matters here beyond the name bytes: the last case expects the defaults, speed
        // 1 and count 0, and a fire code left by the case before could pass on its own speed of 5.
        AssignmentEntry& entry = UsedEntry();
        ASSERT_TRUE(ApplyAssignmentChoice(*record, 2, Choice(c.text))) << c.text;
        const AssignmentCode& code = entry.assignment;
        EXPECT_EQ(code.type, c.type) << c.text;
        EXPECT_EQ(code.subtype, c.subtype) << c.text;
        EXPECT_EQ(code.repeatCount, c.count) << c.text;
        ASSERT_EQ(code.eventCount, 4) << c.text;
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(code.Event(i), c.events[i]) << c.text << " " << i;
        // The fire dialogs work on the device part alone: the entry's first 46 bytes are zero.
        const AssignmentEntry zero{};
        EXPECT_EQ(std::memcmp(&entry, &zero, kEditorFieldsSize), 0) << c.text;
    }
    // Without speed and count a fire code keeps the ones it has, as the dialog opens on them.
    ASSERT_TRUE(ApplyAssignmentChoice(*record, 2, Choice("fire-key:B,40,7")));
    // No refill in between, so this apply finds the fire code just written. Speed 40 is 0x28,
    // hence 0xC028 below, and the count of 7 stays too.
    ASSERT_TRUE(ApplyAssignmentChoice(*record, 2, Choice("fire-key:C")));
    EXPECT_EQ(record->Entry(2).assignment.Event(1), 0xC028);
    EXPECT_EQ(record->Entry(2).assignment.repeatCount, 7);
}

TEST_F(AssignmentChoiceTest, LaunchAndTextStoreTheirTextAndTheEntryNumber) {
    // Button 3 on the FN layer is entry 11.
    ASSERT_TRUE(ApplyAssignmentChoice(*record, 11, Choice("launch:/usr/bin/xterm")));
    // The entry number is carried in the low bits: 0x3080 plus 11 is 0x308B, and for the text in
    // entry 4 below 0x30C0 plus 4 is 0x30C4. The text itself is stored in a separate array under
    // the same index.
    EXPECT_EQ(record->Entry(11).assignment.Event(0), 0x308B);
    EXPECT_EQ(record->launchPaths[11].Text(), u"/usr/bin/xterm");
    ASSERT_TRUE(ApplyAssignmentChoice(*record, 4, Choice("text:Grüße, \"world\"")));
    EXPECT_EQ(record->Entry(4).assignment.Event(0), 0x30C4);
    EXPECT_EQ(record->entryTexts[4].Text(), u"Grüße, \"world\"");
    // The same as the window's store of the dialog's text.
    auto storage = std::make_unique<MouseStorage>();
    storage->profiles[0] = FactoryProfile(0);
    ASSERT_TRUE(AssignLaunchOrText(*storage, 11, *AssignmentTemplate(kTemplateLaunchProgram),
                                   u"/usr/bin/xterm", 0));
    ASSERT_TRUE(AssignLaunchOrText(*storage, 4, *AssignmentTemplate(kTemplateAssignString),
                                   u"Grüße, \"world\"", 0));
    // Both sides started from the same factory profile, so comparing the whole record also catches
    // a stray write outside the two entries. It has to come before the next apply, which changes
    // only one side.
    EXPECT_EQ(std::memcmp(&storage->profiles[0], record.get(), ProfileRecord::kSize), 0);
    // 520 characters is the longest text taken; the refusal of 521 is checked with a launch path
    // in BadTextsAreRefusedWithAReason.
    EXPECT_TRUE(ApplyAssignmentChoice(*record, 15, Choice("text:" + std::string(520, 'x'))));
}

TEST_F(AssignmentChoiceTest, MacrosComeFromTheChooserAndUnknownOnesChangeNothing) {
    AssignmentEntry& entry = UsedEntry();
    const AssignmentEntry before = entry;
    const AssignmentChoice choice = Choice("macro:Run");
    EXPECT_FALSE(ApplyAssignmentChoice(*record, 2, choice));  // no library
    const MacroChooser none = [](std::u16string_view, AssignmentEntry&) { return false; };
    EXPECT_FALSE(ApplyAssignmentChoice(*record, 2, choice, none));
    // After both refusals the entry must still hold its old function, so the macro template may
    // not reach the record before a chooser has agreed.
    EXPECT_EQ(entry, before);
    // The chooser works on the entry as the macro window opens on it: another function is
    // replaced by the macro template, the name and editor bytes stay.
    AssignmentEntry seen{};
    const MacroChooser chooser = [&](std::u16string_view name, AssignmentEntry& working) {
        EXPECT_EQ(name, u"Run");
        // Copied before the name is set, so the checks below see the entry exactly as it was
        // handed over.
        seen = working;
        working.name.SetText(name);
        return true;
    };
    ASSERT_TRUE(ApplyAssignmentChoice(*record, 2, choice, chooser));
    EXPECT_EQ(seen.assignment, *AssignmentTemplate(kTemplateAssignMacro));
    EXPECT_EQ(std::memcmp(seen.editorFields, before.editorFields, sizeof seen.editorFields), 0);
    // Shows that what the chooser wrote into its working entry ends up in the record.
    EXPECT_EQ(entry.name.Text(), u"Run");
}

TEST_F(AssignmentChoiceTest, BadTextsAreRefusedWithAReason) {
    const struct {
        const char* text;
        // A fragment that must occur in the error, not the full message. Numbers are taken in
        // plain form only, so a sign or a leading zero is refused like a value out of range, and
        // "fire-key:,20" fails on its key rather than on its speed.
        const char* says;
    } cases[] = {
        {"key:", "a key or a modifier"},
        {"key:Ctrl+Nope", "unknown key \"Nope\""},
        {"shortcut:Hyper+A", "unknown key"},
        {"fire-key:A,0", "speed must be a number 1 … 255"},
        {"fire-key:A,+5", "speed"},
        {"fire-key:A,05", "speed"},
        {"fire-key:A,20,256", "count must be a number 0 … 255"},
        {"fire-key:,20", "unknown key"},
        {"fire-button:back", "left, right or middle"},
        {"text:", "must not be empty"},
        {"macro:", "needs the name"},
        {"Combo Key", "key:KEYS"},
        {"Launch Program", "launch:PATH"},
        {"Teleport", "unknown function \"Teleport\""},
    };
    for (const auto& c : cases) {
        const AssignmentChoiceParse parse = ParseAssignmentChoice(c.text, keys);
        EXPECT_FALSE(parse.choice) << c.text;
        EXPECT_NE(parse.error.find(c.says), std::string::npos) << c.text << ": " << parse.error;
    }
    const std::string tooLong = "launch:" + std::string(521, 'p');
    EXPECT_NE(ParseAssignmentChoice(tooLong, keys).error.find("at most 520"), std::string::npos);
}

TEST_F(AssignmentChoiceTest, UnknownNamesAnswerWithTheClosestNames) {
    const struct {
        const char* text;
        const char* first;
    } cases[] = {
        {"Volume up", "Volume +"},   {"play/pause", "Play / pause"},
        {"Left clik", "Left Click"}, {"Mute!", "Mute"},
        {"macro", "macro:"},
    };
    for (const auto& c : cases) {
        const AssignmentChoiceParse parse = ParseAssignmentChoice(c.text, keys);
        // Must be fatal, since front() on an empty vector is undefined.
        ASSERT_FALSE(parse.closest.empty()) << c.text;
        EXPECT_EQ(parse.closest.front(), c.first) << c.text;
        EXPECT_LE(parse.closest.size(), 3u);
    }
    // A text that resembles no name gets no suggestions at all, rather than the least bad ones.
    EXPECT_TRUE(ParseAssignmentChoice("qqqqqqqqqqqq", keys).closest.empty());
}

}  // namespace
}  // namespace kt57
