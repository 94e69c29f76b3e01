/*
 * Runs sequences of command-line, utility and file steps against the programs themselves in a
 * scratch folder, and judges what they leave by a model. A step text is split into words and
 * planned from the model's state into permitted outcomes and an action; the action runs, and the
 * check then reads files, settings, mouse and macro library back. When the findings fit, the model
 * adopts them, so the next step is planned from what is really there. A step the model cannot
 * predict is skipped. A generator makes sequences from a seed, and a failing one can be shrunk
 * while it keeps its failure signature.
 */
#include "ModelOracle.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "cli/ButtonNumbers.h"
#include "cli/Kt57Ctl.h"
#include "device/DeviceRegistry.h"
#include "device/HeadlessHostServices.h"
#include "emulator/EmulatedKt57.h"
#include "macro/MacroAssignments.h"
#include "macro/MacroExchangeFile.h"
#include "macro/MacroLibrary.h"
#include "mouse/AssignmentEditing.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/Kt57Identity.h"
#include "mouse/ProfileFileWatch.h"
#include "mouse/ProfileFiles.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "platform/QueuedEventLoop.h"
#include "platform/hid/EmulatedHidBus.h"
#include "support/KeyNameService.h"
#include "support/KeyNames.h"
#include "support/Utf16Field.h"
#include "update/BuiltInFirmware.h"

namespace kt57::model {

namespace fs = std::filesystem;

namespace {

using Rec = std::shared_ptr<const ProfileRecord>;

// Address in the emulated mouse's memory from which ReadMouseMemory takes the performance block,
// sizeof(PerformanceBlock) bytes of it.
constexpr uint16_t kPerformanceAddress = 0x7E00;
// The button blocks follow one another from here: block k starts k * sizeof(ButtonBlock) bytes
// further on, and ReadMouseMemory fetches the kButtonCount blocks in one read.
constexpr uint16_t kButtonAddress = 0xE400;
// The emulated mouse's own DPI table (its default configuration).
constexpr std::array<int, 10> kMouseDpiTable = {400,  800,  1200, 1600, 2000,
                                                2400, 3200, 4000, 4800, 5000};

// ---- words ----------------------------------------------------------------------------------

std::vector<std::string> Tokenise(const std::string& line) {
    // Splits at spaces outside double quotes and drops the quotes, which may also open in the
    // middle of a word. The step "# utility assign button.2 "text=hello 7" SAVE" gives six words,
    // the fifth being text=hello 7. Runs of spaces give no empty words.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // A quote starts a word even if nothing stands between the pair, so "" comes out as an
            // empty word instead of vanishing.
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// The counterpart of Tokenise: a word that is empty or holds a space, #, a parenthesis or an
// apostrophe is put in double quotes, so that a printed line splits into the same words again. The
// word must not hold a double quote itself, which Tokenise would take for the end of the quoting.
std::string Quote(const std::string& word) {
    if (word.find_first_of(" #()'") == std::string::npos && !word.empty()) return word;
    return "\"" + word + "\"";
}

// Joining the words of Tokenise from the first one on gives a line that Tokenise reads back
// unchanged. An empty first word does not upset the spacing, since Quote has turned it into two
// quotes by then.
std::string Join(const std::vector<std::string>& words, size_t from = 0) {
    std::string line;
    for (size_t i = from; i < words.size(); ++i)
        line += (line.empty() ? "" : " ") + Quote(words[i]);
    return line;
}

// Profiles count from 0 in the model and from 1 in their file names: profile 0 is Default1.KT57Mx.
std::string DefaultFileName(int p) {
    return "Default" + std::to_string(p + 1) + ".KT57Mx";
}

// The inverse of DefaultFileName. The result -1 makes PlanOther refuse a file step whose name is
// not that of a profile file.
int ProfileOfFileName(const std::string& name) {
    for (int p = 0; p < kProfileCount; ++p)
        if (name == DefaultFileName(p)) return p;
    return -1;
}

// Accepts one to six decimal digits and nothing else, so the result lies between 0 and 999999 and
// std::stoi cannot throw. As a sign is refused too, callers need to test just the upper bound of a
// profile number.
std::optional<int> Number(const std::string& text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoi(text);
}

// A file that cannot be opened reads as empty. The callers test for folders first.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The old content is cut off before writing, so a shorter version leaves no tail of the longer
// one, and an empty vector leaves a file of length 0.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// ---- functions of the assignment menu the generator uses, by their English names -------------

struct NamedFunction {
    // The word used in step texts and the number under which AssignmentTemplate has the code for
    // it.
    const char* name;
    int templateNumber;
};
// ApplySetting and Assign look functions up here, CodeText takes its labels from here, and the
// generator draws from the whole table. A new row therefore needs an existing template, which
// those two dereference without a test, and it changes what a given seed generates.
constexpr NamedFunction kFunctions[] = {
    {"Left Click", 5},
    {"Right Click", 6},
    {"Middle Click", 7},
    {"Browser backward", 8},
    {"Browser forward", 9},
    {"Double Click", 10},
    {"Open player", 16},
    {"Mute", 21},
    {"Copy", 24},
    {"Paste", 28},
    {"Show Desktop", 40},
    {"Calculator", 42},
    {"www Search", 49},
    {"DPI cycle", 50},
    {"DPI up", 51},
    {"DPI down", 52},
    {"Report rate cycle", 53},
    {"FN", 56},
    {"Button off", 57},
};

const NamedFunction* FunctionByName(const std::string& name) {
    for (const NamedFunction& f : kFunctions)
        if (name == f.name) return &f;
    return nullptr;
}

// The position of a name is the effect number ApplySetting stores: "Marquee" becomes 4. The order
// is thus part of the record format, and the length 6 is repeated in ApplySetting and in the
// generator.
constexpr const char* kEffects[] = {"Breathe", "All light", "DPI (Breathe)",
                                    "DPI",     "Marquee",   "Streamer"};

// Equality as far as the mouse can tell: the subtype is left out because the mouse does not keep
// it. Events beyond eventCount are not compared, so leftovers of a longer code make no difference.
// The capacity in the loop bounds the reads when a code read from a file or the mouse has a larger
// eventCount.
bool SameCodeIgnoringSubtype(const AssignmentCode& a, const AssignmentCode& b) {
    if (a.type != b.type || a.repeatCount != b.repeatCount || a.eventCount != b.eventCount)
        return false;
    for (size_t i = 0; i < a.eventCount && i < kAssignmentEventCapacity; ++i)
        if (a.Event(i) != b.Event(i)) return false;
    return true;
}

bool IsLeftClickCode(const AssignmentCode& code) {
    return SameCodeIgnoringSubtype(code, *AssignmentTemplate(kTemplateLeftClick));
}

// Looks at entries 0 to kButtonCount - 1, the normal layer; a Left Click on the fn layer, whose
// entries start at kButtonCount, does not count. PlanCli uses this to predict a refusal, and Check
// demands it of the mouse and of each valid profile file.
bool HasLeftClick(const ProfileRecord& record) {
    for (int b = 0; b < kButtonCount; ++b)
        if (IsLeftClickCode(record.Entry(b).assignment)) return true;
    return false;
}

// For messages: a code equal to the template of a function in kFunctions is shown by its name,
// another one by its raw numbers and at most six events. A code of eight events shows six of them
// and then an ellipsis.
std::string CodeText(const AssignmentCode& code) {
    for (int t = 1; t <= kTemplateCount; ++t) {
        const AssignmentCode* tmpl = AssignmentTemplate(t);
        if (tmpl && SameCodeIgnoringSubtype(code, *tmpl)) {
            for (const NamedFunction& f : kFunctions)
                if (f.templateNumber == t) return std::string("\"") + f.name + "\"";
        }
    }
    char text[96];
    std::snprintf(text, sizeof text, "kind %d function %d repeat %d events %d [", code.Kind(),
                  code.subtype, code.repeatCount, code.eventCount);
    std::string out = text;
    for (size_t i = 0; i < code.eventCount && i < 6; ++i) {
        std::snprintf(text, sizeof text, "%s%04X", i ? " " : "", code.Event(i));
        out += text;
    }
    if (code.eventCount > 6) out += " …";
    return out + "]";
}

// Codes 0 to 9 are positions in the mouse's own table, higher ones are steps of 100: code 4 is
// 2000 DPI, code 10 is 100 and code 59 is 5000. Two codes can mean the same value, as code 29 is
// 2000 as well.
int DpiOfCode(int code) {
    return code < 10 ? kMouseDpiTable[static_cast<size_t>(code)] : (code - 9) * 100;
}

// An entry number is the block number, with kButtonCount added for the fn layer. Users count
// buttons differently from blocks, so the block goes through kButtonNumberOfBlock before it is
// printed.
std::string ButtonName(int entry) {
    const int block = entry % kButtonCount;
    return "button." + std::to_string(cli::kButtonNumberOfBlock[static_cast<size_t>(block)]) +
           (entry >= kButtonCount ? ".fn" : "");
}

// The fields of two records that differ, as "field: X (model: Y)". mouseOnly compares only what
// the mouse keeps (no function numbers, none of the program's own fields).
std::vector<std::string> DiffRecords(const ProfileRecord& want, const ProfileRecord& got,
                                     bool mouseOnly) {
    // Differences are collected rather than stopping at the first one, because messages tell how
    // many fields differ. The order of the comparisons matters too: Check derives the failure
    // signature from the first line, so moving a comparison can change the signature of a known
    // failure.
    std::vector<std::string> out;
    // The first value is the model's and the second the one found, and the message prints them the
    // other way round: "dpi-stage is 3 (model: 2)".
    auto num = [&](const std::string& field, long a, long b) {
        if (a != b)
            out.push_back(field + " is " + std::to_string(b) + " (model: " + std::to_string(a) +
                          ")");
    };
    auto text = [&](const std::string& field, const std::u16string& a, const std::u16string& b) {
        if (a != b)
            out.push_back(field + " is \"" + Utf16ToUtf8(b) + "\" (model: \"" + Utf16ToUtf8(a) +
                          "\")");
    };
    const PerformanceBlock& w = want.performance;
    const PerformanceBlock& g = got.performance;
    if (!mouseOnly) {
        text("name", want.profileName.Text(), got.profileName.Text());
        text("program", want.programPath.Text(), got.programPath.Text());
    }
    num("report-rate", w.reportRate, g.reportRate);
    num("dpi-stage", w.dpiStage, g.dpiStage);
    num("light.on", w.lightOn, g.lightOn);
    num("light.effect", w.lightEffect, g.lightEffect);
    num("light.speed", w.lightSpeed, g.lightSpeed);
    num("light.brightness", w.lightBrightness, g.lightBrightness);
    for (int i = 0; i < 3; ++i) num("light.colour", w.lightColour[i], g.lightColour[i]);
    num("combo-key", w.comboKeyEnabled, g.comboKeyEnabled);
    for (int s = 0; s < kDpiStageCount; ++s) {
        const DpiStage& a = w.dpiStages[s];
        const DpiStage& b = g.dpiStages[s];
        const std::string field = "dpi." + std::to_string(s + 1);
        num(field + ".enabled", a.enabled, b.enabled);
        // Compared as DPI values, not as codes, so the table entry and the hundred-step code for
        // one value count as equal.
        num(field, DpiOfCode(a.code), DpiOfCode(b.code));
        // The three channels are packed into one number, so a wrong colour gives one line. It is
        // printed in decimal: #ff8000 appears as 16744448.
        num(field + ".colour", (a.red << 16) | (a.green << 8) | a.blue,
            (b.red << 16) | (b.green << 8) | b.blue);
    }
    for (int e = 0; e < kEntryCount; ++e) {
        const AssignmentEntry& a = want.Entry(e);
        const AssignmentEntry& b = got.Entry(e);
        const bool macro = a.assignment.Kind() == kKindMacro;
        // In a full comparison the function number counts as well, except for macro entries. A
        // comparison with the mouse cannot ask for it.
        const bool codeDiffers =
            !SameCodeIgnoringSubtype(a.assignment, b.assignment) ||
            (!mouseOnly && !macro && a.assignment.subtype != b.assignment.subtype);
        if (codeDiffers)
            out.push_back(ButtonName(e) + " is " + CodeText(b.assignment) +
                          " (model: " + CodeText(a.assignment) + ")");
        // The mouse has no editor fields, paths or texts, so a comparison with it ends here for
        // this entry.
        if (mouseOnly) continue;
        // Macro and key-combination entries have their editor fields rebuilt by the
        // reconciliation with the library; the rest keeps them as they were.
        if (!codeDiffers && !macro && a.assignment.Kind() != kKindKeyCombination &&
            std::memcmp(&a, &b, kEditorFieldsSize) != 0)
            out.push_back(ButtonName(e) + ": the entry's editor fields changed");
        text(ButtonName(e) + ".launch-path", want.launchPaths[e].Text(), got.launchPaths[e].Text());
        text(ButtonName(e) + ".text", want.entryTexts[e].Text(), got.entryTexts[e].Text());
    }
    if (!mouseOnly) {
        num("cursor-speed", want.hostSettings.CursorSpeed(), got.hostSettings.CursorSpeed());
        num("acceleration", want.hostSettings.pointerPrecision, got.hostSettings.pointerPrecision);
        num("double-click", want.hostSettings.DoubleClickTime(),
            got.hostSettings.DoubleClickTime());
    }
    return out;
}

// What kind of field a difference is about: buttons (codes, launch paths, texts) or the other
// settings.
std::string FieldClass(const std::string& difference) {
    // Tests whether the text starts with "button.". The class is kept this coarse for the
    // signature: "button.3 is ..." and "button.5.fn is ..." are both "buttons", so Shrink treats
    // them as the same failure.
    return difference.rfind("button.", 0) == 0 ? "buttons" : "settings";
}

Rec Factory(int p) {
    // Made once: the model asks for them at nearly every step.
    static const std::array<Rec, kProfileCount> factory = [] {
        std::array<Rec, kProfileCount> records;
        for (int q = 0; q < kProfileCount; ++q) {
            auto record = std::make_shared<ProfileRecord>(FactoryProfile(q));
            // Done before the record is shared. Holders of a Rec see a const record, so nobody
            // could bring the derived parts up to date later.
            UpdateRecordDerivedData(*record);
            records[static_cast<size_t>(q)] = record;
        }
        return records;
    }();
    return factory[static_cast<size_t>(p)];
}

// A record with what the mouse holds (performance block and button codes), as an attachment
// takes it in: an entry whose code the mouse holds as it is stays as it is.
Rec WithMouse(const ProfileRecord& base, const ProfileRecord& mouse) {
    // Starts from a copy of base, so name, program path, launch paths, texts and host settings
    // stay those of the file. The performance block is taken whole, while an assignment is
    // replaced just where the codes differ, which keeps the function number of a button whose code
    // the mouse confirms.
    auto record = std::make_shared<ProfileRecord>(base);
    record->performance = mouse.performance;
    for (int e = 0; e < kEntryCount; ++e) {
        if (SameCodeIgnoringSubtype(record->Entry(e).assignment, mouse.Entry(e).assignment))
            continue;
        // Read back without the function number the mouse does not keep, then recognised.
        AssignmentCode code = mouse.Entry(e).assignment;
        code.subtype = kSubtypeUnknown;
        NormaliseAssignmentCode(code);
        record->Entry(e).assignment = code;
    }
    // Must come after the last change to the performance block and the codes, or the derived parts
    // would describe the record as it was before.
    UpdateRecordDerivedData(*record);
    return record;
}

// Factory values with what the mouse holds.
Rec FactoryWithMouse(int p, const ProfileRecord& mouse) {
    // What an attachment makes of an active profile that has no usable file: codes and performance
    // from the mouse, the fields the mouse does not keep from the factory profile.
    return WithMouse(FactoryProfile(p), mouse);
}

// ---- the state of the world -----------------------------------------------------------------

enum class FileKind { kAbsent, kFolder, kRaw, kRecord };

// raw is filled for kRaw and record is set for kRecord, each empty otherwise. The old bytes of a
// damaged file are kept so that Check can later look for a copy of them.
struct FileState {
    FileKind kind = FileKind::kAbsent;
    std::vector<uint8_t> raw;  // kRaw
    Rec record;                // kRecord
};

const char* KindName(FileKind kind) {
    switch (kind) {
        case FileKind::kAbsent:
            return "missing";
        case FileKind::kFolder:
            return "a folder";
        case FileKind::kRaw:
            return "damaged";
        case FileKind::kRecord:
            return "a valid profile";
    }
    return "?";
}

// Sorts a path into the four kinds. A file counts as a record if it has exactly the size of a
// ProfileRecord and its checksum matches; any other regular content is kRaw, an empty file
// included. A path that is missing or whose status cannot be read is kAbsent.
FileState ReadFileState(const fs::path& path) {
    FileState state;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return state;
    if (fs::is_directory(status)) {
        state.kind = FileKind::kFolder;
        return state;
    }
    state.raw = ReadBytes(path);
    // The size is tested first because the copy below moves kSize bytes without looking at the
    // length of the vector.
    if (state.raw.size() == ProfileRecord::kSize) {
        auto record = std::make_shared<ProfileRecord>();
        std::memcpy(record.get(), state.raw.data(), ProfileRecord::kSize);
        if (record->ChecksumMatches()) {
            state.kind = FileKind::kRecord;
            state.record = record;
            // From here on the record stands for the content, so the bytes are dropped.
            state.raw.clear();
            return state;
        }
    }
    state.kind = FileKind::kRaw;
    return state;
}

FileState RecordState(Rec record) {
    FileState state;
    state.kind = FileKind::kRecord;
    state.record = std::move(record);
    return state;
}

// Each kind but kNone sets one transfer number in the emulator, see MakeHooks. A fault waits for
// the next kt57ctl step and is cleared after it, whether or not that command got as far as the
// transfer.
enum class FaultKind { kNone, kUnplug, kDropReply, kWrongReply };

// What the planning relies on. Files, pending marks, active profile, mouse and macros are replaced
// together at the end of a successful Check, while plugged, utilityRunning, utilityShown and fault
// are set by the action of the step itself.
struct State {
    std::array<FileState, kProfileCount> files;
    // [Setting] PendingEdits of the settings file, as the last step left it.
    std::array<bool, kProfileCount> pending{};
    int active = 0;
    bool plugged = true;
    // What the mouse holds, as the record last written to it (function numbers included).
    Rec mouse;
    bool utilityRunning = false;
    // The profile the utility works on. It can differ from active, for a "utility show" step
    // leaves the active profile as it is until a SAVE.
    int utilityShown = 0;
    // Exported files by their name in the transcript; none = a damaged file.
    std::map<std::string, Rec> exports;
    std::set<std::string> macros;
    FaultKind fault = FaultKind::kNone;
    // The number of the transfer at which the fault strikes; the generator draws it from 1 to 60.
    int faultAt = 0;
};

// What a step may leave behind when its exit status is one of `exits`.
struct Outcome {
    std::set<int> exits;  // empty = any
    // The states allowed for each profile file. The first one is the state that a message names
    // when none of them fits.
    std::array<std::vector<FileState>, kProfileCount> files;
    // The file was damaged before: if it changed, a copy of its old bytes must be kept.
    std::array<bool, kProfileCount> keepDamaged{};
    std::vector<int> active;
    std::vector<Rec> mouse;
    bool mouseMix = false;  // each block may come from any candidate (an interrupted write)
    // Several pairs are alternatives for one file and carry the same name: Check reads the file of
    // the first pair and accepts a match with the record of any pair.
    std::vector<std::pair<std::string, Rec>> exportsWritten;
    std::string macroAdded, macroDeleted;
    // When the step's standard output says `claim` ("applied"), the mouse holds one of these
    // exactly, however the transfer went.
    std::string claim;
    std::vector<Rec> claimed;
};

// ---- the two programs and the mouse ---------------------------------------------------------

struct Sandbox {
    // root holds the configuration folder c, the mouse's state file s.json, the exported profiles
    // x and the macro files m. Resolve turns a name of the transcript, such as x/e1.KT57Mx, into a
    // path below root.
    fs::path root, config, state;
    fs::path Resolve(const std::string& name) const { return root / name; }
};

fs::path MakeScratchRoot() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path();
    // The programs save often: a memory file system where there is one.
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("kt57-model-" + std::to_string(random()));
        // Creating the folder is the test and the claim in one: create_directory returns false for
        // a name that exists, so two runs at the same time cannot end up with the same folder.
        // After 100 failures the empty path tells SetUp to give up.
        if (fs::create_directory(candidate, ec)) return candidate;
    }
    return {};
}

// Lets kt57ctl run inside this process with an event loop, a bus and a mouse of its own. The mouse
// is rebuilt from the state file named on the command line, which is how its content passes from
// one step to the next.
cli::CliHooks MakeHooks(FaultKind fault, int at) {
    cli::CliHooks hooks;
    hooks.makeLoop = [] { return std::make_unique<platform::VirtualEventLoop>(); };
    hooks.makeSystemController = [](platform::EventLoop& loop, std::string&) {
        return std::make_unique<platform::EmulatedHidBus>(loop);
    };
    hooks.attachEmulator = [fault, at](platform::EmulatedHidBus& bus, platform::EventLoop& loop,
                                       const cli::CliOptions& options, bool& ok,
                                       std::string& error) {
        // Set before the first way out, so an early return counts as a failure. It becomes true
        // after Plug has succeeded.
        ok = false;
        std::shared_ptr<EmulatedKt57> mouse =
            EmulatedKt57::Fresh(loop, bus, options.usbIds.vendorId, options.usbIds.productId);
        if (!mouse->OpenState(options.emulatorState, error)) return cli::AttachedEmulator{};
        if (!options.emulatorLog.empty() && !mouse->SetLogFile(options.emulatorLog, error))
            return cli::AttachedEmulator{};
        // The faults are in place before the mouse is plugged in, so they are armed when the
        // command first talks to it.
        EmulatedKt57::Faults& faults = mouse->InjectedFaults();
        if (fault == FaultKind::kUnplug) faults.unplugAtTransfer = at;
        if (fault == FaultKind::kDropReply) faults.dropReplyAtTransfer = at;
        if (fault == FaultKind::kWrongReply) faults.wrongReplyAtTransfer = at;
        if (!mouse->Plug()) {
            error = "the emulated KT57 could not be plugged in";
            return cli::AttachedEmulator{};
        }
        ok = true;
        cli::AttachedEmulator attached(mouse);
        // A weak pointer, so that this callback does not keep the mouse alive. Once the mouse is
        // gone there is no save problem to tell, and the text is empty.
        attached.saveProblem = [weak = std::weak_ptr<EmulatedKt57>(mouse)] {
            const auto alive = weak.lock();
            return alive ? alive->LastSaveError() : std::string();
        };
        return attached;
    };
    return hooks;
}

// The utility as the window drives its device object: the mouse class on the configuration
// folder with the macro reconciliation, the same emulated mouse (its state file) on a bus of its
// own.
class Utility {
  public:
    Utility(const Sandbox& box, bool plugged)
        : files_(*storage_, box.config), library_(box.config) {
        host_.SetFolders(box.config.string() + "/", box.config.string() + "/");
        host_.SetHidController(&bus_);
        library_.Load(false);
        // The emulated mouse is a separate object from the ones kt57ctl steps create. They share
        // their content through the state file, which is why ReloadMouse follows each kt57ctl run.
        emulated_ = EmulatedKt57::Fresh(loop_, bus_, kKt57DefaultVendorId, kKt57DefaultProductId);
        std::string error;
        emulated_->OpenState(box.state.string(), error);
        const BuiltInFirmware* firmware = &Kt57BuiltInFirmware();
        registry_.CreateDevices({[this, firmware](platform::EventLoop& l, HostServices& h) {
            return std::make_unique<TClassDeviceKT57Mx>(
                l, h, TClassDeviceKT57Mx::Services{*storage_, files_, nullptr, firmware});
        }});
        // The registry was given one factory, which makes a TClassDeviceKT57Mx, so device 0 has
        // that type and the cast holds. A second factory placed ahead of it would break this.
        mouse_ = static_cast<TClassDeviceKT57Mx*>(registry_.DeviceAt(0));
        // Comes before CreatePageSkins, so that the reconciliation with the macro library is
        // available when the profile files are loaded.
        mouse_->SetMacroReconciler(&assignments_);
        // Start-up loads the five profile files with the page skins, then the device link
        // attaches a mouse that is plugged in; the window's watch of the folder knows the files
        // as start-up leaves them.
        mouse_->CreatePageSkins("", nullptr, nullptr);
        watch_.AdoptFiles(false);
        registry_.ConnectController();
        registry_.SetStartupComplete(true);
        // Last, because Plug runs as a Step: it needs the files already adopted by the watch and
        // the controller connected.
        if (plugged) Plug();
    }
    ~Utility() {
        // Leaving may queue work. Draining the loop here runs it while the device, the bus and the
        // storage still exist; the members are destroyed after this body.
        mouse_->Leave(true);
        loop_.Drain();
    }

    void Plug() {
        // The attach is a step of the window's: it takes in what other programs wrote first.
        Step(
            [this] {
                emulated_->Plug();
                loop_.Drain();
                return 0;
            },
            /*mouseKnown=*/true);
    }
    // A step of the window on the configuration folder (under its lock there): what other
    // programs changed meanwhile is taken in first, and the files the step leaves become the
    // window's own. mouseKnown: a step that succeeded wrote or read the whole profile.
    template <class Op>
    int Step(Op op, bool mouseKnown) {
        watch_.TakeOtherChanges();
        const int status = op();
        // Adopting after the operation keeps the next TakeOtherChanges from mistaking the step's
        // own files for another program's. A non-zero status withdraws mouseKnown, since a failed
        // step may have moved just part of the profile.
        watch_.AdoptFiles(mouseKnown && status == 0);
        return status;
    }
    // The window's watch timer while nothing else happens: other programs' changes are taken in.
    void Tick() {
        Step([] { return 0; }, false);
    }
    void Unplug() {
        // Not a Step: neither are other programs' changes taken in nor files adopted. Draining
        // makes the device see the removal before the next step begins.
        emulated_->Unplug();
        loop_.Drain();
    }
    // Another program changed the mouse: this emulated mouse takes its state file again.
    void ReloadMouse(const Sandbox& box) {
        std::string error;
        emulated_->LoadState(box.state.string(), error);
        loop_.Drain();
    }
    TClassDeviceKT57Mx& Mouse() { return *mouse_; }
    MouseStorage& Storage() { return *storage_; }
    MacroLibrary& Library() { return library_; }
    void Drain() { loop_.Drain(); }

  private:
    // The order of the members is the order in which they are built, and the reverse of the order
    // in which they go. The bus, the host and the registry refer to the loop, files_ refers to
    // *storage_, and assignments_ to the library and the key names, so each must stay below what
    // it uses.
    platform::VirtualEventLoop loop_;
    platform::EmulatedHidBus bus_{loop_};
    HeadlessHostServices host_{loop_};
    std::unique_ptr<MouseStorage> storage_ = std::make_unique<MouseStorage>();
    ProfileFiles files_;
    MacroLibrary library_;
    BuiltInKeyNameService keyService_;
    KeyNames keyNames_{keyService_};
    MacroAssignments assignments_{library_, keyNames_, {}};
    DeviceRegistry registry_{loop_, bus_, host_};
    ProfileFileWatch watch_{registry_};
    std::unique_ptr<EmulatedKt57> emulated_;
    // Owned by registry_; set in the constructor and valid as long as the registry lives.
    TClassDeviceKT57Mx* mouse_ = nullptr;
};

// The mouse's memory in its own layout. A ButtonBlock holds the normal and the fn code of one
// button, so the blocks are fewer than the entries of a record.
struct MouseMemory {
    PerformanceBlock performance{};
    std::array<ButtonBlock, kButtonCount> blocks{};
};

// Loads the state file into an emulator that is thrown away again and is not plugged in, so
// looking at the memory causes no transfer and leaves the utility's own mouse alone. What a
// program did to the mouse counts here once it has reached the state file.
MouseMemory ReadMouseMemory(const Sandbox& box) {
    platform::VirtualEventLoop loop;
    platform::EmulatedHidBus bus(loop);
    MouseMemory memory;
    auto mouse = EmulatedKt57::Fresh(loop, bus, kKt57DefaultVendorId, kKt57DefaultProductId);
    std::string error;
    mouse->LoadState(box.state.string(), error);
    const auto perf = mouse->ReadMemory(kPerformanceAddress, sizeof(PerformanceBlock));
    std::memcpy(&memory.performance, perf.data(), sizeof(PerformanceBlock));
    const auto buttons = mouse->ReadMemory(kButtonAddress, sizeof(ButtonBlock) * kButtonCount);
    std::memcpy(memory.blocks.data(), buttons.data(), sizeof(ButtonBlock) * kButtonCount);
    return memory;
}

// The other direction: the bytes the mouse would hold after this record was written to it. Check
// uses it to compare an interrupted transfer block by block, checksums included. The derived data
// are renewed on a copy, since the blocks are taken from buttonImage and the argument is const.
MouseMemory MemoryOf(const ProfileRecord& record) {
    ProfileRecord copy = record;
    UpdateRecordDerivedData(copy);
    MouseMemory memory;
    memory.performance = copy.performance;
    for (int k = 0; k < kButtonCount; ++k)
        memory.blocks[static_cast<size_t>(k)] = copy.buttonImage[k].AsMouseKeepsIt();
    return memory;
}

// A record holding what the mouse memory holds (for the field-by-field comparison).
ProfileRecord RecordOfMemory(const MouseMemory& memory) {
    // Fills just the performance block and the assignment codes and leaves the rest zero. The
    // result is fit for HasLeftClick and for DiffRecords with mouseOnly set; a full comparison
    // would report names and paths the mouse does not have.
    ProfileRecord record{};
    record.performance = memory.performance;
    for (int k = 0; k < kButtonCount; ++k) {
        record.Entry(k).assignment = memory.blocks[static_cast<size_t>(k)].normal;
        record.Entry(k + kButtonCount).assignment = memory.blocks[static_cast<size_t>(k)].fn;
    }
    return record;
}

// ---- edits the model and the programs share ---------------------------------------------------

// Applies one KEY=VALUE of `profile set` to the model's record; false for a word the model does
// not know (never generated).
bool ApplySetting(ProfileRecord& r, const std::string& word) {
    // Splits at the first '=', so a value may contain further ones. The record may already have
    // taken earlier words of the same command when this one is refused; PlanCli then drops the
    // whole candidate.
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    // Wants seven characters, # and three pairs of hex digits: "#ff8000" gives 255, 128, 0.
    // Another length is refused before a byte is written.
    auto colour = [&](uint8_t* rgb) {
        if (value.size() != 7) return false;
        for (int i = 0; i < 3; ++i)
            rgb[i] = static_cast<uint8_t>(std::stoi(value.substr(1 + 2 * i, 2), nullptr, 16));
        return true;
    };
    PerformanceBlock& perf = r.performance;
    // Empty for a value that is not a plain number. The numeric keys below then do not match, and
    // the word ends up refused at the bottom.
    const auto n = Number(value);
    if (key == "name") return r.profileName.SetText(Utf8ToUtf16(value)), true;
    if (key == "program") return r.programPath.SetText(Utf8ToUtf16(value)), true;
    // The record stores 1000 divided by the rate: 1000 becomes 1, 500 becomes 2, 250 becomes 4 and
    // 125 becomes 8.
    if (key == "report-rate" && n) return perf.reportRate = static_cast<uint8_t>(1000 / *n), true;
    // Stages count from 1 in the command and from 0 in the record.
    if (key == "dpi-stage" && n) return perf.dpiStage = static_cast<uint8_t>(*n - 1), true;
    if (key == "light.on" && n) return perf.lightOn = static_cast<uint8_t>(*n), true;
    if (key == "light.speed" && n) return perf.lightSpeed = static_cast<uint8_t>(*n), true;
    if (key == "light.brightness" && n)
        return perf.lightBrightness = static_cast<uint8_t>(*n), true;
    if (key == "light.colour") return colour(perf.lightColour);
    if (key == "light.effect") {
        // Replaces the low bits with the position in kEffects and keeps bit 0x80: choosing
        // "Streamer" turns 0x81 into 0x85.
        for (int e = 0; e < 6; ++e)
            if (value == kEffects[e])
                return perf.lightEffect = static_cast<uint8_t>((perf.lightEffect & 0x80) | e), true;
        return false;
    }
    if (key == "cursor-speed" && n) return r.hostSettings.SetCursorSpeed(*n), true;
    if (key == "acceleration" && n)
        return r.hostSettings.pointerPrecision = static_cast<uint8_t>(*n), true;
    if (key == "double-click" && n) return r.hostSettings.SetDoubleClickTime(*n), true;
    if (key.rfind("dpi.", 0) == 0) {
        // Looks for a second dot behind "dpi.": in dpi.3.colour the stage is the text between the
        // dots, in dpi.10 it is the rest of the key.
        const size_t dot = key.find('.', 4);
        const auto stage =
            Number(key.substr(4, dot == std::string::npos ? std::string::npos : dot - 4));
        if (!stage || *stage < 1 || *stage > kDpiStageCount) return false;
        DpiStage& s = perf.dpiStages[*stage - 1];
        // The inverse of DpiOfCode for the hundred steps: 1600 becomes 1600 / 100 + 9 = 25, and
        // (25 - 9) * 100 is 1600 again.
        if (dot == std::string::npos && n) return s.code = static_cast<uint8_t>(*n / 100 + 9), true;
        // Without a second dot, dot + 1 wraps round to 0 and field is the whole key. That matches
        // neither name below, so a value such as dpi.3=abc is refused.
        const std::string field = key.substr(dot + 1);
        if (field == "enabled" && n) return s.enabled = static_cast<uint8_t>(*n), true;
        if (field == "colour") {
            uint8_t rgb[3];
            if (!colour(rgb)) return false;
            s.red = rgb[0], s.green = rgb[1], s.blue = rgb[2];
            return true;
        }
        return false;
    }
    if (key.rfind("button.", 0) == 0) {
        // The ten characters taken off are "button." and ".fn": button.4.fn has eleven, which
        // leaves one, the 4.
        const bool fn = key.size() > 3 && key.substr(key.size() - 3) == ".fn";
        const auto number = Number(key.substr(7, fn ? key.size() - 10 : std::string::npos));
        const NamedFunction* f = FunctionByName(value);
        if (!number || !f) return false;
        const int block = cli::BlockOfButtonNumber(*number);
        if (block < 0) return false;
        AssignmentEntry& entry = r.Entry(block + (fn ? kButtonCount : 0));
        // Copies just the assignment code; the editor fields in front of it stay as they were. The
        // window's way differs: Assign uses AssignTemplate on the entry for a function.
        std::memcpy(&entry.assignment, AssignmentTemplate(f->templateNumber),
                    sizeof(AssignmentCode));
        return true;
    }
    return false;
}

// The assignments the utility's menu and dialogs make ("kind=value"): an entry the model and the
// utility both take.
struct Assignment {
    // The entry number with the fn layer already added. The kind is not checked while parsing;
    // Assign gives no record for one it does not know.
    int entry = -1;
    std::string kind, value;
};

std::optional<Assignment> ParseAssignment(const std::string& target, const std::string& what) {
    // Takes the button and the "kind=value" word apart: "button.2.fn" and "launch=/usr/bin/xclock"
    // give the fn entry of button 2, the kind launch and the path. The split is at the first '=',
    // so a text may contain more of them.
    Assignment a;
    const bool fn = target.size() > 3 && target.substr(target.size() - 3) == ".fn";
    if (target.rfind("button.", 0) != 0) return std::nullopt;
    const auto number = Number(target.substr(7, fn ? target.size() - 10 : std::string::npos));
    if (!number || cli::BlockOfButtonNumber(*number) < 0) return std::nullopt;
    a.entry = cli::BlockOfButtonNumber(*number) + (fn ? kButtonCount : 0);
    const size_t eq = what.find('=');
    if (eq == std::string::npos) return std::nullopt;
    a.kind = what.substr(0, eq);
    a.value = what.substr(eq + 1);
    return a;
}

// The record with the assignment made as the window makes it; none when it cannot be made.
std::optional<ProfileRecord> Assign(const ProfileRecord& base, const Assignment& a,
                                    const MacroLibrary* library) {
    // Works on a copy and returns it, so the same code serves twice: PlanOther calls it for the
    // expected record, and the step's action calls it for the utility's shown record. A difference
    // found afterwards thus comes from what was done with the entry later on, or from different
    // starting records or libraries.
    ProfileRecord r = base;
    AssignmentEntry& entry = r.Entry(a.entry);
    // The value is a key code in hex without a prefix: "001d" is 0x1D. It is a lambda because just
    // the shortcut and fire kinds have such a value.
    const auto key = [&]() -> uint16_t {
        return static_cast<uint16_t>(std::strtoul(a.value.c_str(), nullptr, 16));
    };
    if (a.kind == "function") {
        const NamedFunction* f = FunctionByName(a.value);
        if (!f) return std::nullopt;
        AssignTemplate(entry, *AssignmentTemplate(f->templateNumber));
    } else if (a.kind == "launch" || a.kind == "text") {
        // The launch and text dialogs: the entry's path or text, the template with the entry
        // index in its event.
        PathField& field = a.kind == "launch" ? r.launchPaths[a.entry] : r.entryTexts[a.entry];
        field.SetText(Utf8ToUtf16(a.value));
        std::memcpy(
            &entry.assignment,
            AssignmentTemplate(a.kind == "launch" ? kTemplateLaunchProgram : kTemplateAssignString),
            sizeof(AssignmentCode));
        // The index links the code to its path or text: entry 3 has 3 combined into its first
        // event and keeps its string in slot 3 of launchPaths or entryTexts. Moving an entry
        // without its string would break that link.
        entry.assignment.SetEvent(0, static_cast<uint16_t>(entry.assignment.Event(0) | a.entry));
    } else if (a.kind == "macro") {
        // The macro selection: the library's macro, all 300 bytes.
        if (!library) return std::nullopt;
        const int slot = library->FindMacroByName(Utf8ToUtf16(a.value));
        // A macro that is not in the library gives no record. The plan is then dropped, and the
        // step counts as skipped.
        if (slot < 0) return std::nullopt;
        entry = library->Slot(slot)->ToEntry();
    } else if (a.kind == "shortcut" || a.kind == "fire-button" || a.kind == "fire-key") {
        // The macro window's shortcut, fire-button and fire-key modes, on the entry.
        MacroRecord record = MacroRecord::FromEntry(entry);
        // The record comes from the entry as it is, and just its assignment is replaced by the
        // template. What a former macro or shortcut left in the other fields therefore stays,
        // except for the modifier fields set below.
        const int tmpl = a.kind == "shortcut"      ? kTemplateHotKey
                         : a.kind == "fire-button" ? kTemplateMouseButtonRepeat
                                                   : kTemplateKeyboardRepeat;
        record.assignment = *AssignmentTemplate(tmpl);
        AssignmentCode& code = record.assignment;
        if (a.kind == "shortcut") {
            code.SetEvent(0, 0x0100);  // Ctrl
            // Events 1 to 3 are zero but still counted, so the key stands in event 4 and
            // eventCount is 5.
            for (int i = 1; i < 4; ++i) code.SetEvent(static_cast<size_t>(i), 0);
            code.SetEvent(4, key());
            code.eventCount = 5;
            code.repeatCount = 0;
            record.noModifier = 0;
            // Flag 0 goes with the modifier word in event 0, and noModifier is cleared to agree
            // with both. Changing the modifier means changing all three.
            record.modifierFlags[0] = 1;
            record.modifierFlags[1] = record.modifierFlags[2] = record.modifierFlags[3] = 0;
        } else {
            // Both fire kinds are press, delay 20, release, delay 20. For a key the release is the
            // low 14 bits of the press with the release bit set. For a fire-button the value is a
            // word such as "right", so press and release are replaced below.
            uint16_t press = key(),
                     release = static_cast<uint16_t>((press & 0x3FFF) | kMacroReleaseBit);
            if (a.kind == "fire-button") {
                // "right" and "middle" are looked for; any other word means the left button.
                const uint16_t bits = a.value == "right"    ? kMacroButtonRight
                                      : a.value == "middle" ? kMacroButtonMiddle
                                                            : kMacroButtonLeft;
                press = MacroEvent::Mouse(bits, true).word;
                release = MacroEvent::Mouse(bits, false).word;
            }
            const uint16_t delay = static_cast<uint16_t>(kMacroDelayBits | 20);
            code.SetEvent(0, press);
            code.SetEvent(1, delay);
            code.SetEvent(2, release);
            code.SetEvent(3, delay);
            code.eventCount = 4;
            code.repeatCount = 3;
        }
        entry = record.ToEntry();
    } else {
        return std::nullopt;
    }
    // Comes after the branches, so that the derived data cover whichever of them changed the
    // record.
    UpdateRecordDerivedData(r);
    return r;
}

// ---- one run ----------------------------------------------------------------------------------

class Runner {
  public:
    explicit Runner(const Features& features) : features_(features) {}
    ~Runner() {
        // The utility goes first: leaving the mouse and draining its loop may still use the folder
        // removed below. The error code keeps remove_all from throwing out of the destructor.
        utility_.reset();
        std::error_code ec;
        if (!box_.root.empty()) fs::remove_all(box_.root, ec);
    }

    bool SetUp(std::string& problem) {
        box_.root = MakeScratchRoot();
        if (box_.root.empty()) {
            problem = "cannot create a scratch folder";
            return false;
        }
        // The configuration folder is named but not created here. The first step therefore finds
        // no profile files, no settings and no macro library, which is what the initial State
        // says.
        box_.config = box_.root / "c";
        box_.state = box_.root / "s.json";
        fs::create_directories(box_.root / "x");
        fs::create_directories(box_.root / "m");
        // Three macros to import, and a damaged profile file to import.
        for (int i = 1; i <= 3; ++i) {
            // The macros differ in each event, so one taken for another shows in a comparison: M2
            // has the events 0x2020 to 0x2023, M3 has 0x2030 to 0x2033.
            MacroRecord macro = DefaultMacro();
            macro.SetName(Utf8ToUtf16("M" + std::to_string(i)));
            for (size_t k = 0; k < 4; ++k)
                macro.assignment.SetEvent(k, static_cast<uint16_t>(0x2000 + 0x10 * i + k));
            macro.assignment.eventCount = 4;
            WriteMacroFile(box_.root / "m" / ("M" + std::to_string(i) + ".macro"), macro);
        }
        WriteBytes(box_.root / "x" / "bad.KT57Mx", std::vector<uint8_t>(1000, 0x5A));
        // A null record marks a damaged export: PlanCli then expects an import of it to be refused
        // with exit 3. The file is damaged by its length alone, being 1000 bytes of one value.
        state_.exports["x/bad.KT57Mx"] = nullptr;
        std::ostringstream out, err;
        const int status = cli::RunKt57Ctl({"emulator", "init", box_.state.string()}, out, err,
                                           MakeHooks(FaultKind::kNone, 0));
        if (status != 0) {
            problem = "emulator init failed: " + err.str();
            return false;
        }
        // A fresh mouse holds the factory profile 1.
        state_.mouse = Factory(0);
        // Tests the assumption the run starts from. If the fresh mouse held something else, later
        // steps would be blamed for a difference that was there before them.
        const auto diff = DiffRecords(*state_.mouse, RecordOfMemory(ReadMouseMemory(box_)), true);
        if (!diff.empty()) {
            problem = "a fresh emulated mouse does not hold the factory profile: " + diff[0];
            return false;
        }
        return true;
    }

    // Runs one step; false when it failed a check (failure_ says why). skipped is set when its
    // precondition did not hold.
    bool Step(const StepText& text, StepText& executed, bool& skipped);

    const std::optional<Failure>& FailureFound() const { return failure_; }

  private:
    struct Planned {
        // Check takes the first outcome whose exit statuses include the one received, so a more
        // particular outcome has to stand before a general one.
        std::vector<Outcome> outcomes;
        // How to carry the step out; returns the exit status (and what it printed).
        std::function<int(std::string& output)> run;
        std::string line;  // the line as a transcript shows it
        std::string verb;  // "apply", "profile set", "utility assign", "plug" ...
        // Used for wording and signature: a problem in this profile's file is reported as "file
        // ...", one in another file as "other file ...".
        int target = -1;   // the profile the step is about, if any
    };

    std::optional<Planned> Plan(const std::vector<std::string>& words);
    std::optional<Planned> PlanCli(const std::vector<std::string>& words);
    std::optional<Planned> PlanOther(const std::vector<std::string>& words);
    bool Check(const Planned& plan, int exitStatus, const std::string& output);
    bool Fail(const std::string& kind, const std::string& message);
    // The verb and target of the step being checked, copied from its plan. Fail starts the
    // signature with the verb, and Check decides by it whether the step was an edit.
    std::string verb_;
    int target_ = -1;

    // The outcome where nothing the step was not about changed: valid files stay, a missing file
    // may get the factory profile (or, when an attach took it from the mouse, the mouse's
    // settings), a damaged one may be recovered so if its old bytes are kept.
    // pluggedIn: whether the mouse is there when the step attaches (a plug step plugs it first).
    Outcome Untouched(bool attaches, bool pluggedIn) const;
    Outcome Untouched(bool attaches) const { return Untouched(attaches, state_.plugged); }
    int RunCli(const std::vector<std::string>& words, std::string& output);

    Features features_;
    // What the last kt57ctl step printed on standard output.
    std::string stdout_;
    Sandbox box_;
    State state_;
    // Null while the utility is not running, in step with state_.utilityRunning.
    std::unique_ptr<Utility> utility_;
    std::optional<Failure> failure_;
    // Counts the steps carried out; skipped ones are left out.
    size_t stepIndex_ = 0;
};

Outcome Runner::Untouched(bool attaches, bool pluggedIn) const {
    Outcome o;
    for (int p = 0; p < kProfileCount; ++p) {
        const FileState& f = state_.files[static_cast<size_t>(p)];
        auto& options = o.files[static_cast<size_t>(p)];
        // The unchanged state goes in first, so that messages name it. A missing active profile
        // with the mouse attached ends up with three options: still missing, factory values, or
        // factory values with the mouse's settings. A folder in place of a file has no option but
        // itself.
        options.push_back(f);
        if (f.kind == FileKind::kAbsent || f.kind == FileKind::kRaw) {
            options.push_back(RecordState(Factory(p)));
            if (attaches && p == state_.active && pluggedIn)
                options.push_back(RecordState(FactoryWithMouse(p, *state_.mouse)));
        }
        // An attachment takes what the mouse holds into the active profile's file, unless that
        // has a pending edit (a file that differs from the mouse without one was not edited: a
        // recovered file, or a pending edit that was dropped).
        if (f.kind == FileKind::kRecord && attaches && p == state_.active && pluggedIn &&
            !state_.pending[static_cast<size_t>(p)])
            options.push_back(RecordState(WithMouse(*f.record, *state_.mouse)));
        o.keepDamaged[static_cast<size_t>(p)] = f.kind == FileKind::kRaw;
    }
    // No alternatives here: a step that is not about the mouse or the active profile must leave
    // both as they are.
    o.active = {state_.active};
    o.mouse = {state_.mouse};
    return o;
}

int Runner::RunCli(const std::vector<std::string>& words, std::string& output) {
    // Turns the words of the transcript into the arguments of a real command, runs it in this
    // process and keeps its two outputs apart: standard error goes to the caller for the messages,
    // standard output to stdout_ for the claim test in Check.
    std::vector<std::string> args = {"--config-dir", box_.config.string()};
    // The mouse exists for the command through this argument alone. Leaving it out is what an
    // unplugged mouse means for kt57ctl.
    if (state_.plugged) args.push_back("--emulate=" + box_.state.string());
    if (const char* log = std::getenv("KT57_MODEL_EMULATOR_LOG"); log && state_.plugged)
        args.insert(args.end(), {"--emulator-log", log});
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // The transcript numbers profiles 0 … 4 as the model does; kt57ctl counts them 1 … 5
        // (the profile word of `profile VERB N`, and the value of --profile).
        const bool profileWord =
            (i == 2 && words[0] == "profile") || (i > 0 && words[i - 1] == "--profile");
        // Just a single digit in a profile position is raised by one: "profile set 0 name=P7" is
        // run as "profile set 1 name=P7". Other numbers in the line, such as a DPI value, stay as
        // they are.
        if (profileWord && w.size() == 1 && w[0] >= '0' && w[0] <= '9') {
            args.push_back(std::string(1, static_cast<char>(w[0] + 1)));
            continue;
        }
        // Files of the transcript ("x/e1.KT57Mx", "m/M1.macro") live in the scratch folder.
        if (w.rfind("x/", 0) == 0 || w.rfind("m/", 0) == 0)
            args.push_back(box_.Resolve(w).string());
        else
            args.push_back(w);
    }
    std::ostringstream out, err;
    // Without a mouse there is no transfer to disturb, so the fault is not passed on.
    const FaultKind fault = state_.plugged ? state_.fault : FaultKind::kNone;
    const int status = cli::RunKt57Ctl(args, out, err, MakeHooks(fault, state_.faultAt));
    output = err.str();
    stdout_ = out.str();
    if (std::getenv("KT57_MODEL_VERBOSE"))
        std::fprintf(stderr, "> %s\n  exit %d\n  stdout: %s\n  stderr: %s\n", Join(words).c_str(),
                     status, out.str().c_str(), output.c_str());
    // The command worked on the state file with a mouse object of its own. The utility's mouse
    // takes the file again, also after a failed command, or it would go on with the old content.
    if (utility_) utility_->ReloadMouse(box_);
    return status;
}

std::optional<Runner::Planned> Runner::Plan(const std::vector<std::string>& words) {
    // Drops the configuration and emulator options, since RunCli adds its own. That lets a printed
    // transcript line be read back as a step, even if the mouse is now plugged in where it was not
    // before. A line that starts with neither "kt57ctl" nor "#" gives no plan.
    if (words.empty()) return std::nullopt;
    if (words[0] == "kt57ctl") {
        std::vector<std::string> rest;
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "--config-dir") {
                ++i;
                continue;
            }
            if (words[i].rfind("--emulate", 0) == 0) continue;
            rest.push_back(words[i]);
        }
        return PlanCli(rest);
    }
    if (words[0] == "#") return PlanOther(std::vector<std::string>(words.begin() + 1, words.end()));
    return std::nullopt;
}

std::optional<Runner::Planned> Runner::PlanCli(const std::vector<std::string>& w) {
    // Predicts a command from the state before it runs. No plan means that the model cannot tell
    // what should happen, and the step is skipped; an expected refusal, in contrast, is a plan
    // with a non-zero exit status and is checked like a success.
    if (w.empty()) return std::nullopt;
    Planned plan;
    plan.line = "kt57ctl --config-dir c" + std::string(state_.plugged ? " --emulate=s.json" : "") +
                " " + Join(w);
    // The words are copied into the action, because the list that Plan passes in is gone by the
    // time the step runs.
    plan.run = [this, w](std::string& output) { return RunCli(w, output); };
    plan.verb = w[0] + ((w[0] == "profile" || w[0] == "macro") && w.size() > 1 ? " " + w[1] : "");
    // The active profile unless the command names one, either as the third word of a profile
    // command or after --profile.
    plan.target = state_.active;
    if (w[0] == "profile" && w.size() > 2 && Number(w[2]) && *Number(w[2]) < kProfileCount)
        plan.target = *Number(w[2]);
    for (size_t i = 1; i + 1 < w.size(); ++i)
        if (w[i] == "--profile" && Number(w[i + 1])) plan.target = *Number(w[i + 1]);
    const State& s = state_;
    auto file = [&](int p) -> const FileState& { return s.files[static_cast<size_t>(p)]; };
    const bool faulted = s.plugged && s.fault != FaultKind::kNone;
    const std::string& verb = w[0];

    // A profile the command needs: what it is based on, or the outcome when it cannot be used.
    auto needed = [&](int p, bool fromMouse, std::vector<Rec>& bases) -> std::optional<Outcome> {
        // With a usable profile this fills bases with the records it may start from and returns
        // nothing. Otherwise it returns the outcome of the refusal, which the caller takes as the
        // whole plan.
        const FileState& f = file(p);
        if (f.kind == FileKind::kRecord) {
            bases = {f.record};
            return std::nullopt;
        }
        if (f.kind == FileKind::kAbsent) {
            // A profile without a file: from the mouse when it holds it, else the factory's.
            bases = {fromMouse && p == s.active && s.plugged ? FactoryWithMouse(p, *s.mouse)
                                                             : Factory(p)};
            // With the mouse attached, the missing file of the active profile may come from the
            // mouse or from the factory values, so both are accepted as a base.
            if (p == s.active && s.plugged) bases.push_back(Factory(p));
            return std::nullopt;
        }
        // A refused command may still have attached the mouse, so the side effects of an
        // attachment stay allowed. A damaged file means exit 3, a folder in its place 1 or 3.
        Outcome refused = Untouched(true);
        refused.exits = f.kind == FileKind::kRaw ? std::set<int>{3} : std::set<int>{1, 3};
        // An edit that is refused for its own sake (no Left Click left) may say so first.
        if (verb == "profile") refused.exits.insert(2);
        return refused;
    };
    auto profileArg = [&](size_t at) -> std::optional<int> {
        if (at >= w.size()) return std::nullopt;
        const auto n = Number(w[at]);
        if (!n || *n >= kProfileCount) return std::nullopt;
        return n;
    };

    if (verb == "apply" || verb == "reset") {
        // apply and reset share their shape: choose the profile, find the record to be written,
        // then expect it in the file and on the mouse and the profile active. --force is read but
        // makes no difference to what is expected.
        std::optional<int> profile;
        bool force = false;
        for (size_t i = 1; i < w.size(); ++i) {
            if (w[i] == "--force")
                force = true;
            else if (w[i] == "--profile")
                profile = profileArg(++i);
        }
        (void)force;
        const int t = profile ? *profile : s.active;
        if (!s.plugged) {
            // The profile file the command needs is looked at before the mouse: a damaged or
            // unreadable one (reset: an unreadable one, which it would replace) is exit 3.
            const FileKind k = file(t).kind;
            const bool fileFirst =
                k == FileKind::kFolder || (verb == "apply" && k == FileKind::kRaw);
            Outcome o = Untouched(false);
            o.exits = {fileFirst ? 3 : 1};
            plan.outcomes = {o};
            return plan;
        }
        Outcome ok = Untouched(true);
        ok.exits = {0};
        std::vector<Rec> bases;
        if (verb == "apply") {
            if (auto refused = needed(t, true, bases)) {
                plan.outcomes = {*refused};
                return plan;
            }
        } else {
            // reset replaces the content of a profile file without needing it, so a damaged one is
            // no obstacle, but a folder in its place is.
            if (file(t).kind == FileKind::kFolder) {
                Outcome refused = Untouched(true);
                refused.exits = {1, 3};
                plan.outcomes = {refused};
                return plan;
            }
            bases = {Factory(t)};
            // A reset is asked to discard the old content, so no copy of damaged bytes is demanded
            // for this profile. The others keep the demand.
            ok.keepDamaged[static_cast<size_t>(t)] = false;
        }
        // The options of Untouched go, the unchanged file included: after a success the file must
        // hold one of the bases.
        ok.files[static_cast<size_t>(t)].clear();
        for (const Rec& b : bases) ok.files[static_cast<size_t>(t)].push_back(RecordState(b));
        ok.mouse = bases;
        ok.active = {t};
        // Words looked for in the command's standard output. If they are found, Check wants the
        // mouse to hold one of the claimed records exactly, even after a faulty transfer.
        ok.claim = verb == "apply" ? "applied" : "reset:";
        ok.claimed = bases;
        // A file that cannot be read, not this command's, is told but does not stop it.
        plan.outcomes.push_back(ok);
    } else if (verb == "info" || verb == "read") {
        // These commands attach the mouse and edit nothing. Their exit status can depend on the
        // active profile's file, which an attachment works with: a damaged one allows 0 or 3, a
        // folder 0, 1 or 3. Trouble in another profile's file leaves 0 as the one status allowed.
        Outcome o = Untouched(true);
        o.exits = {0};
        if (!s.plugged) o.exits = {1};
        const FileKind activeKind = file(s.active).kind;
        if (s.plugged && activeKind == FileKind::kRaw) o.exits = {0, 3};
        if (s.plugged && activeKind == FileKind::kFolder) o.exits = {0, 1, 3};
        plan.outcomes = {o};
    } else if (verb == "profile" && w.size() >= 3 && w[1] == "set") {
        const auto p = profileArg(2);
        if (!p) return std::nullopt;
        bool noApply = false;
        std::vector<std::string> settings;
        for (size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "--no-apply")
                noApply = true;
            else
                settings.push_back(w[i]);
        }
        // A sequence may contain an option that is switched off for this run; such a step is
        // skipped rather than judged.
        if (noApply && !features_.noApply) return std::nullopt;
        std::vector<Rec> bases;
        // Whether the command talks to the mouse at all. --no-apply does not change this: it stops
        // the edit from being written to the mouse, not the attachment and its effects on the
        // files.
        const bool attaches = features_.setWritesAtOnce && s.plugged;
        if (auto refused = needed(*p, attaches, bases)) {
            plan.outcomes = {*refused};
            return plan;
        }
        Outcome ok = Untouched(attaches);
        ok.exits = {0};
        ok.files[static_cast<size_t>(*p)].clear();
        // Each possible base is edited separately. If one of the results has no Left Click left on
        // the normal layer, the command is expected to refuse with exit 2 and to keep the files
        // and the mouse as an attachment may leave them.
        bool leftClick = true;
        std::vector<Rec> edited;
        for (const Rec& b : bases) {
            auto r = std::make_shared<ProfileRecord>(*b);
            for (const std::string& setting : settings)
                if (!ApplySetting(*r, setting)) return std::nullopt;
            // A stage that is the current one is never disabled (the mouse's status report
            // would enable it again): the generator does not ask for it.
            if (!r->performance.dpiStages[r->performance.dpiStage].enabled) return std::nullopt;
            UpdateRecordDerivedData(*r);
            leftClick = leftClick && HasLeftClick(*r);
            edited.push_back(r);
            ok.files[static_cast<size_t>(*p)].push_back(RecordState(r));
        }
        if (!leftClick) {
            Outcome refused = Untouched(attaches);
            refused.exits = {2};
            plan.outcomes = {refused};
            return plan;
        }
        // The mouse holds the active profile, so an edit of another one stays in its file and the
        // expected mouse is the old one.
        if (*p == s.active && attaches && !noApply) {
            ok.mouse = edited;
            ok.claim = "and applied";
            ok.claimed = edited;
            if (faulted) {
                // The mouse lost or a reply wrong on the way: the edit is in the file (pending)
                // and the mouse holds, block by block, what it held or the edit; only a command
                // that says "applied" must have written all of it.
                ok.exits = {0, 1};
                // The old content goes in front, because Check starts its mixed record from the
                // first candidate and then puts in the blocks that match.
                ok.mouse.insert(ok.mouse.begin(), s.mouse);
                ok.mouseMix = true;
            }
        }
        plan.outcomes = {ok};
    } else if (verb == "profile" && w.size() == 5 && (w[1] == "export" || w[1] == "factory") &&
               w[3] == "--out") {
        const auto p = profileArg(2);
        if (!p) return std::nullopt;
        // A factory export needs no file and has one possible content. An export of the profile
        // itself replaces this list by what its file holds, or by the factory values if the file
        // is missing.
        std::vector<Rec> bases = {Factory(*p)};
        if (w[1] == "export")
            if (auto refused = needed(*p, false, bases)) {
                plan.outcomes = {*refused};
                return plan;
            }
        Outcome ok = Untouched(false);
        ok.exits = {0};
        ok.exportsWritten = {{w[4], bases.back()}};
        if (bases.size() > 1) ok.exportsWritten.push_back({w[4], bases.front()});
        plan.outcomes = {ok};
    } else if (verb == "profile" && w.size() == 4 && w[1] == "import") {
        const auto p = profileArg(2);
        const auto source = s.exports.find(w[3]);
        if (!p || source == s.exports.end()) return std::nullopt;
        // Two refusals: a damaged source gives exit 3, and a folder where the profile file belongs
        // gives 1 or 3.
        if (!source->second || file(*p).kind == FileKind::kFolder) {
            Outcome refused = Untouched(false);
            refused.exits = source->second ? std::set<int>{1, 3} : std::set<int>{3};
            plan.outcomes = {refused};
            return plan;
        }
        Outcome ok = Untouched(false);
        ok.exits = {0};
        ok.files[static_cast<size_t>(*p)] = {RecordState(source->second)};
        // An import replaces the file on purpose, so its damaged predecessor need not be kept. The
        // mouse is expected unchanged even for the active profile, which is why Check then wants a
        // pending mark if the two differ.
        ok.keepDamaged[static_cast<size_t>(*p)] = false;
        plan.outcomes = {ok};
    } else if (verb == "profile" && w.size() == 3 && w[1] == "revert") {
        const auto p = profileArg(2);
        if (!features_.revert || !p || *p != s.active || !s.plugged ||
            file(*p).kind != FileKind::kRecord)
            return std::nullopt;
        auto r = std::make_shared<ProfileRecord>(*file(*p).record);
        r->performance = s.mouse->performance;
        // The codes come from the model's record of the mouse with their function numbers, and for
        // all entries. The name, paths, texts and host settings stay those of the file.
        for (int e = 0; e < kEntryCount; ++e) r->Entry(e).assignment = s.mouse->Entry(e).assignment;
        UpdateRecordDerivedData(*r);
        Outcome ok = Untouched(true);
        ok.exits = {0};
        ok.files[static_cast<size_t>(*p)] = {RecordState(r)};
        if (faulted) {
            // The edit is dropped first: cut short, the file is as it was or takes the mouse's
            // values.
            ok.exits = {0, 1};
            ok.files[static_cast<size_t>(*p)].push_back(file(*p));
            ok.mouseMix = true;
        }
        plan.outcomes = {ok};
    } else if (verb == "macro" && w.size() == 3 && w[1] == "import") {
        Outcome ok = Untouched(false);
        ok.exits = {0};
        // The macro is expected under the name of its file: m/M2.macro gives M2, the name SetUp
        // stored in it.
        ok.macroAdded = fs::path(w[2]).stem().string();
        plan.outcomes = {ok};
    } else if (verb == "macro" && w.size() == 3 && w[1] == "delete") {
        Outcome ok = Untouched(false);
        if (s.macros.count(w[2])) {
            ok.exits = {0};
            ok.macroDeleted = w[2];
        } else {
            ok.exits = {1, 2, 3};
        }
        plan.outcomes = {ok};
    } else {
        return std::nullopt;
    }

    if (faulted && (verb == "apply" || verb == "reset" || verb == "info" || verb == "read")) {
        // An interrupted transfer: whatever the exit status, each file is as before or as meant,
        // each block of the mouse too.
        Outcome merged = Untouched(true);
        // An empty set of exit statuses allows any, so the judgement rests on the files and the
        // mouse.
        merged.exits = {};
        merged.mouseMix = true;
        merged.claim = plan.outcomes.front().claim;
        merged.claimed = plan.outcomes.front().claimed;
        // Joins what was allowed for the undisturbed command to what Untouched allows. Records
        // that occur twice do no harm, as Check stops at the first match. The old mouse content
        // stays at the front, since Untouched put it there.
        for (const Outcome& o : plan.outcomes) {
            for (int p = 0; p < kProfileCount; ++p)
                for (const FileState& f : o.files[static_cast<size_t>(p)])
                    merged.files[static_cast<size_t>(p)].push_back(f);
            for (int a : o.active) merged.active.push_back(a);
            for (const Rec& m : o.mouse) merged.mouse.push_back(m);
        }
        plan.outcomes = {merged};
    }
    return plan;
}

std::optional<Runner::Planned> Runner::PlanOther(const std::vector<std::string>& w) {
    // Plans the steps that no kt57ctl command makes: the utility, the plug, a fault to come, and
    // changes made to the profile files by hand. As in PlanCli, a step that does not suit the
    // present state gives no plan.
    if (w.empty()) return std::nullopt;
    Planned plan;
    plan.line = "# " + Join(w);
    plan.verb = w[0] + (w[0] == "utility" && w.size() > 1 ? " " + w[1] : "");
    plan.target = w[0] == "utility"
                      ? state_.utilityShown
                      : (w.size() > 1 && ProfileOfFileName(w[1]) >= 0 ? ProfileOfFileName(w[1])
                                                                      : state_.active);
    const State& s = state_;
    const std::string& verb = w[0];
    // Stricter than Untouched(false): a missing or damaged file must stay just so, as nothing in
    // such a step should recover it.
    auto strict = [&] {
        Outcome o = Untouched(false);
        for (int p = 0; p < kProfileCount; ++p)
            o.files[static_cast<size_t>(p)] = {s.files[static_cast<size_t>(p)]};
        o.exits = {0};
        return o;
    };
    auto profileFile = [&](size_t at) -> int {
        return at < w.size() ? ProfileOfFileName(w[at]) : -1;
    };

    if (verb == "utility" && w.size() >= 2) {
        const std::string& what = w[1];
        if (what == "start") {
            if (s.utilityRunning) return std::nullopt;
            Outcome o = Untouched(true);
            o.exits = {0};
            plan.outcomes = {o};
            plan.run = [this](std::string&) {
                // The constructor goes through the whole start-up and attaches the mouse if there
                // is one. The shown profile is then read from the device instead of being
                // predicted.
                utility_ = std::make_unique<Utility>(box_, state_.plugged);
                state_.utilityRunning = true;
                state_.utilityShown = utility_->Mouse().shownProfile;
                return 0;
            };
            return plan;
        }
        if (!s.utilityRunning) return std::nullopt;
        if (what == "quit") {
            // Quitting must not write anything: the files, the mouse and the active profile are
            // expected as they are.
            plan.outcomes = {strict()};
            plan.run = [this](std::string&) {
                utility_.reset();
                state_.utilityRunning = false;
                return 0;
            };
            return plan;
        }
        if (what == "show" && w.size() == 3) {
            const auto p = Number(w[2]);
            if (!p || *p >= kProfileCount) return std::nullopt;
            // Showing a profile is a matter of the window. It becomes the active one, and reaches
            // the mouse, with a SAVE.
            plan.outcomes = {strict()};
            plan.run = [this, p = *p](std::string&) {
                utility_->Tick();
                utility_->Mouse().SelectProfile(p);
                utility_->Drain();
                state_.utilityShown = utility_->Mouse().shownProfile;
                return 0;
            };
            return plan;
        }
        // The rest works on the shown profile, which must be a valid file, with the mouse there.
        const int shown = s.utilityShown;
        const FileState& f = s.files[static_cast<size_t>(shown)];
        if (f.kind != FileKind::kRecord || !s.plugged) return std::nullopt;
        // Two ways a SAVE can end. With exit 0 the record is in the shown profile's file and on
        // the mouse, and that profile is active. With exit 1 the mouse and the active profile are
        // as before, and so are the valid files.
        auto written = [&](Rec r) {
            Outcome ok = Untouched(false);
            ok.exits = {0};
            ok.files[static_cast<size_t>(shown)] = {RecordState(r)};
            ok.mouse = {r};
            ok.active = {shown};
            Outcome failed = Untouched(false);
            failed.exits = {1};
            plan.outcomes = {ok, failed};
        };
        // SAVE is a step of the window's.
        auto save = [this] {
            // The action stores a copy of this lambda, which holds just the Runner's pointer, so
            // it stays usable after PlanOther has returned.
            return utility_->Step(
                [this] {
                    utility_->Mouse().ApplySelectedProfile(true);
                    utility_->Drain();
                    return utility_->Mouse().LastWriteSucceeded() ? 0 : 1;
                },
                /*mouseKnown=*/true);
        };
        if (what == "assign" && w.size() == 5 && w[4] == "SAVE") {
            const auto a = ParseAssignment(w[2], w[3]);
            if (!a) return std::nullopt;
            // FN on the fn layer is not an assignment the model covers; the generator avoids it
            // for kt57ctl in the same way.
            if (a->kind == "function" && a->value == "FN" && a->entry >= kButtonCount)
                return std::nullopt;
            // Read from the disk for the prediction. The running utility's library may be older,
            // since a kt57ctl step can have changed the file meanwhile.
            MacroLibrary library(box_.config);
            library.Load(false);
            const auto edited = Assign(*f.record, *a, &library);
            // An edit that cannot be made, or that would take the last Left Click away, is not
            // tried through the window, so the step is skipped.
            if (!edited || !HasLeftClick(*edited)) return std::nullopt;
            written(std::make_shared<ProfileRecord>(*edited));
            plan.run = [this, a = *a, save](std::string&) {
                // The window was idle before the user's edit: its watch took in what others
                // wrote.
                utility_->Tick();
                // The macro window reloads the library before it offers its macros.
                utility_->Library().Load(false);
                ProfileRecord* shownRecord = utility_->Storage().RecordAt(-1);
                // The assignment is made again on the utility's own record and just the touched
                // entry with its path and text is copied over. Whatever else the window holds goes
                // into the SAVE as it is, so a stale field would show up in Check.
                if (const auto made = Assign(*shownRecord, a, &utility_->Library())) {
                    // What the menu or the dialog changed of the record (entry, path or text).
                    shownRecord->Entry(a.entry) = made->Entry(a.entry);
                    shownRecord->launchPaths[a.entry] = made->launchPaths[a.entry];
                    shownRecord->entryTexts[a.entry] = made->entryTexts[a.entry];
                }
                return save();
            };
            return plan;
        }
        if (what == "reset-default") {
            written(Factory(shown));
            plan.run = [this](std::string&) {
                utility_->Tick();
                return utility_->Step(
                    [this] {
                        utility_->Mouse().ResetToFactory();
                        utility_->Drain();
                        return utility_->Mouse().LastWriteSucceeded() ? 0 : 1;
                    },
                    /*mouseKnown=*/true);
            };
            return plan;
        }
        if (what == "export" && w.size() == 3) {
            Outcome ok = strict();
            // An export writes one file outside the configuration folder. The shown profile is a
            // valid record at this point, so one content is possible.
            ok.exportsWritten = {{w[2], f.record}};
            plan.outcomes = {ok};
            plan.run = [this, path = w[2], shown](std::string&) {
                utility_->Tick();
                return utility_->Step(
                    [&] {
                        return utility_->Mouse().ProfileFile(false, shown,
                                                             box_.Resolve(path).string())
                                   ? 0
                                   : 1;
                    },
                    /*mouseKnown=*/false);
            };
            return plan;
        }
        if (what == "import" && w.size() == 4 && w[3] == "SAVE") {
            const auto source = s.exports.find(w[2]);
            if (source == s.exports.end() || !source->second) return std::nullopt;
            written(source->second);
            plan.run = [this, path = w[2], shown, save](std::string&) {
                utility_->Tick();
                const int imported = utility_->Step(
                    [&] {
                        return utility_->Mouse().ProfileFile(true, shown,
                                                             box_.Resolve(path).string())
                                   ? 0
                                   : 3;
                    },
                    /*mouseKnown=*/false);
                // Status 3 fits neither outcome of written, so a failed import of a valid file is
                // reported as a wrong exit status.
                if (imported != 0) return imported;
                utility_->Mouse().SelectProfile(shown);
                return save();
            };
            return plan;
        }
        return std::nullopt;
    }
    if (verb == "unplug" || verb == "plug") {
        const bool plug = verb == "plug";
        if (s.plugged == plug) return std::nullopt;
        // Without the running utility nobody notices the plug, so nothing may change. With it,
        // plugging in is an attachment and may update or recover files; the state still says
        // unplugged at this point, hence the explicit second argument.
        Outcome o = plug && s.utilityRunning ? Untouched(true, true) : strict();
        if (plug && s.utilityRunning) {
            // The utility attaches the mouse again: nothing changes with it.
            o.exits = {0};
        }
        plan.outcomes = {o};
        plan.run = [this, plug](std::string&) {
            // Set by the action, after the outcomes have been worked out from the old value.
            state_.plugged = plug;
            if (utility_) plug ? utility_->Plug() : utility_->Unplug();
            return 0;
        };
        // The mouse the model expects once it is plugged in again.
        return plan;
    }
    if (verb == "fault" && w.size() == 3) {
        const auto at = Number(w[2]);
        FaultKind kind = w[1] == "unplug-at"  ? FaultKind::kUnplug
                         : w[1] == "drop-at"  ? FaultKind::kDropReply
                         : w[1] == "wrong-at" ? FaultKind::kWrongReply
                                              : FaultKind::kNone;
        if (!at || kind == FaultKind::kNone || !s.plugged) return std::nullopt;
        plan.outcomes = {strict()};
        // Nothing happens yet: the fault is noted and goes to the emulator with the next kt57ctl
        // step, whose plan then allows for it.
        plan.run = [this, kind, at = *at](std::string&) {
            state_.fault = kind;
            state_.faultAt = at;
            return 0;
        };
        return plan;
    }
    // The user's hands on the configuration folder (not while the utility runs).
    const int p = profileFile(1);
    if (p < 0 || s.utilityRunning) return std::nullopt;
    const FileState& f = s.files[static_cast<size_t>(p)];
    const fs::path path = box_.config / DefaultFileName(p);
    Outcome o = strict();
    auto& after = o.files[static_cast<size_t>(p)];
    if (verb == "damage" && w.size() == 3) {
        if (f.kind != FileKind::kRecord) return std::nullopt;
        // The damaged content is made from the model's record, not from the file, and the same
        // bytes are expected and written. "truncate" leaves 1000 of them and "empty" none, while
        // "checksum" keeps the length and flips bits of the last byte.
        std::vector<uint8_t> bytes(f.record->Bytes(), f.record->Bytes() + ProfileRecord::kSize);
        if (w[2] == "checksum")
            bytes[ProfileRecord::kSize - 1] ^= 0x55;
        else if (w[2] == "truncate")
            bytes.resize(1000);
        else if (w[2] == "empty")
            bytes.clear();
        else
            return std::nullopt;
        FileState damaged;
        damaged.kind = FileKind::kRaw;
        damaged.raw = bytes;
        after = {damaged};
        plan.run = [path, bytes](std::string&) {
            WriteBytes(path, bytes);
            return 0;
        };
    } else if (verb == "unreadable") {
        if (f.kind == FileKind::kFolder) return std::nullopt;
        // A folder with the name of the profile file stands for a file that cannot be read.
        FileState folder;
        folder.kind = FileKind::kFolder;
        after = {folder};
        plan.run = [path](std::string&) {
            std::error_code ec;
            fs::remove(path, ec);
            // The folder gets another one inside it. A plain remove fails on a folder that is not
            // empty, so a program cannot simply clear it away and write its file.
            // create_directories also makes the configuration folder if there is none yet.
            fs::create_directories(path / "inside", ec);
            return 0;
        };
    } else if (verb == "delete") {
        if (f.kind != FileKind::kRecord && f.kind != FileKind::kRaw) return std::nullopt;
        after = {FileState{}};
        plan.run = [path](std::string&) {
            std::error_code ec;
            fs::remove(path, ec);
            return 0;
        };
    } else if (verb == "repair") {
        if (f.kind != FileKind::kFolder) return std::nullopt;
        // Repairing leaves the profile without a file, not with its former content. remove_all is
        // needed because the folder is not empty.
        after = {FileState{}};
        plan.run = [path](std::string&) {
            std::error_code ec;
            fs::remove_all(path, ec);
            return 0;
        };
    } else {
        return std::nullopt;
    }
    // The user changed the file by hand, so no program owes a copy of damaged bytes that went with
    // it.
    o.keepDamaged[static_cast<size_t>(p)] = false;
    plan.outcomes = {o};
    return plan;
}

bool Runner::Fail(const std::string& kind, const std::string& message) {
    // The signature is the verb and the kind, such as "profile set | file buttons"; Shrink
    // compares it, so details like numbers belong in the message. Returning false lets a check end
    // with "return Fail(...)".
    failure_ = Failure{verb_ + " | " + kind, stepIndex_, message};
    return false;
}

bool Runner::Check(const Planned& plan, int status, const std::string& output) {
    // The checks stop at the first failure, so their order decides which signature a step gets:
    // exit status, Left Click on the mouse, profile files, settings, mouse, claim, pending mark,
    // export, macros. The model's picture of the files and the mouse is replaced at the very end.
    const Outcome* chosen = nullptr;
    for (const Outcome& o : plan.outcomes)
        if (o.exits.empty() || o.exits.count(status)) {
            chosen = &o;
            break;
        }
    std::string stderrText = output.empty() ? "" : " (stderr: " + output.substr(0, 300) + ")";
    while (!stderrText.empty() && (stderrText.back() == '\n')) stderrText.pop_back();
    if (!chosen) {
        std::string expected;
        for (const Outcome& o : plan.outcomes)
            for (int e : o.exits) expected += (expected.empty() ? "" : " or ") + std::to_string(e);
        return Fail("exit",
                    "exit " + std::to_string(status) + " (model: " + expected + ")" + stderrText);
    }
    const Outcome& o = *chosen;
    const std::string failedStep =
        status != 0 ? "the step failed (exit " + std::to_string(status) + ") and " : "";

    // What no step may ever leave: a mouse without Left Click on its normal layer.
    {
        // Looked at before the files, so that this failure is reported under its own name and not
        // as some difference of fields.
        const ProfileRecord held = RecordOfMemory(ReadMouseMemory(box_));
        if (!HasLeftClick(held))
            return Fail("mouse without Left Click",
                        "the mouse holds a profile without Left Click on the normal layer: "
                        "button.1 is " +
                            CodeText(held.Entry(0).assignment) + stderrText);
    }

    // Profile files, field by field.
    std::array<FileState, kProfileCount> actual;
    for (int p = 0; p < kProfileCount; ++p) {
        const size_t i = static_cast<size_t>(p);
        actual[i] = ReadFileState(box_.config / DefaultFileName(p));
        const FileState& now = actual[i];
        if (now.kind == FileKind::kRecord && !HasLeftClick(*now.record))
            return Fail(p == target_ ? "file without Left Click" : "other file without Left Click",
                        DefaultFileName(p) +
                            " holds a profile without Left Click on the "
                            "normal layer");
        const FileState* match = nullptr;
        std::vector<std::string> diff;
        for (const FileState& option : o.files[i]) {
            // An option of another kind cannot match. Raw files must be equal byte for byte,
            // records field by field, while for a missing file or a folder the kind is enough.
            if (option.kind != now.kind) continue;
            if (now.kind == FileKind::kRaw && option.raw != now.raw) continue;
            if (now.kind == FileKind::kRecord) {
                auto d = DiffRecords(*option.record, *now.record, false);
                if (!d.empty()) {
                    // The differences from the first record option are the ones reported; those
                    // from later options are dropped.
                    if (diff.empty()) diff = d;
                    continue;
                }
            }
            match = &option;
            break;
        }
        if (!match) {
            if (!diff.empty())
                return Fail((p == target_ ? "file " : "other file ") + FieldClass(diff[0]),
                            diff[0] + " in " + DefaultFileName(p) + ": " + failedStep +
                                "changed what it should not (" + std::to_string(diff.size()) +
                                " fields differ)" + stderrText);
            return Fail(p == target_ ? "file kind" : "other file kind",
                        DefaultFileName(p) + " is " + KindName(now.kind) +
                            " (model: " + KindName(o.files[i].front().kind) + ")" + stderrText);
        }
        const FileState& before = state_.files[i];
        if (o.keepDamaged[i] && before.kind == FileKind::kRaw &&
            !(now.kind == FileKind::kRaw && now.raw == before.raw)) {
            // The copy may have any name: each other regular file in the configuration folder is
            // compared with the old bytes.
            bool kept = false;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(box_.config, ec)) {
                if (entry.path().filename() == DefaultFileName(p) || !entry.is_regular_file())
                    continue;
                if (ReadBytes(entry.path()) == before.raw) kept = true;
            }
            if (!kept)
                return Fail("damaged original lost",
                            DefaultFileName(p) +
                                ": the damaged file was replaced and its bytes "
                                "are kept nowhere" +
                                stderrText);
        }
    }

    // The settings file.
    auto storage = std::make_unique<MouseStorage>();
    // Reads the settings through a storage of its own, so the check sees what is on the disk and
    // does not touch the running utility's records.
    ProfileFiles files(*storage, box_.config);
    const int active = files.ReadActiveProfile();
    if (std::find(o.active.begin(), o.active.end(), active) == o.active.end())
        return Fail("active", "active profile " + std::to_string(active) + " (model: " +
                                  std::to_string(o.active.front()) + ")" + stderrText);

    // The mouse.
    const MouseMemory memory = ReadMouseMemory(box_);
    // Holds after an interrupted write too: a block may be the old or the new one, but it must be
    // complete.
    if (!memory.performance.ChecksumMatches())
        return Fail("mouse checksum", "the mouse's performance block has a wrong checksum");
    for (int k = 0; k < kButtonCount; ++k)
        if (!memory.blocks[static_cast<size_t>(k)].ChecksumMatches())
            return Fail("mouse checksum",
                        "the mouse's button block " + std::to_string(k) + " has a wrong checksum");
    const ProfileRecord held = RecordOfMemory(memory);
    if (!HasLeftClick(held))
        return Fail("mouse without Left Click",
                    "the mouse holds a profile without Left Click on the normal layer: button.1 "
                    "is " +
                        CodeText(held.Entry(0).assignment) + stderrText);
    Rec mouseNow;
    // Without an interruption the whole mouse must match one candidate. The candidate is kept as
    // the model's mouse, not the record read back, because it has the function numbers the mouse
    // does not store.
    if (!o.mouseMix) {
        std::vector<std::string> diff;
        for (const Rec& candidate : o.mouse) {
            auto d = DiffRecords(*candidate, held, true);
            if (d.empty()) {
                mouseNow = candidate;
                break;
            }
            if (diff.empty()) diff = d;
        }
        if (!mouseNow)
            return Fail("mouse " + FieldClass(diff[0]),
                        diff[0] + " on the mouse: " + failedStep +
                            "the mouse does not hold the model's profile (" +
                            std::to_string(diff.size()) + " fields differ)" + stderrText);
    } else {
        // Each block as before or as meant.
        auto mixed = std::make_shared<ProfileRecord>(*o.mouse.front());
        const MouseMemory want0 = MemoryOf(*o.mouse.front());
        bool perfOk = false;
        for (const Rec& candidate : o.mouse) {
            const MouseMemory want = MemoryOf(*candidate);
            if (std::memcmp(&want.performance, &memory.performance, sizeof(PerformanceBlock)) ==
                0) {
                mixed->performance = candidate->performance;
                perfOk = true;
                break;
            }
        }
        (void)want0;
        if (!perfOk)
            return Fail("mouse block",
                        "the mouse's performance block is neither "
                        "what it held nor what was meant");
        for (int k = 0; k < kButtonCount; ++k) {
            bool blockOk = false;
            for (const Rec& candidate : o.mouse) {
                const MouseMemory want = MemoryOf(*candidate);
                if (want.blocks[static_cast<size_t>(k)] == memory.blocks[static_cast<size_t>(k)]) {
                    mixed->Entry(k) = candidate->Entry(k);
                    mixed->Entry(k + kButtonCount) = candidate->Entry(k + kButtonCount);
                    blockOk = true;
                    break;
                }
            }
            if (!blockOk)
                return Fail("mouse block", "the mouse's button block " + std::to_string(k) +
                                               " is neither what it held nor what was meant");
        }
        // The mixed record has parts of several candidates, so its derived data fit none of them
        // until they are worked out again.
        UpdateRecordDerivedData(*mixed);
        mouseNow = mixed;
    }
    // A command that says it wrote the mouse did.
    if (!o.claim.empty() && stdout_.find(o.claim) != std::string::npos) {
        // Stricter than the mix above: once the claim is in the output, one of the claimed records
        // must be on the mouse completely. That record then becomes the model's mouse.
        std::vector<std::string> diff;
        bool held = false;
        for (const Rec& candidate : o.claimed) {
            auto d = DiffRecords(*candidate, RecordOfMemory(memory), true);
            if (d.empty()) {
                held = true;
                mouseNow = candidate;
                break;
            }
            if (diff.empty()) diff = d;
        }
        if (!held)
            return Fail(
                "claimed " + FieldClass(diff[0]),
                diff[0] + " on the mouse, though the step said \"" + o.claim + "\"" + stderrText);
    }

    // An edit the mouse does not have is marked pending, so no attachment takes it back: after
    // a step that changed the active profile's file or the mouse.
    std::array<bool, kProfileCount> pending{};
    // Read for all profiles, as Untouched needs the marks at the next attachment. The test below
    // is about the active profile, the one an attachment overwrites from the mouse.
    for (int p = 0; p < kProfileCount; ++p)
        pending[static_cast<size_t>(p)] = files.HasPendingEdit(p);
    {
        const size_t a = static_cast<size_t>(active);
        const FileState& now = actual[a];
        const FileState& before = state_.files[a];
        // An edit changes a profile; a file made again (missing or damaged before) holds no edit.
        const bool fileChanged =
            before.kind == FileKind::kRecord &&
            (now.kind != before.kind || (now.kind == FileKind::kRecord &&
                                         !DiffRecords(*before.record, *now.record, false).empty()));
        // Compared as the mouse sees it, so a difference in function numbers alone is no change.
        const bool mouseChanged = !DiffRecords(*state_.mouse, *mouseNow, true).empty();
        const bool edits = verb_ == "profile set" || verb_ == "profile import" ||
                           verb_ == "apply" || verb_ == "reset" || verb_.rfind("utility ", 0) == 0;
        // A refused step (exit 2 or 3) edits nothing: what it may do is recover a damaged file.
        const bool refused = status == 2 || status == 3;
        if (edits && !refused && (fileChanged || mouseChanged || active != state_.active) &&
            now.kind == FileKind::kRecord && !pending[a]) {
            // The mark is demanded just if the file and the mouse differ in something the mouse
            // holds. Take a profile set on the active profile while the mouse is unplugged: the
            // file has the edit, the mouse has the old values, and the mark must be there. A new
            // name alone needs none.
            const auto diff = DiffRecords(*now.record, *mouseNow, true);
            if (!diff.empty())
                return Fail("edit not pending", DefaultFileName(active) +
                                                    " holds what the mouse does not (" + diff[0] +
                                                    "), and no pending edit is marked: the next "
                                                    "attachment would undo it" +
                                                    stderrText);
        }
    }

    // Exported files: the file holds one of the records the model allows.
    if (status == 0 && !o.exportsWritten.empty()) {
        const std::string& name = o.exportsWritten.front().first;
        const FileState now = ReadFileState(box_.Resolve(name));
        if (now.kind != FileKind::kRecord)
            return Fail("export kind", name + " is " + KindName(now.kind) + " after the export");
        std::vector<std::string> diff;
        for (const auto& [n, record] : o.exportsWritten) {
            auto d = DiffRecords(*record, *now.record, false);
            if (d.empty()) {
                diff.clear();
                break;
            }
            if (diff.empty()) diff = d;
        }
        if (!diff.empty()) return Fail("export " + FieldClass(diff[0]), diff[0] + " in " + name);
        // The record as read from the file is remembered, so a later import is judged by what the
        // export really contains.
        state_.exports[name] = now.record;
    }

    // The macro library.
    MacroLibrary library(box_.config);
    std::error_code ec;
    // A missing library is no failure by itself, as none exists before the first import. It
    // becomes one below if a macro is expected in it.
    const bool libraryExists = fs::exists(library.FilePath(), ec);
    const bool libraryValid = libraryExists && library.Load(false);
    if (libraryExists && !libraryValid)
        return Fail("macro.orb damaged", "macro.orb does not decode");
    // The macros known so far, with the one just imported and without the one just deleted. Each
    // name in this set must be found; further macros in the library are not objected to.
    std::set<std::string> macros = state_.macros;
    if (status == 0 && !o.macroAdded.empty()) macros.insert(o.macroAdded);
    if (status == 0 && !o.macroDeleted.empty()) {
        macros.erase(o.macroDeleted);
        if (libraryValid && library.FindMacroByName(Utf8ToUtf16(o.macroDeleted)) >= 0)
            return Fail("macro not deleted", "macro " + o.macroDeleted + " is still in macro.orb");
    }
    for (const std::string& name : macros)
        if (!libraryValid || library.FindMacroByName(Utf8ToUtf16(name)) < 0)
            return Fail("macro lost", "macro " + name + " is no longer in macro.orb" + stderrText);

    // All held: the model takes what is there.
    state_.files = actual;
    // Where several results were allowed, the one found is now the state, so the next plan starts
    // from facts and the options do not pile up.
    state_.pending = pending;
    state_.active = active;
    state_.mouse = mouseNow;
    state_.macros = macros;
    return true;
}

bool Runner::Step(const StepText& text, StepText& executed, bool& skipped) {
    skipped = false;
    // The plan is made from the state before the step, since running it may change the state. A
    // step without a plan is skipped and counts as passed.
    auto plan = Plan(Tokenise(text));
    if (!plan || plan->outcomes.empty() || !plan->run) {
        skipped = true;
        return true;
    }
    // The line in its normal form, with the options that fit the present plug state. Shrink runs
    // these lines again in place of the original ones.
    executed = plan->line;
    verb_ = plan->verb;
    target_ = plan->target;
    const bool cli = Tokenise(text)[0] == "kt57ctl";
    std::string output;
    // Steps other than kt57ctl do not set this text, so that of an earlier command must not
    // linger.
    stdout_.clear();
    const int status = plan->run(output);
    // A fault serves one kt57ctl step. The plan was made while it was still set, so Check goes on
    // with the wider outcomes.
    if (cli) state_.fault = FaultKind::kNone;
    const bool ok = Check(*plan, status, output);
    ++stepIndex_;
    return ok;
}

// ---- the generator ----------------------------------------------------------------------------

class Generator {
  public:
    // The same seed and features give the same sequence of steps. The generator does not know the
    // state of the world: it may ask for a plug when the mouse is there, and leaves it to the
    // Runner to skip that.
    Generator(uint64_t seed, const Features& features) : random_(seed), features_(features) {}

    StepText Next() {
        // The position is the case number below, so a new case needs a weight in the same place.
        // The weights add up to 110, or 108 without revert; case 4, profile set, has 18 of them.
        const int weights[] = {10, 8, 4,  5, 18,
                               5,  5, 2,  3, 2,
                               3,  2, 12, 2, 3,
                               2,  2, 3,  4, 3,
                               2,  2, 2,  4, features_.revert ? 2 : 0};
        int total = 0;
        for (int w : weights) total += w;
        // Walks along the weights: a pick of 20 loses 10 and then 8, and the remaining 2 is below
        // the 4 of case 2, a reset. A weight of 0 is passed over, which is how revert is switched
        // off.
        int pick = Below(total);
        int kind = 0;
        while (pick >= weights[kind]) pick -= weights[kind++];
        switch (kind) {
            case 0:
                return "kt57ctl apply" + std::string(Below(4) == 0 ? " --force" : "");
            case 1:
                return "kt57ctl apply --profile " + std::to_string(Below(5)) +
                       (Below(4) == 0 ? " --force" : "");
            case 2:
                return Below(2) ? "kt57ctl reset"
                                : "kt57ctl reset --profile " + std::to_string(Below(5));
            case 3:
                return Below(2) ? "kt57ctl info" : "kt57ctl read";
            case 4:
                return Set();
            case 5: {
                // Few names, so that exports overwrite each other and imports often find one. The
                // name is noted here even if the export is then skipped or refused; an import of a
                // file the model does not know is skipped as well.
                const std::string name = "x/e" + std::to_string(Below(3)) + ".KT57Mx";
                exports_.insert(name);
                return "kt57ctl profile export " + std::to_string(Below(5)) + " --out " + name;
            }
            case 6:
                return "kt57ctl profile import " + std::to_string(Below(5)) + " " + AnExport();
            case 7: {
                const int p = Below(5);
                const std::string name = "x/f" + std::to_string(p) + ".KT57Mx";
                exports_.insert(name);
                return "kt57ctl profile factory " + std::to_string(p) + " --out " + name;
            }
            case 8:
                return "kt57ctl macro import m/M" + std::to_string(1 + Below(3)) + ".macro";
            case 9:
                return "kt57ctl macro delete M" + std::to_string(1 + Below(3));
            case 10:
                return "# utility start";
            case 11:
                return "# utility quit";
            case 12:
                return "# utility assign " + Button() + " " + Quote(AssignmentWord()) + " SAVE";
            case 13:
                return "# utility reset-default";
            case 14:
                return "# utility show " + std::to_string(Below(5));
            case 15: {
                const std::string name = "x/u" + std::to_string(Below(2)) + ".KT57Mx";
                exports_.insert(name);
                return "# utility export " + name;
            }
            case 16:
                return "# utility import " + AnExport() + " SAVE";
            case 17:
                return "# unplug";
            case 18:
                return "# plug";
            case 19: {
                const char* how[] = {"checksum", "truncate", "empty"};
                return "# damage " + DefaultFileName(Below(5)) + " " + how[Below(3)];
            }
            case 20:
                return "# unreadable " + DefaultFileName(Below(5));
            case 21:
                return "# delete " + DefaultFileName(Below(5));
            case 22:
                return "# repair " + DefaultFileName(Below(5));
            case 23: {
                const char* how[] = {"unplug-at", "drop-at", "wrong-at"};
                return "# fault " + std::string(how[Below(3)]) + " " +
                       std::to_string(1 + Below(60));
            }
            default:
                return "kt57ctl profile revert " + std::to_string(Below(5));
        }
    }

  private:
    // n must be positive. The plain remainder keeps the draw independent of the standard library,
    // whose distributions may turn the same random numbers into different values.
    int Below(int n) { return static_cast<int>(random_() % static_cast<uint64_t>(n)); }

    std::string AnExport() {
        // Gives the damaged file once in eight draws, and whenever nothing has been exported yet,
        // so refused imports are tried too.
        if (exports_.empty() || Below(8) == 0) return "x/bad.KT57Mx";
        auto it = exports_.begin();
        std::advance(it, Below(static_cast<int>(exports_.size())));
        return *it;
    }

    std::string Button() {
        return "button." + std::to_string(1 + Below(8)) + (Below(3) == 0 ? ".fn" : "");
    }

    std::string Colour() {
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", Below(256), Below(256), Below(256));
        return text;
    }

    std::string Function() {
        return kFunctions[Below(static_cast<int>(std::size(kFunctions)))].name;
    }

    std::string AssignmentWord() {
        switch (Below(8)) {
            case 0:
                return "launch=/usr/bin/xclock";
            case 1:
                return "launch=/opt/game" + std::to_string(Below(9)) + "/run";
            case 2:
                return "text=" +
                       std::string(Below(2) ? "gg" : "hello " + std::to_string(Below(99)));
            case 3:
                return "macro=M" + std::to_string(1 + Below(3));
            case 4: {
                char key[8];
                // One of 26 key codes, 0004 to 001d, in the hex form Assign reads.
                std::snprintf(key, sizeof key, "%04x", 0x0004 + Below(26));
                return std::string("shortcut=") + key;
            }
            case 5: {
                const char* b[] = {"left", "right", "middle"};
                return std::string("fire-button=") + b[Below(3)];
            }
            case 6: {
                char key[8];
                std::snprintf(key, sizeof key, "%04x", 0x0004 + Below(26));
                return std::string("fire-key=") + key;
            }
            default:
                return "function=" + Function();
        }
    }

    std::string Setting() {
        // Drawn for each setting, used or not. Moving it into the cases that need it would change
        // what a seed generates.
        const std::string stage = std::to_string(1 + Below(10));
        // Sixteen values for fourteen cases: 14 and 15 both fall to the default, so a button
        // assignment is twice as likely as each other setting.
        switch (Below(16)) {
            case 0:
                return "name=P" + std::to_string(Below(1000));
            case 1: {
                const char* rates[] = {"1000", "500", "250", "125"};
                return std::string("report-rate=") + rates[Below(4)];
            }
            case 2:
                return "dpi-stage=" + stage;
            case 3:
                return "dpi." + stage + "=" + std::to_string(100 * (1 + Below(50)));
            case 4:
                return "dpi." + stage + ".colour=" + Colour();
            case 5:
                return "dpi." + stage + ".enabled=" + std::to_string(Below(2));
            case 6:
                return "light.on=" + std::to_string(Below(2));
            case 7:
                return std::string("light.effect=") + kEffects[Below(6)];
            case 8:
                return "light.colour=" + Colour();
            case 9:
                return "light.speed=" + std::to_string(Below(4));
            case 10:
                return "light.brightness=" + std::to_string(Below(3));
            case 11:
                return "cursor-speed=" + std::to_string(1 + Below(20));
            case 12:
                return "double-click=" + std::to_string(200 + 10 * Below(71));
            case 13:
                return "program=/usr/bin/game" + std::to_string(Below(9));
            default: {
                std::string function = Function();
                // FN is kept off the fn layer, as PlanOther does for the utility's assignments.
                const bool fn = Below(3) == 0 && function != "FN";
                return "button." + std::to_string(1 + Below(8)) + (fn ? ".fn" : "") + "=" +
                       function;
            }
        }
    }

    StepText Set() {
        // One to three settings in one command, which may name the same key twice; ApplySetting
        // takes them in order, so the later one wins. Quote is needed for colours, which start
        // with #, and for names with spaces.
        std::string line = "kt57ctl profile set " + std::to_string(Below(5));
        if (features_.noApply && Below(3) == 0) line += " --no-apply";
        const int count = 1 + Below(3);
        for (int i = 0; i < count; ++i) line += " " + Quote(Setting());
        return line;
    }

    std::mt19937_64 random_;
    Features features_;
    std::set<std::string> exports_;
};

}  // namespace

Features Features::FromEnvironment() {
    // With the variable unset every feature is on; a word in it switches one off. The words are
    // searched for as parts of the text, so any separator between them will do.
    Features features;
    const char* text = std::getenv("KT57_MODEL_FEATURES");
    const std::string list = text ? text : "";
    auto has = [&](const char* word) { return list.find(word) != std::string::npos; };
    features.noApply = !has("no-no-apply");
    features.revert = !has("no-revert");
    features.setWritesAtOnce = !has("no-write-at-once");
    return features;
}

RunResult RunSequence(const std::vector<StepText>& steps, const Features& features) {
    // Each call has its own Runner with a fresh folder, mouse and state, so sequences do not
    // influence each other and can be run again at will. The run ends at the first failure, as the
    // model no longer matches the world after it.
    RunResult result;
    Runner runner(features);
    std::string problem;
    if (!runner.SetUp(problem)) {
        result.failure = Failure{"setup", 0, problem};
        return result;
    }
    for (const StepText& text : steps) {
        StepText executed;
        bool skipped = false;
        const bool ok = runner.Step(text, executed, skipped);
        if (!skipped) result.executed.push_back(executed);
        if (skipped) ++result.skipped;
        if (!ok) {
            result.failure = runner.FailureFound();
            // The position in the executed list, where the failing step is the last one. The list
            // cannot be empty here, since a skipped step does not fail.
            result.failure->step = result.executed.size() - 1;
            break;
        }
    }
    return result;
}

std::vector<StepText> GenerateSequence(uint64_t seed, int length, const Features& features) {
    Generator generator(seed, features);
    std::vector<StepText> steps;
    for (int i = 0; i < length; ++i) steps.push_back(generator.Next());
    return steps;
}

std::vector<StepText> Shrink(const std::vector<StepText>& steps, const std::string& signature,
                             const Features& features) {
    // Another failure does not count: without the comparison of signatures the sequence could
    // shrink to a different problem than the one it started with.
    auto fails = [&](const std::vector<StepText>& candidate) {
        const RunResult r = RunSequence(candidate, features);
        return r.failure && r.failure->signature == signature;
    };
    // Only what ran, up to the failing step.
    RunResult first = RunSequence(steps, features);
    std::vector<StepText> current = first.executed;
    // If the steps that ran do not fail in the same way when run again, there is nothing reliable
    // to shrink, and the caller gets the original sequence back.
    if (!fails(current)) return steps;
    // Leaves out runs of steps, large ones first. Of eight steps it tries to do without 0 to 3,
    // then without 4 to 7; if neither works it goes on with pairs and then with single steps. Each
    // attempt is a complete run from the start.
    size_t chunk = std::max<size_t>(1, current.size() / 2);
    while (true) {
        bool removed = false;
        for (size_t start = 0; start < current.size();) {
            std::vector<StepText> candidate;
            for (size_t i = 0; i < current.size(); ++i)
                if (i < start || i >= start + chunk) candidate.push_back(current[i]);
            if (!candidate.empty() && fails(candidate)) {
                // Keep only what ran of the smaller sequence.
                current = RunSequence(candidate, features).executed;
                // start stays where it is, because the steps behind the removed ones have moved up
                // to this place.
                removed = true;
            } else {
                start += chunk;
            }
        }
        // Ends after a pass with single steps that removed nothing, so no one step can be left out
        // of the result without losing the failure. After a successful pass the same size is tried
        // again, since one removal can make another possible.
        if (chunk == 1 && !removed) break;
        if (!removed) chunk = std::max<size_t>(1, chunk / 2);
    }
    return current;
}

std::string Transcript(const std::vector<StepText>& steps) {
    // The first two lines tell a reader how the run was prepared. Plan finds no step in them, so a
    // transcript fed back line by line skips them and runs the rest.
    std::string text =
        "kt57ctl emulator init s.json\n"
        "# (m/M1.macro … m/M3.macro: macro exchange files of four key events each; x/bad.KT57Mx: "
        "1000 bytes of junk)\n";
    for (const StepText& step : steps) text += step + "\n";
    return text;
}

}  // namespace kt57::model
