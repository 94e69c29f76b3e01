/*
 * Runs the macro subcommands of the command line against the macro library file in the
 * configuration folder. RunMacroCommand checks the shape of the words first, then OpenLibrary
 * resolves the folder, takes its lock and loads the library, and one handler does the work and
 * returns the exit status. Import and Delete change the library in memory and then save it, so the
 * lock has to cover everything from the load to the save. CliMacroSupport bundles the library with
 * key names and assignments, and its ChooseMacro lets the profile commands put a library macro on
 * a button.
 */
#include "cli/MacroCommands.h"

#include <iomanip>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/TextColumns.h"
#include "macro/MacroEditor.h"
#include "macro/MacroExchangeFile.h"
#include "support/ConfigFolder.h"
#include "support/LanguageTable.h"
#include "support/Utf8Path.h"

namespace kt57::cli {

namespace fs = std::filesystem;

// The assignments keep working on the library and key names handed over here, so those members are
// declared before it in the class and are constructed first. The callback turns a text index into
// English.
CliMacroSupport::CliMacroSupport(const fs::path& configFolder)
    : library_(configFolder), assignments_(library_, keys_, [](int index) -> std::u16string {
          // Built on the first lookup and kept for the life of the process, so later lookups don't
          // build the table again.
          static const LanguageTable table = EnglishLanguageTable();
          if (index < 0) return u"[???]";
          if (index >= LanguageTable::size())
              return u"[" + Utf8ToUtf16(std::to_string(index)) + u"]";
          return std::u16string(table.entries[static_cast<size_t>(index)]);
      }) {}

// Works through the library's current macro: the working record is loaded into it, the editor
// changes it, and the committed result is copied back. The caller's record is assigned only after
// Commit succeeds, so both failure returns leave it as it was. The library's current macro is
// overwritten on the way, so a caller must not expect it to survive.
bool CliMacroSupport::ChooseMacro(std::u16string_view name, AssignmentEntry& working) {
    MacroLibrary& library = library_;
    const int index = library.FindMacroByName(name);
    const MacroRecord* slot = library.Slot(index);
    if (slot == nullptr) return false;
    // A copy, because the repeat mode is read after the editor has started to work on the same
    // library.
    const MacroRecord chosen = *slot;
    MacroEditor editor(library, keys_);
    library.CurrentMacro() = MacroRecord::FromEntry(working);
    // The editor has to take up the current macro before another one is selected in it, so this
    // order matters: current record, reselect, select, repeat mode, commit.
    editor.ReselectByName(false);
    editor.SelectMacro(index);
    // Until-press is tested first and wins if both mode fields are 1; when neither is 1 the macro
    // repeats until release.
    editor.SetRepeatMode(chosen.repeatUntilPressMode == 1 ? MacroEditor::RepeatMode::kUntilPress
                         : chosen.repeatTimesMode == 1    ? MacroEditor::RepeatMode::kTimes
                                                          : MacroEditor::RepeatMode::kUntilRelease);
    if (!editor.Commit()) return false;
    working = library.CurrentMacro().ToEntry();
    return true;
}

namespace {

// The JSON text of a document. Paths and names from the command line may hold bytes that are no
// UTF-8; they come out as U+FFFD instead of making the JSON library throw (after the command's
// work is done).
std::string JsonText(const nlohmann::json& doc) {
    // Two-space indent, with non-ASCII text left as it is. The replace handler is what keeps dump
    // from throwing on invalid UTF-8.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Ends the message with exactly one period: "unknown command" text gets one added, while a message
// that already ends in a period gets just the newline.
int Usage(const CliContext& ctx, const std::string& message) {
    // One sentence.
    ctx.err << "kt57ctl macro: " << ValidUtf8(message)
            << (!message.empty() && message.back() == '.' ? "\n" : ".\n");
    return kExitUsage;
}

std::string Quoted(const std::u16string& name) {
    return "\"" + Utf16ToUtf8(name) + "\"";
}

// The library of the configuration folder, read without rewriting anything. A missing file is an
// empty library; a damaged one ends the command.
std::unique_ptr<CliMacroSupport> OpenLibrary(const CliContext& ctx, const std::string& verb,
                                             std::shared_ptr<void>& hold, int& status) {
    // Returns null on failure, with the reason already printed and status set; on success status
    // is left alone. The lock goes to the caller through hold, because it must outlive this
    // function and last until the command has saved.
    std::string error;
    auto folder = ResolveConfigFolder(
        PathFromUtf8(ctx.options.configDir),
        FolderEnvironment::FromProcess(PathFromUtf8(ctx.executableDir)), &error);
    if (!folder) {
        ctx.err << "kt57ctl macro: the configuration folder cannot be used: " << error << ".\n";
        status = kExitDeviceFailed;
        return nullptr;
    }
    // From here to the end of the command: one read-modify-write of macro.orb.
    if (!HoldConfigFolder(ctx, *folder, "macro " + verb, hold)) {
        status = kExitDeviceFailed;
        return nullptr;
    }
    auto support = std::make_unique<CliMacroSupport>(*folder);
    MacroLibrary& library = support->Library();
    library.Load(/*rewriteDamaged=*/false);
    // Both states stop even list and show, so a library that could not be read is not mistaken for
    // an empty one.
    if (library.LoadState() == MacroLibraryFileState::kDamaged ||
        library.LoadState() == MacroLibraryFileState::kUnreadable) {
        ctx.err << "kt57ctl macro: " << library.LoadProblem() << " It was left unchanged.\n";
        status = kExitBadInput;
        return nullptr;
    }
    return support;
}

// Returns a negative index after printing the message, so callers just return their exit status.
int FindByName(const CliContext& ctx, const MacroLibrary& library, const std::string& name) {
    const int index = library.FindMacroByName(Utf8ToUtf16(name));
    if (index < 0) {
        ctx.err << "kt57ctl macro: there is no macro named \"" << ValidUtf8(name) << "\" in "
                << Utf8FromPath(library.FilePath()) << " (\"kt57ctl macro list\" lists them).\n";
    }
    return index;
}

// The until-press bit takes precedence over the count. Without it, a count of 0 means until
// release and a count of 3 means "times", which the text output turns into "3 times".
const char* RepeatModeName(const MacroRecord& m) {
    if (m.assignment.type & kTypeRepeatUntilPress) return "until-press";
    return m.assignment.repeatCount == 0 ? "until-release" : "times";
}

const char* KindName(uint32_t kind) {
    switch (kind) {
        case kStepKeyDown:
            return "key-down";
        case kStepKeyUp:
            return "key-up";
        case kStepDelay:
            return "delay";
        case kStepMouseDown:
            return "mouse-down";
        case kStepMouseUp:
            return "mouse-up";
        // Step kinds without a case here still get a JSON value instead of failing the whole
        // listing.
        default:
            return "unknown";
    }
}

// A step as the step list shows it, with the action spelled out for presses and releases.
std::string StepText(const MacroStep& step) {
    std::string text = Utf16ToUtf8(step.text);
    switch (step.Kind()) {
        case kStepKeyDown:
        case kStepMouseDown:
            return text + " down";
        case kStepKeyUp:
        case kStepMouseUp:
            return text + " up";
        // Delays and other kinds have no down or up, so their text stands alone.
        default:
            return text;
    }
}

std::string Hex4(uint16_t word) {
    std::ostringstream s;
    // setw applies to the next output only, so it comes right before the word and the "0x" prefix
    // is not padded. The word 0x1F comes out as "0x001F".
    s << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << word;
    return s.str();
}

int List(const CliContext& ctx, CliMacroSupport& support, bool namesOnly) {
    const MacroLibrary& library = support.Library();
    // One name per line, for completion.
    if (namesOnly && !ctx.options.json) {
        for (int i = 0; i < library.Count(); ++i)
            ctx.out << ValidUtf8(Utf16ToUtf8(library.NameAt(i))) << '\n';
        return kExitOk;
    }
    if (ctx.options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < library.Count(); ++i) {
            // Slot can return null, but not for an index below Count, so the result is used
            // directly here.
            const MacroRecord& m = *library.Slot(i);
            list.push_back({{"index", i},
                            {"name", Utf16ToUtf8(m.Name())},
                            {"events", m.assignment.eventCount},
                            {"repeatMode", RepeatModeName(m)},
                            {"repeatCount", m.assignment.repeatCount}});
        }
        ctx.out << JsonText({{"file", Utf8FromPath(library.FilePath())}, {"macros", list}}) << '\n';
        return kExitOk;
    }
    if (library.Count() == 0) {
        ctx.out << "No macros in " << Utf8FromPath(library.FilePath()) << "\n";
        return kExitOk;
    }
    // The first row is the heading, so the column widths take it into account too.
    std::vector<std::vector<std::string>> rows = {{"#", "Name", "Steps", "Repeat"}};
    for (int i = 0; i < library.Count(); ++i) {
        const MacroRecord& m = *library.Slot(i);
        std::string repeat = RepeatModeName(m);
        if (repeat == "times") repeat = std::to_string(m.assignment.repeatCount) + " times";
        rows.push_back({std::to_string(i), ValidUtf8(Utf16ToUtf8(m.Name())),
                        std::to_string(m.assignment.eventCount), repeat});
    }
    // Columns by display width, so names in any script stay aligned.
    ctx.out << AlignedRows(rows);
    return kExitOk;
}

int Show(const CliContext& ctx, CliMacroSupport& support, const std::string& name) {
    const MacroLibrary& library = support.Library();
    const int index = FindByName(ctx, library, name);
    if (index < 0) return kExitDeviceFailed;
    const MacroRecord& m = *library.Slot(index);
    // The steps are decoded from the record when shown; the key names supply the labels for their
    // text.
    const MacroStepList steps = StepsOfRecord(m, support.Keys());
    if (ctx.options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const MacroStep& step : steps.Steps()) {
            // The raw word is given beside the text, so a step of unknown kind can still be told
            // apart from others.
            list.push_back({{"text", StepText(step)},
                            {"kind", KindName(step.Kind())},
                            {"word", Hex4(step.Word())}});
        }
        ctx.out << JsonText({{"name", Utf16ToUtf8(m.Name())},
                             {"index", index},
                             {"repeatMode", RepeatModeName(m)},
                             {"repeatCount", m.assignment.repeatCount},
                             {"steps", list}})
                << '\n';
        return kExitOk;
    }
    std::string repeat = RepeatModeName(m);
    if (repeat == "times") repeat = std::to_string(m.assignment.repeatCount) + " times";
    ctx.out << "Macro  " << Utf16ToUtf8(m.Name()) << "\n"
            << "Repeat " << repeat << "\n"
            << "Steps  " << steps.Count() << "\n";
    for (int i = 0; i < steps.Count(); ++i) {
        // Steps are numbered from 1 here, while the index of a macro in the list counts from 0.
        ctx.out << std::right << std::setw(5) << (i + 1) << "  " << StepText(steps.At(i)) << "\n";
    }
    return kExitOk;
}

int Export(const CliContext& ctx, CliMacroSupport& support, const std::string& name,
           const fs::path& file) {
    const MacroLibrary& library = support.Library();
    const int index = FindByName(ctx, library, name);
    if (index < 0) return kExitDeviceFailed;
    const MacroRecord& m = *library.Slot(index);
    // Checked before the file is opened for writing, so a refused export leaves an existing file
    // at that path untouched.
    if (m.assignment.eventCount == 0) {
        ctx.err << "kt57ctl macro: the macro \"" << ValidUtf8(name)
                << "\" has no steps, so there is nothing to export.\n";
        return kExitDeviceFailed;
    }
    std::string error;
    if (!WriteMacroFile(file, m, &error)) {
        ctx.err << "kt57ctl macro: cannot write " << Utf8FromPath(file) << ": " << error << ".\n";
        return kExitDeviceFailed;
    }
    if (ctx.options.json) {
        ctx.out << JsonText({{"exported", Utf16ToUtf8(m.Name())}, {"file", Utf8FromPath(file)}})
                << '\n';
    } else {
        ctx.out << "Exported " << Quoted(m.Name()) << " to " << Utf8FromPath(file) << "\n";
    }
    return kExitOk;
}

int Import(const CliContext& ctx, CliMacroSupport& support, const fs::path& file) {
    MacroLibrary& library = support.Library();
    // Checked before the file is read, so a full library is reported even when the file is bad as
    // well.
    if (library.IsFull()) {
        ctx.err << "kt57ctl macro: the library already holds " << kMacroLibraryCapacity
                << " macros; delete one before importing.\n";
        return kExitDeviceFailed;
    }
    const auto record = ReadMacroFile(file);
    if (!record) {
        ctx.err << "kt57ctl macro: " << Utf8FromPath(file)
                << " is not a valid macro file (it must be " << kMacroFileSize
                << " bytes with a correct check word).\n";
        return kExitBadInput;
    }
    // A negative index means that the record could not be given a name in the library. Up to the
    // Save below, the new macro exists only in memory.
    const int index = ImportMacroRecord(library, *record);
    if (index < 0) {
        ctx.err << "kt57ctl macro: no free name is left for " << Quoted(record->Name()) << ".\n";
        return kExitDeviceFailed;
    }
    std::string error;
    if (!library.Save(&error)) {
        ctx.err << "kt57ctl macro: cannot write " << Utf8FromPath(library.FilePath()) << ": "
                << error << ".\n";
        return kExitDeviceFailed;
    }
    // Read back from the library, so the message tells the name under which the macro is stored
    // there, which need not be the one in the file.
    const std::u16string name = library.NameAt(index);
    if (ctx.options.json) {
        ctx.out << JsonText({{"imported", Utf16ToUtf8(name)}, {"index", index}}) << '\n';
    } else {
        ctx.out << "Imported " << Utf8FromPath(file) << " as " << Quoted(name) << "\n";
    }
    return kExitOk;
}

int Delete(const CliContext& ctx, CliMacroSupport& support, const std::string& name) {
    MacroLibrary& library = support.Library();
    const int index = FindByName(ctx, library, name);
    if (index < 0) return kExitDeviceFailed;
    // Removes the macro in memory only. If the Save fails, the command ends with an error and this
    // copy of the library is dropped.
    library.DeleteMacro(index);
    std::string error;
    if (!library.Save(&error)) {
        ctx.err << "kt57ctl macro: cannot write " << Utf8FromPath(library.FilePath()) << ": "
                << error << ".\n";
        return kExitDeviceFailed;
    }
    if (ctx.options.json) {
        ctx.out << JsonText({{"deleted", name}, {"remaining", library.Count()}}) << '\n';
    } else {
        ctx.out << "Deleted \"" << name << "\"\n";
    }
    return kExitOk;
}

}  // namespace

// Checks the words completely before the folder is touched, so a usage error neither waits for the
// lock nor loads a library.
int RunMacroCommand(const CliContext& ctx, const std::vector<std::string>& args) {
    static const char* kUsage =
        "usage: macro list [--names] | show NAME | export NAME --out FILE | import FILE | "
        "delete NAME";
    if (args.empty()) return Usage(ctx, kUsage);
    // Refers into args, which stays unchanged; the rewriting below is done on the copy in words.
    const std::string& verb = args[0];
    // export NAME --out FILE, the form of every export; export NAME FILE is still taken.
    std::vector<std::string> words = args;
    // Brings both forms to three words: "export A --out f" becomes "export A f".
    if (verb == "export" && words.size() == 4 && words[2] == "--out")
        words.erase(words.begin() + 2);
    // Catches "export A --out" with the file left out, which would otherwise write a file named
    // "--out". A file name that begins with "--" is refused in either form; "./--x" is accepted.
    if (verb == "export" && words.size() == 3 && words[2].rfind("--", 0) == 0)
        return Usage(ctx, kUsage);
    const bool namesOnly = verb == "list" && words.size() == 2 && words[1] == "--names";
    // Dropping the option lets list pass the one-word check below.
    if (namesOnly) words.pop_back();
    struct Shape {
        const char* verb;
        size_t words;
    };
    bool known = false;
    // Word counts include the verb and are those after the rewriting above, so export has three. A
    // known verb with a wrong count gets the usage text, an unknown one is named in the message.
    for (const Shape& s : {Shape{"list", 1}, Shape{"show", 2}, Shape{"export", 3},
                           Shape{"import", 2}, Shape{"delete", 2}}) {
        if (verb == s.verb) {
            if (words.size() != s.words) return Usage(ctx, kUsage);
            known = true;
        }
    }
    if (!known) return Usage(ctx, "unknown command \"" + verb + "\"; " + kUsage);

    int status = kExitOk;
    // Declared before support, so it is destroyed after it and the lock is released last.
    std::shared_ptr<void> hold;
    auto support = OpenLibrary(ctx, verb, hold, status);
    if (!support) return status;
    if (verb == "list") return List(ctx, *support, namesOnly);
    if (verb == "show") return Show(ctx, *support, args[1]);
    if (verb == "export") return Export(ctx, *support, words[1], PathFromUtf8(words[2]));
    if (verb == "import") return Import(ctx, *support, PathFromUtf8(args[1]));
    // The check above let five verbs through and four are handled by now, so this one is delete.
    return Delete(ctx, *support, args[1]);
}

}  // namespace kt57::cli
