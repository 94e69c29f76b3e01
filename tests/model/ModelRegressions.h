/*
 * Supplies hand-kept step sequences as plain data for the value-parameterised test
 * ModelRegression. KeptSequences builds the list, gtest makes one test out of each element, and
 * that test hands the steps to RunSequence, which starts from a fresh scratch folder and compares
 * the state with the reference model after each step. Cases therefore share nothing and may stand
 * in any order, while the steps inside a case build on each other and must keep theirs. The two
 * texts of a case only label the test and its failure message; they have no influence on the
 * verdict.
 */
#pragma once

// Failing sequences the model oracle found, shrunk, kept so that every run replays them. Each
// step is one transcript line (see ModelOracle.h); a replay must run every step and find
// nothing lost.

#include <ostream>
#include <string>
#include <vector>

#include "ModelOracle.h"

namespace kt57::model {

// An aggregate filled by position from the braces in KeptSequences. The first two fields have the
// same type, so swapping them in the struct or in an entry still compiles and only shows up as odd
// test names. Both point at string literals, which live as long as the program, so gtest may copy
// a case freely.
struct RegressionCase {
    // The suite's name generator returns this as the last part of the test name, so gtest requires
    // it to be unique in the list, not empty, and made of letters, digits and underscores.
    // "ResetKeepsTheOtherProfiles" can then be picked out with a test filter.
    const char* name;  // the test's name
    // Printed when a replay fails, next to the signature found this time. The two are never
    // compared: a replay that fails with a different signature fails just the same.
    const char* what;  // what went wrong when it was found (the failure's signature)
    // RunSequence leaves out a step whose precondition does not hold, and the replay asserts that
    // nothing was skipped. A case must therefore contain whatever its later steps rely on, such as
    // "# unplug" before "# plug". The `emulator init` set-up is run by RunSequence and does not
    // belong here.
    std::vector<StepText> steps;
};

// gtest shows a case by its name.
inline void PrintTo(const RegressionCase& c, std::ostream* out) {
    *out << c.name;
}

// Builds a new list on each call; it is inline because it is defined in a header. A new case needs
// only another entry here, as the test suite takes the whole list. A "# fault" or "# damage" line
// goes before the command that is to meet it, and a closing `info` lets the model check the state
// once more after a further attachment.
inline std::vector<RegressionCase> KeptSequences() {
    // The trailing space lets a subcommand be appended directly, and being a std::string it makes
    // `+` with a literal valid. Commands run between "# unplug" and "# plug" do not use it: they
    // spell out the same configuration folder without --emulate, because no mouse is attached
    // then.
    const std::string cli = "kt57ctl --config-dir c --emulate=s.json ";
    // Profile numbers on the command line start at 0 but file names start at 1, so `apply
    // --profile 1` reads Default2.KT57Mx. The cases about unrelated files depend on this: with
    // Default1.KT57Mx unreadable, `apply --profile 3` needs only Default4.KT57Mx and must succeed.
    // Arguments holding spaces or '#' keep their shell quotes within the step, so that a printed
    // transcript can be pasted into a shell.
    return {
        {"ApplyKeepsTheOtherProfiles",
         "[apply | other file without Left Click]: profiles 2-5 were written as blank records",
         {cli + "apply"}},
        {"ResetKeepsTheOtherProfiles",
         "[reset | other file without Left Click]: profiles 2-5 were written as blank records",
         {cli + "reset"}},
        {"ApplyOfAProfileWithoutFileNeverSendsABlankProfile",
         "[apply | mouse without Left Click]: a profile of zeros was sent to the mouse",
         {cli + "apply --profile 1 --force"}},
        {"InterruptedApplyNeverBlanksAProfile",
         "[apply | file without Left Click]: after an unplug in the middle of apply",
         {"# fault unplug-at 32", cli + "apply --profile 1"}},
        {"WrittenBackAttachKeepsTheOtherProfiles",
         "[read | other file without Left Click]: a wrong reply made the attach write back all "
         "five profiles, four of them blank",
         {"# fault wrong-at 4", cli + "read"}},
        {"LaunchAndTextSurviveARestartOfTheUtility",
         "[utility start | file buttons]: Launch Program and Assign a string became Button off",
         {"# utility start", "# utility assign button.4 launch=/usr/bin/xclock SAVE",
          "# utility assign button.3 text=gg SAVE", "# utility quit", "# utility start"}},
        {"TextSurvivesAReadOfTheCommandLine",
         "[read | file buttons]: Assign a string became Button off",
         {"# utility start", "# utility assign button.6 text=gg SAVE", cli + "read"}},
        {"LaunchSurvivesAnApplyOfAnotherProfile",
         "[apply | other file buttons]: Launch Program became Button off",
         {"# utility start", "# utility assign button.7 launch=/opt/game5/run SAVE",
          cli + "apply --profile 4"}},
        {"ApplyOfADamagedProfileFails",
         "[apply | exit]: exit 0 and the damaged file replaced by factory values",
         {cli + "profile set 1 dpi.1=1100 \"button.3=www Search\" dpi.5=4400",
          "# damage Default2.KT57Mx truncate", cli + "apply --profile 1"}},
        {"ExportOfAnUnreadableProfileFails",
         "[profile export | exit]: exit 0, factory values exported",
         {"# unreadable Default2.KT57Mx", cli + "profile export 1 --out x/e1.KT57Mx"}},
        {"AttachKeepsTheDamagedOriginal",
         "[info | damaged original lost]: the damaged active profile was replaced, its bytes "
         "kept nowhere",
         {cli + "info", "# damage Default1.KT57Mx empty", cli + "info"}},
        {"UtilityStartKeepsTheDamagedOriginal",
         "[utility start | damaged original lost]",
         {cli + "info", "# damage Default1.KT57Mx checksum", "# utility start"}},
        {"PendingEditSurvivesAnAttach",
         "[info | file settings]: an edit made while the mouse was away was undone by info",
         {"# unplug", "kt57ctl --config-dir c profile set 0 dpi.1=1600", "# plug", cli + "info"}},
        {"PendingEditSurvivesThePlugOfTheUtility",
         "[plug | file settings]: the utility's attach undid the edit",
         {"# utility start", "# unplug", "kt57ctl --config-dir c profile set 0 dpi-stage=9",
          "# plug"}},
        {"SetOfTheActiveProfileWritesTheMouse",
         "[profile set | mouse settings]: the mouse kept its old settings",
         {cli + "profile set 0 dpi.5=3000"}},
        {"FailedResetChangesNothing",
         "[reset | file settings]: reset failed (exit 1) but had rewritten the profile",
         {"# unreadable Default3.KT57Mx", cli + "profile set 1 dpi-stage=10",
          cli + "reset --profile 1"}},
        {"ApplyNeedsOnlyItsOwnProfileFile",
         "[apply | active]: an unrelated unreadable file failed the command (exit 1) after the "
         "mouse and the active profile had changed",
         {"# unreadable Default1.KT57Mx", cli + "apply --profile 3"}},
        {"ResetNeedsOnlyItsOwnProfileFile",
         "[reset | active]: the same for reset",
         {"# unreadable Default1.KT57Mx", cli + "reset --profile 2"}},
        {"ApplyWithoutMouseTellsTheUnreadableProfileFirst",
         "[apply | exit]: exit 3 (the profile file is looked at before the mouse), model: 1",
         {cli + "apply --profile 1", "# unplug", "# unreadable Default2.KT57Mx",
          "kt57ctl --config-dir c apply"}},
        {"ResetWithoutMouseTellsTheUnreadableProfileFirst",
         "[reset | exit]: the same for reset",
         {"# unplug", "# unreadable Default4.KT57Mx", "kt57ctl --config-dir c reset --profile 3"}},
        {"SetWhileTheMouseGoesAwayStaysPending",
         "[profile set | mouse settings]: the mouse was lost in the attachment; exit 0 and the "
         "edit pending was right, the model expected it applied",
         {"# fault unplug-at 15",
          cli + "profile set 0 \"light.colour=#e9c49c\" double-click=710 name=P796", cli + "info"}},
        {"ButtonOffSurvivesAnAttach",
         "[reset | other file buttons]: \"Button off\" came back from the mouse with function "
         "number 0",
         {cli + "profile set 0 \"button.2.fn=Button off\" button.8=Paste",
          cli + "reset --profile 3"}},
        {"ButtonOffSurvivesTheUtilitysAttach",
         "[utility start | other file buttons]",
         {cli + "apply --profile 3",
          cli + "profile set 3 double-click=550 \"button.2.fn=Button off\"", "# utility start"}},
        {"AWriteTheMouseDidNotTakeIsNotApplied",
         "[apply | claimed settings]: the mouse reported a block written that it never took; "
         "apply said \"applied\" and ended the pending edit",
         {cli + "profile set 1 --no-apply light.on=0 double-click=900", "# fault wrong-at 30",
          cli + "apply --profile 1", cli + "info"}},
        {"TheUtilitysAttachTakesTheProfileAnotherProgramApplied",
         "[plug | other file settings]: the utility's attach took the mouse's values into the "
         "profile it had last made active",
         {"# utility start", cli + "profile set 4 light.effect=Marquee dpi.2.enabled=1",
          cli + "apply --profile 4 --force", "# unplug", "# plug"}},
        {"AReadDamagedOnTheWayDoesNotOverwriteTheMouse",
         "[info | file settings]: a wrong reply in the attachment made the mouse's data look "
         "damaged, and the factory profile of the damaged file was written over the user's",
         {cli + "profile set 0 dpi-stage=4 \"dpi.1.colour=#9f624d\" double-click=570",
          "# damage Default1.KT57Mx empty", "# fault wrong-at 7", cli + "info"}},
        {"ThePlugOfTheUtilityTakesTheMouseIntoARecoveredFile",
         "[plug | file settings]: the model's, which did not let the utility's attach take the "
         "mouse's values into the factory profile of a damaged file",
         {cli + "apply --profile 1", cli + "profile set 1 \"light.colour=#20c742\"",
          "# damage Default2.KT57Mx empty", "# unplug", "# utility start", "# plug"}},
        {"UtilitySaveKeepsAnotherProgramsEdit",
         "[utility assign | other file settings]: the utility's SAVE reverted a kt57ctl edit",
         {"# utility start", cli + "profile set 4 name=P117 \"button.6.fn=DPI up\"",
          "# utility assign button.8 launch=/usr/bin/xclock SAVE"}},
        {"UtilityExportTakesAnotherProgramsEdit",
         "[utility export | export settings]: the utility exported its stale copy",
         {"# utility start", cli + "profile set 1 light.speed=3", "# utility show 1",
          "# utility export x/u1.KT57Mx"}},
    };
}

}  // namespace kt57::model
