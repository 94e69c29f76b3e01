// kt57ctl's macro:NAME against the macro window's selection mode: the same entry, the same
// library, the same choices give the same 300 bytes.
#include <cstring>
#include <memory>

#include "../macroui/MacroWindowFixture.h"
#include "cli/MacroCommands.h"
#include "macro/ui/MacroListView.h"
#include "mouse/AssignmentChoice.h"
#include "mouse/ProfileRecord.h"

namespace kt57::gui::test {
namespace {

TEST_F(MacroWindowTest, TheCommandLineGivesAButtonTheMacroTheSelectionGivesIt) {
    WriteLibrary({{u"Run", {kA, kAUp}}, {u"Jump", {kB, kBUp}}});
    {
        // Jump repeats until the button is pressed again, Run three times.
        MacroLibrary lib(config.Path());
        ASSERT_TRUE(lib.Load());
        MacroRecord jump = *lib.Slot(1);
        jump.repeatTimesMode = 0;
        jump.repeatUntilPressMode = 1;
        jump.assignment.type |= kTypeRepeatUntilPress;
        lib.CurrentMacro() = jump;
        ASSERT_TRUE(lib.StoreCurrentMacro(1));
        MacroRecord run3 = *lib.Slot(0);
        run3.repeatValue = 3;
        run3.assignment.repeatCount = 3;
        lib.CurrentMacro() = run3;
        ASSERT_TRUE(lib.StoreCurrentMacro(0));
        ASSERT_TRUE(lib.Save());
    }
    // A button with another function under bytes an earlier macro left, and one holding Run.
    AssignmentEntry other{};
    other.name.SetText(u"Old");
    for (size_t i = 0; i < sizeof other.editorFields; ++i)
        other.editorFields[i] = static_cast<uint8_t>(i % 2);
    other.assignment = *AssignmentTemplate(kTemplateMiddleClick);
    MacroRecord holding = Named(u"Run");
    holding.repeatValue = 4;
    holding.assignment.repeatCount = 4;
    holding.assignment.eventCount = 2;
    holding.assignment.SetEvent(0, kA);
    holding.assignment.SetEvent(1, kAUp);
    const AssignmentEntry holdingRun = holding.ToEntry();

    const struct {
        AssignmentEntry start;
        int macro;              // index in the library
        const char16_t* radio;  // the macro's repetition mode in the selection
    } cases[] = {{other, 1, u"Repeat Always"},
                 {other, 0, u"Repeat Times"},
                 {holdingRun, 1, u"Repeat Always"},
                 {holdingRun, 0, u"Repeat Times"}};
    for (const auto& c : cases) {
        const std::u16string name = c.macro == 0 ? u"Run" : u"Jump";
        // The window: the menu item's working copy, then the selection.
        AssignmentEntry working = c.start;
        if (working.assignment.subtype != kSubtypeAssignMacro)
            working.assignment = *AssignmentTemplate(kTemplateAssignMacro);
        MacroRecord record = MacroRecord::FromEntry(working);
        menuChoice = c.macro;
        run = [&](TFormSetup&) {
            Click(u"Macro Select");
            Click(c.radio);
            Click(u"Ok");
        };
        ASSERT_EQ(Open(kModeMacroSelect, record), 1);
        const AssignmentEntry window = record.ToEntry();
        ASSERT_EQ(record.Name(), name);

        // The command line, on the library file as the window found it.
        cli::CliMacroSupport support(config.Path());
        ASSERT_TRUE(support.Library().Load(false));
        auto profile = std::make_unique<ProfileRecord>();
        profile->Entry(2) = c.start;
        const AssignmentChoiceParse parse =
            ParseAssignmentChoice("macro:" + Utf16ToUtf8(name), keyNames);
        ASSERT_TRUE(parse.choice) << parse.error;
        ASSERT_TRUE(ApplyAssignmentChoice(
            *profile, 2, *parse.choice,
            [&](std::u16string_view n, AssignmentEntry& w) { return support.ChooseMacro(n, w); }));
        EXPECT_EQ(std::memcmp(&profile->Entry(2), &window, sizeof window), 0)
            << Utf16ToUtf8(name) << " on " << Utf16ToUtf8(c.start.name.Text());
    }
}

}  // namespace
}  // namespace kt57::gui::test
