/*
 * Prints what a mouse button can be assigned, drawn from the named functions, the written forms
 * and the known key names. The arguments are checked first, then one of four outputs is written:
 * bare words for completion, a JSON document, the key names, or aligned text for a reader. JSON
 * outranks both switches and --keys outranks --names, so the order of the branches decides what a
 * combination prints.
 */
#include "cli/FunctionsCommand.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/MacroCommands.h"
#include "cli/TextColumns.h"
#include "mouse/AssignmentChoice.h"
#include "support/Utf16Field.h"

namespace kt57::cli {

// The switches may come in either order and may repeat. The first other word ends the run with
// kExitUsage before anything is written to out.
int RunFunctions(CliContext& context) {
    bool keysOnly = false;
    bool namesOnly = false;
    for (const std::string& arg : context.args) {
        if (arg == "--keys") {
            keysOnly = true;
            continue;
        }
        if (arg == "--names") {
            namesOnly = true;
            continue;
        }
        context.err << "kt57ctl functions: unexpected argument \"" << ValidUtf8(arg)
                    << "\"; usage: functions [--keys | --names].\n";
        return kExitUsage;
    }
    // One value a button takes per line, for completion: the names, then the forms' keywords.
    if (namesOnly && !keysOnly && !context.options.json) {
        // A function with a form is given through that form, so its name is left out here and the
        // loop below supplies the keyword.
        for (const NamedFunction& f : NamedFunctions())
            if (f.form.empty()) context.out << f.name << '\n';
        for (const FunctionForm& f : FunctionForms()) {
            const size_t colon = f.form.find(':');
            // Cuts after the colon, so "key:KEYS" comes out as "key:"; a form without a colon is
            // printed whole.
            context.out << (colon == std::string::npos ? f.form : f.form.substr(0, colon + 1))
                        << '\n';
        }
        return kExitOk;
    }
    CliMacroSupport::LazyKeyNameService service;
    const KeyNames keys(service);
    const std::vector<NamedKey> keyNames = KnownKeyNames(keys);
    if (context.options.json) {
        nlohmann::ordered_json functions = nlohmann::ordered_json::array();
        for (const NamedFunction& f : NamedFunctions()) {
            nlohmann::ordered_json item = {{"name", f.name}, {"hidden", f.hidden}};
            // A null rather than a missing member, so that every item has the same three members.
            item["form"] =
                f.form.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.form);
            functions.push_back(item);
        }
        nlohmann::ordered_json forms = nlohmann::ordered_json::array();
        for (const FunctionForm& f : FunctionForms())
            forms.push_back({{"form", f.form}, {"description", f.description}});
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        for (const NamedKey& key : keyNames) names.push_back(Utf16ToUtf8(key.name));
        const nlohmann::ordered_json doc = {
            {"functions", functions}, {"forms", forms}, {"keys", names}};
        // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default
        // handler would throw.
        context.out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return kExitOk;
    }
    if (keysOnly) {
        for (const NamedKey& key : keyNames)
            context.out << ValidUtf8(Utf16ToUtf8(key.name)) << '\n';
        return kExitOk;
    }
    context.out << "Functions by name (button.N=NAME, button.N.fn=NAME; case does not matter):\n";
    std::vector<std::vector<std::string>> rows;
    for (const NamedFunction& f : NamedFunctions()) {
        std::string note;
        if (!f.form.empty()) note = "given as " + f.form;
        // The separator is added only behind a first note, as in "given as FORM; not in the
        // window's menu".
        if (f.hidden) note += std::string(note.empty() ? "" : "; ") + "not in the window's menu";
        rows.push_back({f.name, note});
    }
    context.out << AlignedRows(rows, "  ");
    context.out << "\nWritten forms:\n";
    // The vector is used again; without this the functions would be repeated under the forms.
    rows.clear();
    for (const FunctionForm& f : FunctionForms()) rows.push_back({f.form, f.description});
    context.out << AlignedRows(rows, "  ");
    context.out
        << "\nKEY is a key name as the program shows it (\"kt57ctl functions --keys\" lists "
           "them);\nKEYS is Ctrl, Shift, Alt and Win joined with \"+\", then a key, as in "
           "Ctrl+Shift+F5.\nA value with blanks is quoted: button.2=\"Volume +\".\n";
    return kExitOk;
}

}  // namespace kt57::cli
