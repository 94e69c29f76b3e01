/*
 * Shows, creates, exports, imports, edits and reverts profile files. RunProfileCommand picks a
 * handler by the first word. Those that work on the configuration folder's profiles here follow
 * one order: check the words, resolve the folder, take its lock, load, change, save. When the
 * changed profile is the one recorded as active, it is marked as a pending edit before its file is
 * saved, and Set then tries to write it to an attached mouse while still holding the lock. Profile
 * numbers count from 1 for the user and from 0 inside. PrintProfile gives the text or JSON view
 * and can be called from outside.
 */
#include "cli/ProfileCommands.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/ButtonNumbers.h"
#include "cli/DeviceCommands.h"
#include "cli/MacroCommands.h"
#include "cli/ProfileNumbers.h"
#include "cli/TextColumns.h"
#include "macro/MacroAssignments.h"
#include "macro/MacroEditor.h"
#include "mouse/AssignmentChoice.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/MouseStorage.h"
#include "mouse/ProfileFiles.h"
#include "support/AtomicFile.h"
#include "support/ConfigFolder.h"
#include "support/HexDigits.h"
#include "support/LanguageTable.h"
#include "support/SettingsFile.h"
#include "support/Utf16Field.h"
#include "support/Utf8Path.h"

namespace kt57::cli {

namespace fs = std::filesystem;

namespace {

// ---- names --------------------------------------------------------------------------------

const LanguageTable& English() {
    // Built on first use and then shared by the lookups in this file.
    static const LanguageTable table = EnglishLanguageTable();
    return table;
}

std::u16string EnglishText(int index) {
    if (index < 0) return u"[???]";
    if (index >= LanguageTable::size()) {
        const std::string s = "[" + std::to_string(index) + "]";
        // The text is plain ASCII digits and brackets, so copying char by char into UTF-16 is
        // correct.
        return std::u16string(s.begin(), s.end());
    }
    return std::u16string(English().entries[static_cast<size_t>(index)]);
}

std::string EnglishUtf8(int index) {
    return Utf16ToUtf8(EnglishText(index));
}

char FoldAscii(char c) {
    // Folds A to Z only and does not depend on the locale; bytes of non-ASCII characters pass
    // unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

std::string EffectName(uint8_t lightEffect) {
    // The top bit is not part of the effect number: the byte 0x83 is looked up as effect 3. A
    // number without a name is shown as a number, so an odd record can still be printed.
    const int effect = lightEffect & 0x7F;
    if (effect < kLightEffectCount) return EnglishUtf8(kLightEffectNames[effect]);
    return "effect " + std::to_string(effect);
}

// Matches against the same English names that EffectName prints, so a name copied from the output
// of show is accepted by set, in upper or lower case.
std::optional<int> EffectByName(std::string_view name) {
    for (int e = 0; e < kLightEffectCount; ++e) {
        if (SameIgnoringCase(EnglishUtf8(kLightEffectNames[e]), name)) return e;
    }
    return std::nullopt;
}

std::string ColourText(uint8_t r, uint8_t g, uint8_t b) {
    // Room for "#", six digits and the terminating zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
}

// Takes exactly "#" and six hex digits; short forms such as "#fff" are refused.
std::optional<std::array<uint8_t, 3>> ParseColour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::array<uint8_t, 3> rgb{};
    for (size_t i = 0; i < 3; ++i) {
        int value = 0;
        for (size_t k = 0; k < 2; ++k) {
            // Channel i has its digits at positions 1 + 2i and 2 + 2i. In "#1a2b3c" channel 1
            // reads "2" and "b", which gives 2 * 16 + 11 = 43.
            const int digit = HexDigitValue(text[1 + 2 * i + k]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        rgb[i] = static_cast<uint8_t>(value);
    }
    return rgb;
}

std::optional<int> ParseInRange(std::string_view text, int low, int high) {
    return ParseStrictNumber(text, low, high);
}

// The labels the macro window gives the assignments it builds ("Ctrl+Shift+F5", a fire key's
// name), as the assignment page shows them.
class DialogLabels : public MacroTextSource {
  public:
    // Keeps a reference, so the key names must outlive this object.
    explicit DialogLabels(const KeyNames& keys) : keys_(keys) {}
    std::u16string MacroDisplayText(int mode, const AssignmentEntry& entry) override {
        return kt57::MacroDisplayText(mode, MacroRecord::FromEntry(entry), keys_, EnglishText);
    }

  private:
    const KeyNames& keys_;
};

// The function name of an entry as the program would show it after reading the mouse.
std::string FunctionName(const ProfileRecord& record, int entry, MacroTextSource& labels) {
    // AssignmentText works on a whole MouseStorage, so the record is copied into slot 0 of a
    // temporary one. The copy also lets the assignment be normalised without changing the caller's
    // record. It lives on the heap and is made anew for each name.
    auto storage = std::make_unique<MouseStorage>();
    storage->profiles[0] = record;
    AssignmentCode& code = storage->profiles[0].Entry(entry).assignment;
    // Only an assignment with an unknown subtype that does have events is normalised; the others
    // are named as they are stored.
    if (code.subtype == kSubtypeUnknown && code.eventCount != 0) NormaliseAssignment(code);
    return Utf16ToUtf8(AssignmentText(*storage, entry, EnglishText, &labels, 0));
}

std::optional<int> ReportRateHz(uint8_t interval) {
    // An interval of 0 has no rate and would divide by zero. The others use whole-number division:
    // 8 gives 125 Hz and 3 gives 333 Hz.
    if (interval == 0) return std::nullopt;
    return 1000 / interval;
}

// ---- output -------------------------------------------------------------------------------

// The JSON text of a document; bytes that are no UTF-8 (paths, names) come out as U+FFFD.
std::string JsonText(const nlohmann::json& doc, int indent = -1) {
    return doc.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The DPI of a stage code: codes below 10 name a value of the mouse's own table, which only an
// attached mouse tells; larger codes are 100-DPI steps.
std::optional<int> StageDpi(int code, const MouseStorage* mouse) {
    // Code 10 is 100 DPI and code 17 is (17 - 9) * 100 = 800. Set does the reverse when it stores
    // a DPI value.
    if (code >= kDpiStageCount) return (code - 9) * 100;
    // Without a mouse, or without a valid table from it, the value stays unknown and the callers
    // print a stand-alone code instead of a DPI figure.
    if (mouse != nullptr && mouse->mouseDpiTableValid) return mouse->DpiOfCode(code);
    return std::nullopt;
}

nlohmann::json NumberOrNull(const std::optional<int>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

void PrintJson(std::ostream& out, const fs::path& path, const ProfileRecord& record,
               bool checksumValid, const MouseStorage* mouse, int profile,
               MacroTextSource& labels) {
    const PerformanceBlock& perf = record.performance;
    const HostSettings& host = record.hostSettings;
    // The ordered type keeps the keys in the order they are added here; the plain json type would
    // sort them by name.
    nlohmann::ordered_json doc;
    doc["file"] = Utf8FromPath(path);
    // A negative profile means the file is not known to belong to a numbered profile, and the key
    // is then null but still present.
    doc["profile"] = profile >= 0 ? nlohmann::ordered_json(ProfileNumber(profile))
                                  : nlohmann::ordered_json(nullptr);
    doc["checksumValid"] = checksumValid;
    doc["name"] = Utf16ToUtf8(record.profileName.Text());
    doc["reportRateHz"] = NumberOrNull(ReportRateHz(perf.reportRate));
    doc["reportInterval"] = int(perf.reportRate);
    // Stored from 0, shown from 1, the same numbering as the stage entries below and the dpi-stage
    // setting.
    doc["dpiStage"] = perf.dpiStage + 1;
    nlohmann::ordered_json stages = nlohmann::ordered_json::array();
    for (int s = 0; s < kDpiStageCount; ++s) {
        const DpiStage& stage = perf.dpiStages[s];
        stages.push_back({{"stage", s + 1},
                          {"enabled", stage.enabled != 0},
                          {"code", int(stage.code)},
                          {"dpi", NumberOrNull(StageDpi(stage.code, mouse))},
                          {"colour", ColourText(stage.red, stage.green, stage.blue)}});
    }
    doc["dpiStages"] = stages;
    doc["light"] = {
        {"on", perf.lightOn != 0},
        {"effect", EffectName(perf.lightEffect)},
        {"effectNumber", perf.lightEffect & 0x7F},
        {"multiColour", (perf.lightEffect & kLightEffectMultiColour) != 0},
        {"speed", int(perf.lightSpeed)},
        {"brightness", int(perf.lightBrightness)},
        {"colour", ColourText(perf.lightColour[0], perf.lightColour[1], perf.lightColour[2])}};
    nlohmann::ordered_json buttons = nlohmann::ordered_json::array();
    for (int number = 1; number <= kButtonCount; ++number) {
        // The number on the button and its position in the record differ, so both are given. A
        // button's FN entry lies kButtonCount entries after its normal one: with 8 buttons, block
        // 3 has its FN function in entry 11.
        const int b = BlockOfButtonNumber(number);
        buttons.push_back({{"button", number},
                           {"block", b},
                           {"normal", FunctionName(record, b, labels)},
                           {"fn", FunctionName(record, b + kButtonCount, labels)}});
    }
    doc["buttons"] = buttons;
    doc["fnButtonMask"] = int(perf.fnButtonMask);
    doc["host"] = {{"cursorSpeed", host.CursorSpeed()},
                   {"acceleration", host.pointerPrecision != 0},
                   {"doubleClickTime", host.DoubleClickTime()}};
    doc["comboKey"] = perf.comboKeyEnabled != 0;
    doc["programPath"] = Utf16ToUtf8(record.programPath.Text());
    out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void PrintText(std::ostream& out, const fs::path& path, const ProfileRecord& record,
               bool checksumValid, const MouseStorage* mouse, int profile,
               MacroTextSource& labels) {
    const PerformanceBlock& perf = record.performance;
    const HostSettings& host = record.hostSettings;
    constexpr std::string_view kIndent = "                ";
    auto line = [&](std::string_view label, const std::string& value) {
        // Labels are padded to the width of kIndent, which the two tables below also use as their
        // indent, so values and tables start in the same column.
        out << PadToColumns(label, kIndent.size()) << ValidUtf8(value) << "\n";
    };
    line("File", Utf8FromPath(path));
    if (profile >= 0) line("Profile", std::to_string(ProfileNumber(profile)));
    line("Checksum", checksumValid ? "valid" : "INVALID");
    line("Name", Utf16ToUtf8(record.profileName.Text()));
    const auto hz = ReportRateHz(perf.reportRate);
    line("Report rate", hz ? std::to_string(*hz) + " Hz" : "unset (interval 0)");
    line("Current stage", std::to_string(perf.dpiStage + 1));
    std::vector<std::vector<std::string>> stages = {{"stage", "on", "code", "DPI", "colour"}};
    for (int s = 0; s < kDpiStageCount; ++s) {
        const DpiStage& stage = perf.dpiStages[s];
        const auto known = StageDpi(stage.code, mouse);
        stages.push_back(
            {std::to_string(s + 1), stage.enabled ? "yes" : "no", std::to_string(stage.code),
             known ? std::to_string(*known) : "mouse value " + std::to_string(stage.code + 1),
             ColourText(stage.red, stage.green, stage.blue)});
    }
    const std::string stageRows = AlignedRows(stages, kIndent);
    // The rows start with blanks; the label replaces as many of them as it has characters, so the
    // heading row stays aligned with the rows under it. Buttons does the same below.
    out << "DPI stages" << stageRows.substr(std::string_view("DPI stages").size());
    line("Light", perf.lightOn ? "on" : "off");
    line("Effect", EffectName(perf.lightEffect) +
                       ((perf.lightEffect & kLightEffectMultiColour) ? ", multi-colour" : ""));
    line("Speed", std::to_string(perf.lightSpeed));
    line("Brightness", std::to_string(perf.lightBrightness));
    line("Colour", ColourText(perf.lightColour[0], perf.lightColour[1], perf.lightColour[2]));
    std::vector<std::vector<std::string>> buttons = {{"button", "normal", "FN"}};
    for (int number = 1; number <= kButtonCount; ++number) {
        const int b = BlockOfButtonNumber(number);
        buttons.push_back({std::to_string(number), ValidUtf8(FunctionName(record, b, labels)),
                           ValidUtf8(FunctionName(record, b + kButtonCount, labels))});
    }
    const std::string buttonRows = AlignedRows(buttons, kIndent);
    out << "Buttons" << buttonRows.substr(std::string_view("Buttons").size());
    line("Cursor speed", std::to_string(host.CursorSpeed()));
    line("Acceleration", host.pointerPrecision ? "on" : "off");
    line("Double click", std::to_string(host.DoubleClickTime()) + " ms");
    line("Combo key", perf.comboKeyEnabled ? "on" : "off");
    const std::u16string program = record.programPath.Text();
    line("Program", program.empty() ? "(none)" : Utf16ToUtf8(program));
}

// ---- commands -----------------------------------------------------------------------------

int Usage(const CliContext& ctx, const std::string& message) {
    // One sentence.
    ctx.err << "kt57ctl profile: " << ValidUtf8(message)
            << (!message.empty() && message.back() == '.' ? "\n" : ".\n");
    return kExitUsage;
}

// Status is written only on failure, after the message has been printed; callers return it when
// there is no folder.
std::optional<fs::path> ConfigFolderOf(const CliContext& ctx, int& status) {
    std::string error;
    auto folder = ResolveConfigFolder(
        PathFromUtf8(ctx.options.configDir),
        FolderEnvironment::FromProcess(PathFromUtf8(ctx.executableDir)), &error);
    if (!folder) {
        ctx.err << "kt57ctl profile: the configuration folder cannot be used: " << error << "\n";
        status = kExitDeviceFailed;
    }
    return folder;
}

// The damaged or unreadable default files a load meets are told on stderr, a sentence each,
// except the one of `needed`, which the command tells itself (ProfileNeeded); with
// neededIfLeftAlone, only when it was left alone (a damaged one replaced is told here).
void TellFileProblems(const CliContext& ctx, ProfileFiles& files, int needed,
                      bool neededIfLeftAlone = false) {
    // Has to be set before LoadProfileFiles, because the problems are reported during the load.
    // The handler keeps a reference to the context, which must outlive the files object.
    files.SetFileProblemHandler(
        [&ctx, needed, neededIfLeftAlone](const ProfileFileProblem& problem) {
            // By default a problem of the needed profile is skipped here, since ProfileNeeded
            // reports it with its outcome. With neededIfLeftAlone it is skipped only if the file
            // was left alone, so a replaced file is still mentioned.
            if (problem.profile == needed && (!neededIfLeftAlone || problem.leftAlone)) return;
            ctx.err << "kt57ctl profile: " << problem.sentence << "\n";
        });
}

// False, after one sentence "kt57ctl profile: <what the load met>, so <outcome>.", when the
// profile's file was damaged (and replaced) or cannot be read.
bool ProfileNeeded(const CliContext& ctx, const ProfileFiles& files, int profile,
                   const std::string& outcome) {
    // Call it after the load. A file that was left alone counts as a failure even without a
    // recorded problem, and a sentence is then made up from its path.
    const ProfileFileProblem* problem = files.ProblemOf(profile);
    if (problem == nullptr && !files.FileLeftAlone(profile)) return true;
    std::string sentence = problem ? problem->sentence
                                   : "The profile file " +
                                         Utf8FromPath(files.ProfileFilePath(profile)) +
                                         " cannot be read.";
    // The period goes so that the outcome can follow in the same sentence: "X is damaged." becomes
    // "X is damaged, so nothing was exported."
    if (!sentence.empty() && sentence.back() == '.') sentence.pop_back();
    ctx.err << "kt57ctl profile: " << sentence << ", so " << outcome << ".\n";
    return false;
}

// Takes the profile counted from 0 and prints it as the user's number.
void PrintDone(const CliContext& ctx, const std::string& what, int profile, const fs::path& file) {
    if (ctx.options.json) {
        ctx.out << JsonText(nlohmann::ordered_json{{"done", what},
                                                   {"profile", ProfileNumber(profile)},
                                                   {"file", Utf8FromPath(file)}})
                << "\n";
    } else {
        ctx.out << what << ": profile " << ProfileNumber(profile) << ", "
                << ValidUtf8(Utf8FromPath(file)) << "\n";
    }
}

int Show(const CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage(ctx, "usage: profile show FILE");
    const fs::path path = PathFromUtf8(args[1]);
    auto record = std::make_unique<ProfileRecord>();
    const ProfileFileRead read = ReadProfileFile(path, *record);
    // In these two cases there is no full record to print. A record with another problem goes on
    // and is shown with its checksum marked as invalid.
    if (read.status == ProfileFileStatus::kUnreadable ||
        read.status == ProfileFileStatus::kWrongSize) {
        ctx.err << "kt57ctl profile: " << DescribeProfileFileProblem(path, read) << "\n";
        return kExitBadInput;
    }
    const bool valid = read.status == ProfileFileStatus::kValid;
    // One of the configuration folder's own files is that profile.
    int profile = -1;
    std::string error;
    // Failing to find the folder is no error here: the file can be shown without it, just without
    // a profile number.
    if (const auto folder = ResolveConfigFolder(
            PathFromUtf8(ctx.options.configDir),
            FolderEnvironment::FromProcess(PathFromUtf8(ctx.executableDir)), &error)) {
        std::error_code ec;
        for (int p = 0; p < kProfileCount && profile < 0; ++p) {
            const fs::path own =
                *folder / ("Default" + std::to_string(p + 1) + kProfileFileExtension);
            // Compares the files themselves, not the spelling of the paths, so a relative path or
            // a link to Default2 is recognised too. With the error code passed, a missing default
            // file counts as no match instead of throwing.
            if (fs::equivalent(path, own, ec)) profile = p;
        }
    }
    // A damaged record is still shown, so one can see what is in it, but the command fails.
    PrintProfile(ctx.out, path, *record, valid, ctx.options.json, nullptr, profile);
    if (!valid) {
        ctx.err << "kt57ctl profile: " << DescribeProfileFileProblem(path, read) << "\n";
        return kExitBadInput;
    }
    return kExitOk;
}

// "N --out FILE"
bool ParseProfileAndOut(const std::vector<std::string>& args, int& profile, fs::path& out,
                        std::string& problem) {
    // Leaves problem empty when the form is wrong, which tells the callers to print their usage
    // text; a bad profile number fills it instead.
    if (args.size() != 4 || args[2] != "--out" || args[3].empty()) return false;
    const auto p = ParseProfileNumber(args[1]);
    if (!p) {
        problem = ProfileNumberProblem(args[1]);
        return false;
    }
    // From here on the profile counts from 0: the user's 3 is index 2 and belongs to the file
    // named Default3.
    profile = *p;
    out = PathFromUtf8(args[3]);
    return true;
}

int Factory(const CliContext& ctx, const std::vector<std::string>& args) {
    int profile = 0;
    fs::path out;
    std::string problem;
    if (!ParseProfileAndOut(args, profile, out, problem)) {
        return Usage(ctx,
                     problem.empty() ? "usage: profile factory N --out FILE (N = 1 … 5)" : problem);
    }
    // The record is generated, not read, so this command needs neither the configuration folder
    // nor its lock.
    ProfileRecord record = FactoryProfile(profile);
    std::string error;
    // Writes the record's bytes as they are in memory, so its layout is the file format.
    if (!WriteFileAtomically(out, &record, ProfileRecord::kSize, &error)) {
        ctx.err << "kt57ctl profile: writing " << Utf8FromPath(out) << " failed: " << error << "\n";
        return kExitDeviceFailed;
    }
    PrintDone(ctx, "factory profile written", profile, out);
    return kExitOk;
}

int Export(const CliContext& ctx, const std::vector<std::string>& args) {
    int profile = 0;
    fs::path out;
    std::string problem;
    if (!ParseProfileAndOut(args, profile, out, problem)) {
        return Usage(ctx,
                     problem.empty() ? "usage: profile export N --out FILE (N = 1 … 5)" : problem);
    }
    int status = kExitOk;
    const auto folder = ConfigFolderOf(ctx, status);
    if (!folder) return status;
    std::shared_ptr<void> hold;
    // Held to the end of the function, because loading can replace a damaged file of the folder
    // even though export changes no profile.
    if (!HoldConfigFolder(ctx, *folder, "profile export", hold)) return kExitDeviceFailed;
    auto storage = std::make_unique<MouseStorage>();
    ProfileFiles files(*storage, *folder);
    // Checked before the load, so a refused name ends the command before any profile file is read
    // or replaced. It also keeps an export from overwriting a profile that the program manages.
    if (!files.MayUseFileName(out)) {
        return Usage(ctx, Utf8FromPath(out) +
                              " is one of the program's own profile files; export "
                              "to another file");
    }
    TellFileProblems(ctx, files, profile);
    files.LoadProfileFiles(profile);
    // Stops for a damaged file even though the load has replaced it, so that replacement is not
    // exported as if it were the user's profile.
    if (!ProfileNeeded(ctx, files, profile, "nothing was exported")) return kExitBadInput;
    std::string error;
    if (!files.ExportProfile(profile, out, &error)) {
        ctx.err << "kt57ctl profile: writing " << Utf8FromPath(out) << " failed: " << error << "\n";
        return kExitDeviceFailed;
    }
    PrintDone(ctx, "profile exported", profile, out);
    return kExitOk;
}

// The relinker may be null; it is just passed on to ImportProfile.
int Import(const CliContext& ctx, const std::vector<std::string>& args, MacroRelinker* relinker) {
    if (args.size() != 3) return Usage(ctx, "usage: profile import N FILE (N = 1 … 5)");
    const auto profile = ParseProfileNumber(args[1]);
    if (!profile) return Usage(ctx, ProfileNumberProblem(args[1]));
    const fs::path in = PathFromUtf8(args[2]);
    int status = kExitOk;
    const auto folder = ConfigFolderOf(ctx, status);
    if (!folder) return status;
    std::shared_ptr<void> hold;
    if (!HoldConfigFolder(ctx, *folder, "profile import", hold)) return kExitDeviceFailed;
    auto storage = std::make_unique<MouseStorage>();
    ProfileFiles files(*storage, *folder);
    if (!files.MayUseFileName(in)) {
        return Usage(ctx, Utf8FromPath(in) + " is one of the program's own profile files");
    }
    // Check the file before touching the configuration folder.
    auto scratch = std::make_unique<ProfileRecord>();
    // The scratch record serves for this check only. ImportProfile reads the file again and
    // reports its own result, which is why a second status is kept below.
    const ProfileFileRead read = ReadProfileFile(in, *scratch);
    if (read.status != ProfileFileStatus::kValid) {
        ctx.err << "kt57ctl profile: " << DescribeProfileFileProblem(in, read) << "\n";
        return kExitBadInput;
    }
    // A damaged file of the profile is replaced anyway (and told); one that cannot be read
    // is not replaced.
    TellFileProblems(ctx, files, *profile, true);
    files.LoadProfileFiles(*profile);
    // ProfileNeeded returns false for a file that was left alone, so it is called here for its
    // message. A damaged file that was replaced does not enter this branch and the import
    // continues.
    if (files.FileLeftAlone(*profile) &&
        !ProfileNeeded(ctx, files, *profile, "nothing was imported"))
        return kExitBadInput;
    ProfileFileRead again;
    if (!files.ImportProfile(*profile, in, relinker, &again)) {
        ctx.err << "kt57ctl profile: " << DescribeProfileFileProblem(in, again) << "\n";
        return kExitBadInput;
    }
    storage->UpdateDerivedData();
    // The profile the mouse holds keeps the import as a pending edit until it is applied.
    const bool pending = *profile == files.ReadActiveProfile();
    // Marking comes before saving: if the mark cannot be written, the command ends with the
    // profile file still unchanged.
    if (pending && !files.MarkPendingEdit(*profile)) {
        ctx.err << "kt57ctl profile: " << Utf8FromPath(files.SettingsFilePath())
                << " cannot be written, so nothing was imported.\n";
        return kExitDeviceFailed;
    }
    if (!files.SaveProfileFiles(*profile)) {
        ctx.err << "kt57ctl profile: writing " << Utf8FromPath(files.ProfileFilePath(*profile))
                << " failed.\n";
        return kExitDeviceFailed;
    }
    PrintDone(ctx, pending ? "profile imported, to be applied" : "profile imported", *profile,
              files.ProfileFilePath(*profile));
    return kExitOk;
}

using Edit = std::function<void(ProfileRecord&)>;

// The macros button settings name, and the macro window's selection that puts one on a button
// (set once the library is read).
struct NamedMacros {
    // Filled while the words are parsed, so Set can check the names against the library before it
    // loads or changes the profile.
    std::vector<std::u16string> names;
    // Empty during parsing; it must be set before an edit that names a macro is run.
    MacroChooser chooser;
};

// Parses one KEY=VALUE into an edit; an error message when it is not valid.
std::optional<std::string> ParseSetting(std::string_view word, std::vector<Edit>& edits,
                                        const KeyNames& keys, NamedMacros& macros) {
    // Checks the value now and appends a function that changes a record later, so one bad word
    // stops the command before a file is touched. The split is at the first "=", so a value may
    // contain more of them, and an empty value reaches the checks of its key.
    const size_t eq = word.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return "expected KEY=VALUE, not " + std::string(word);
    const std::string key(word.substr(0, eq));
    const std::string value(word.substr(eq + 1));
    auto bad = [&](const std::string& what) {
        return std::optional<std::string>(key + ": " + what + ", not \"" + value + "\"");
    };
    // These three helpers share one pattern: check the value, then store the apply function
    // together with a copy of the parsed value. The copy is needed because the edit runs after
    // this function has returned.
    auto flag = [&](auto apply) -> std::optional<std::string> {
        const auto v = ParseInRange(value, 0, 1);
        if (!v) return bad("expected 0 or 1");
        edits.push_back([apply, on = *v](ProfileRecord& r) { apply(r, static_cast<uint8_t>(on)); });
        return std::nullopt;
    };
    auto number = [&](int low, int high, auto apply) -> std::optional<std::string> {
        const auto v = ParseInRange(value, low, high);
        if (!v)
            return bad("expected a number " + std::to_string(low) + " … " + std::to_string(high));
        edits.push_back([apply, n = *v](ProfileRecord& r) { apply(r, n); });
        return std::nullopt;
    };
    auto colour = [&](auto apply) -> std::optional<std::string> {
        const auto rgb = ParseColour(value);
        if (!rgb) return bad("expected a colour #rrggbb");
        edits.push_back([apply, c = *rgb](ProfileRecord& r) { apply(r, c); });
        return std::nullopt;
    };

    if (key == "report-rate") {
        // An optional without a value equals none of the four rates, so text that is no number
        // ends in the same message as a wrong rate. The stored interval is 1000 divided by the
        // rate, for example 4 for 250 Hz.
        const auto hz = ParseDecimalInteger(value);
        int interval = 0;
        if (hz == 1000) interval = 1;
        if (hz == 500) interval = 2;
        if (hz == 250) interval = 4;
        if (hz == 125) interval = 8;
        if (interval == 0) return bad("expected 1000, 500, 250 or 125");
        edits.push_back([interval](ProfileRecord& r) {
            r.performance.reportRate = static_cast<uint8_t>(interval);
        });
        return std::nullopt;
    }
    if (key == "dpi-stage") {
        return number(1, kDpiStageCount, [](ProfileRecord& r, int n) {
            // The user's stage 1 is stored as 0.
            r.performance.dpiStage = static_cast<uint8_t>(n - 1);
        });
    }
    if (key == "light.on")
        return flag([](ProfileRecord& r, uint8_t v) { r.performance.lightOn = v; });
    if (key == "light.multi") {
        return flag([](ProfileRecord& r, uint8_t v) {
            uint8_t& effect = r.performance.lightEffect;
            // Keeps the effect number and changes just the flag: 0x83 with light.multi=0 becomes
            // 0x03.
            effect = static_cast<uint8_t>((effect & 0x7F) | (v ? kLightEffectMultiColour : 0));
        });
    }
    if (key == "light.effect") {
        const auto effect = EffectByName(value);
        if (!effect)
            return bad(
                "unknown effect (Breathe, All light, DPI (Breathe), DPI, Marquee, Streamer)");
        edits.push_back([e = *effect](ProfileRecord& r) {
            uint8_t& byte = r.performance.lightEffect;
            // The counterpart of light.multi: the flag stays and the number is replaced, so the
            // two settings can be given together in either order.
            byte = static_cast<uint8_t>((byte & kLightEffectMultiColour) | e);
        });
        return std::nullopt;
    }
    if (key == "light.colour") {
        return colour([](ProfileRecord& r, std::array<uint8_t, 3> c) {
            std::copy(c.begin(), c.end(), r.performance.lightColour);
        });
    }
    if (key == "light.speed") {
        return number(0, 3, [](ProfileRecord& r, int n) {
            r.performance.lightSpeed = static_cast<uint8_t>(n);
        });
    }
    if (key == "light.brightness") {
        return number(0, 2, [](ProfileRecord& r, int n) {
            r.performance.lightBrightness = static_cast<uint8_t>(n);
        });
    }
    if (key == "combo-key") {
        return flag([](ProfileRecord& r, uint8_t v) { r.performance.comboKeyEnabled = v; });
    }
    if (key == "cursor-speed") {
        // The setter is used instead of a field, as with the double-click time; the range check
        // has been done by number.
        return number(1, 20, [](ProfileRecord& r, int n) { r.hostSettings.SetCursorSpeed(n); });
    }
    if (key == "acceleration") {
        return flag([](ProfileRecord& r, uint8_t v) { r.hostSettings.pointerPrecision = v; });
    }
    if (key == "double-click") {
        return number(200, 900,
                      [](ProfileRecord& r, int n) { r.hostSettings.SetDoubleClickTime(n); });
    }
    if (key == "name" || key == "program") {
        const std::u16string text = Utf8ToUtf16(value);
        const size_t limit = key == "name" ? 20 : kPathUnits - 1;
        // Counts UTF-16 units, so a character that needs a surrogate pair uses up two. Too long a
        // text is refused, not cut.
        if (text.size() > limit) return bad("at most " + std::to_string(limit) + " characters");
        if (key == "name") {
            edits.push_back([text](ProfileRecord& r) { r.profileName.SetText(text); });
        } else {
            edits.push_back([text](ProfileRecord& r) { r.programPath.SetText(text); });
        }
        return std::nullopt;
    }
    // dpi.N, dpi.N.colour, dpi.N.enabled, button.N, button.N.fn
    const size_t dot = key.find('.');
    if (dot != std::string::npos) {
        const std::string group = key.substr(0, dot);
        std::string rest = key.substr(dot + 1);
        std::string field;
        // "dpi.3.colour" gives group "dpi", rest "3" and field "colour"; "dpi.3" leaves the field
        // empty. What follows the second dot stays in one piece, so "dpi.3.colour.x" matches no
        // field and ends as an unknown setting.
        if (const size_t second = rest.find('.'); second != std::string::npos) {
            field = rest.substr(second + 1);
            rest = rest.substr(0, second);
        }
        if (group == "dpi") {
            const auto stage = ParseInRange(rest, 1, kDpiStageCount);
            if (!stage) return "dpi.N: the stage must be 1 … 10 in " + key;
            const int s = *stage - 1;
            if (field.empty()) {
                // Without the mouse its own DPI table is unknown: store the step code.
                const auto dpi = ParseInRange(value, 100, (255 - 9) * 100);
                if (!dpi) return bad("expected a DPI value 100 … 24600");
                // Rounds to the nearest hundred, then turns it into a code from 10 up. 850 becomes
                // 900, then 800 / 100 + 10 = 18, and StageDpi reads 18 back as (18 - 9) * 100 =
                // 900.
                const int code = ((*dpi + 50) / 100 * 100 - 100) / 100 + 10;
                edits.push_back([s, code](ProfileRecord& r) {
                    r.performance.dpiStages[s].code = static_cast<uint8_t>(code);
                });
                return std::nullopt;
            }
            if (field == "colour") {
                return colour([s](ProfileRecord& r, std::array<uint8_t, 3> c) {
                    DpiStage& stage = r.performance.dpiStages[s];
                    stage.red = c[0], stage.green = c[1], stage.blue = c[2];
                });
            }
            if (field == "enabled") {
                return flag(
                    [s](ProfileRecord& r, uint8_t v) { r.performance.dpiStages[s].enabled = v; });
            }
        } else if (group == "button" && (field.empty() || field == "fn")) {
            const auto button = ParseInRange(rest, 1, kButtonCount);
            if (!button) return "button.N: the button must be 1 … 8 in " + key;
            const bool fnLayer = field == "fn";
            // The value is a function name or a macro; on failure the parse also brings the
            // closest names, which are added to the message.
            const AssignmentChoiceParse parse = ParseAssignmentChoice(value, keys);
            if (!parse.choice) {
                std::string message = key + ": " + parse.error;
                if (!parse.closest.empty()) {
                    message += "; the closest names are";
                    for (size_t i = 0; i < parse.closest.size(); ++i)
                        message += (i ? ", \"" : " \"") + parse.closest[i] + "\"";
                }
                return message + " (\"kt57ctl functions\" lists every function)";
            }
            const AssignmentChoice choice = *parse.choice;
            // Refused while parsing, so the record is not touched. On the normal layer FN is
            // accepted.
            if (fnLayer && choice.kind == AssignmentChoice::Kind::Template &&
                choice.templateNumber == kTemplateFn) {
                return bad("FN cannot be assigned on the FN layer");
            }
            if (choice.kind == AssignmentChoice::Kind::Macro) macros.names.push_back(choice.text);
            // button.N is the button the window labels N.
            const int entry = BlockOfButtonNumber(*button) + (fnLayer ? kButtonCount : 0);
            // Holds a reference to macros, not a copy, because the chooser is set after parsing.
            // The NamedMacros object must therefore still exist when the edits run.
            edits.push_back([entry, choice, &macros](ProfileRecord& r) {
                ApplyAssignmentChoice(r, entry, choice, macros.chooser);
            });
            return std::nullopt;
        }
    }
    // Also reached by a known group with an unknown field, such as "button.2.x".
    return "unknown setting " + key;
}

// Goes from words to mouse in fixed stages: parse everything, take the lock, check the named
// macros, edit and save the file, then write to the mouse. A failure before the save leaves the
// requested edits out of the profile file; one after it keeps the saved file and says so.
int Set(const CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() < 3)
        return Usage(ctx, "usage: profile set N [--no-apply] KEY=VALUE ... (N = 1 … 5)");
    const auto profile = ParseProfileNumber(args[1]);
    if (!profile) return Usage(ctx, ProfileNumberProblem(args[1]));
    std::vector<Edit> edits;
    bool noApply = false;
    // Key labels are looked up lazily, so a command that names no key does not pay for compiling a
    // keyboard layout.
    CliMacroSupport::LazyKeyNameService service;
    const KeyNames keys(service);
    NamedMacros macros;
    for (size_t i = 2; i < args.size(); ++i) {
        // Accepted at any place after the profile number, between settings as well.
        if (args[i] == "--no-apply") {
            noApply = true;
            continue;
        }
        if (auto error = ParseSetting(args[i], edits, keys, macros)) return Usage(ctx, *error);
    }
    // Reached when --no-apply was given without a setting.
    if (edits.empty()) return Usage(ctx, "usage: profile set N [--no-apply] KEY=VALUE ...");
    int status = kExitOk;
    const auto folder = ConfigFolderOf(ctx, status);
    if (!folder) return status;
    const fs::path file =
        *folder / ("Default" + std::to_string(*profile + 1) + kProfileFileExtension);
    // One read-modify-write of the folder, the write to the mouse included.
    std::shared_ptr<void> hold;
    if (!HoldConfigFolder(ctx, *folder, "profile set", hold)) return kExitDeviceFailed;
    // Macros come from the folder's library, which is read but not changed.
    std::unique_ptr<CliMacroSupport> library;
    // A command that names no macro does not open the library, so a damaged library file cannot
    // stop it.
    if (!macros.names.empty()) {
        library = std::make_unique<CliMacroSupport>(*folder);
        MacroLibrary& lib = library->Library();
        lib.Load(/*rewriteDamaged=*/false);
        if (lib.LoadState() == MacroLibraryFileState::kDamaged ||
            lib.LoadState() == MacroLibraryFileState::kUnreadable) {
            std::string problem = lib.LoadProblem();
            if (!problem.empty() && problem.back() == '.') problem.pop_back();
            ctx.err << "kt57ctl profile: " << problem << ", so profile " << ProfileNumber(*profile)
                    << " was not changed.\n";
            return kExitBadInput;
        }
        // All names are checked before the first edit runs, so a misspelt one cannot leave a
        // half-edited record.
        for (const std::u16string& name : macros.names) {
            if (lib.FindMacroByName(name) >= 0) continue;
            ctx.err << "kt57ctl profile: there is no macro named \"" << Utf16ToUtf8(name)
                    << "\" in " << Utf8FromPath(lib.FilePath()) << " (\"kt57ctl macro list\" lists "
                    << "them), so profile " << ProfileNumber(*profile) << " was not changed.\n";
            return kExitDeviceFailed;
        }
        // Refers to the library object, which is declared outside the block below and so is still
        // there when the edits run.
        macros.chooser = [&support = *library](std::u16string_view name, AssignmentEntry& working) {
            return support.ChooseMacro(name, working);
        };
    }
    // Set inside the block and read after it, to decide whether the mouse has to be written.
    bool pending = false;
    {
        // The file's part: load, edit, mark pending, save.
        auto storage = std::make_unique<MouseStorage>();
        ProfileFiles files(*storage, *folder);
        TellFileProblems(ctx, files, *profile);
        files.LoadProfileFiles(*profile);
        if (!ProfileNeeded(
                ctx, files, *profile,
                "profile " + std::to_string(ProfileNumber(*profile)) + " was not changed"))
            return kExitBadInput;

        // The edits work on a copy, so a result that fails the check below is dropped without
        // changing the loaded storage.
        auto edited =
            std::make_unique<ProfileRecord>(storage->profiles[static_cast<size_t>(*profile)]);
        // Run in the order of the words, so for the same key the last one wins: "light.on=0
        // light.on=1" ends with the light on.
        for (const Edit& edit : edits) edit(*edited);
        // Checked once after the last edit, not after each one, so a single command can move the
        // left click from one button to another.
        if (!NormalLayerHasLeftClick(*edited)) {
            return Usage(ctx,
                         "at least one button must keep \"Left Click\" on the normal layer; "
                         "profile " +
                             std::to_string(ProfileNumber(*profile)) + " was not changed");
        }
        storage->profiles[static_cast<size_t>(*profile)] = *edited;
        // Has to follow the change of the record, so that data derived from it matches before the
        // save.
        storage->UpdateDerivedData();
        // The profile the mouse holds: its file now holds what the mouse does not, marked first
        // so no attachment takes the mouse's values over it.
        pending = *profile == files.ReadActiveProfile();
        // If the mark cannot be written, nothing is saved, and the message can truthfully say that
        // the profile was not changed.
        if (pending && !files.MarkPendingEdit(*profile)) {
            ctx.err << "kt57ctl profile: " << Utf8FromPath(files.SettingsFilePath())
                    << " cannot be written, so profile " << ProfileNumber(*profile)
                    << " was not changed.\n";
            return kExitDeviceFailed;
        }
        if (!files.SaveProfileFiles(*profile)) {
            ctx.err << "kt57ctl profile: writing " << Utf8FromPath(file) << " failed.\n";
            return kExitDeviceFailed;
        }
    }
    // Another profile is the active one, so there is nothing to send to the mouse and --no-apply
    // makes no difference.
    if (!pending) {
        PrintDone(ctx, "profile saved", *profile, file);
        return kExitOk;
    }
    if (noApply) {
        PrintDone(ctx, "profile saved, to be applied", *profile, file);
        return kExitOk;
    }
    // The mouse's part: with the mouse attached, the edit is written to it at once.
    std::string problem;
    // The lock taken above is still held here, so no other holder of it can change the file
    // between the save and the write. A missing mouse counts as success, because the edit is saved
    // and stays marked as pending.
    switch (WriteEditedProfile(ctx, *profile, problem)) {
        case EditOnMouse::kWritten:
            PrintDone(ctx, "profile saved and applied", *profile, file);
            return kExitOk;
        case EditOnMouse::kNoMouse:
            PrintDone(ctx, "profile saved, to be applied (no KT57 found)", *profile, file);
            return kExitOk;
        case EditOnMouse::kFailed:
            break;
    }
    if (!problem.empty() && problem.back() == '.') problem.pop_back();
    // The problem goes inside parentheses in a longer sentence, so its capital is lowered: "The
    // mouse" becomes "the mouse". A word such as "USB" keeps it, because its second character is
    // not a small letter. For a text of one character, index 1 is the terminating zero and the
    // test fails.
    if (!problem.empty() && problem[0] >= 'A' && problem[0] <= 'Z' && problem[1] >= 'a')
        problem[0] = static_cast<char>(problem[0] - 'A' + 'a');
    // The exit status reports a failure although the file was saved, so the message names both
    // facts and the command that finishes the work.
    ctx.err << "kt57ctl profile: profile " << ProfileNumber(*profile) << " was saved in "
            << Utf8FromPath(file) << " but not applied (" << problem
            << "); \"kt57ctl apply\" writes it.\n";
    return kExitDeviceFailed;
}

int Revert(const CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage(ctx, "usage: profile revert N (N = 1 … 5)");
    const auto profile = ParseProfileNumber(args[1]);
    if (!profile) return Usage(ctx, ProfileNumberProblem(args[1]));
    // Only the words are checked here; RevertProfile does the work and gives the exit status.
    return RevertProfile(ctx, *profile);
}

}  // namespace

void PrintProfile(std::ostream& out, const fs::path& path, const ProfileRecord& record,
                  bool checksumValid, bool json, const MouseStorage* mouse, int profile) {
    // Each of these three objects refers to the one before it, so they are created in this order
    // and must all last until the printing is done.
    CliMacroSupport::LazyKeyNameService service;
    const KeyNames keys(service);
    DialogLabels labels(keys);
    if (json)
        PrintJson(out, path, record, checksumValid, mouse, profile, labels);
    else
        PrintText(out, path, record, checksumValid, mouse, profile, labels);
}

int RunProfileCommand(const CliContext& ctx, const std::vector<std::string>& args) {
    // Without a relinker; only import makes use of one, so the other commands behave the same
    // through either overload.
    return RunProfileCommand(ctx, args, nullptr);
}

int RunProfileCommand(const CliContext& ctx, const std::vector<std::string>& args,
                      MacroRelinker* relinker) {
    if (args.empty()) {
        return Usage(ctx, "expected show, factory, export, import, set or revert");
    }
    const std::string& verb = args[0];
    // The handlers receive the words with the verb still in front, so their size checks count it:
    // "show FILE" is two words.
    if (verb == "show") return Show(ctx, args);
    if (verb == "factory") return Factory(ctx, args);
    if (verb == "export") return Export(ctx, args);
    if (verb == "import") return Import(ctx, args, relinker);
    if (verb == "set") return Set(ctx, args);
    if (verb == "revert") return Revert(ctx, args);
    return Usage(ctx, "unknown profile command " + verb);
}

}  // namespace kt57::cli
