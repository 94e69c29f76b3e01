/*
 * Reads a function text into an AssignmentChoice and writes such a choice into one entry of a
 * profile record. ParseAssignmentChoice picks a reader by the prefix of the text and otherwise
 * looks the text up among the menu's names; a failed reading carries an error and no choice.
 * ApplyAssignmentChoice takes the choice later and needs no parsing state: it starts from a
 * numbered template or from the entry's present content, and stores the result after the last step
 * that can fail. The name lists are built from the menu on first use and then kept for the whole
 * run.
 */
#include "mouse/AssignmentChoice.h"

#include <algorithm>
#include <memory>
#include <span>

#include "mouse/AssignmentEditing.h"
#include "mouse/AssignmentMenu.h"
#include "mouse/MouseStorage.h"
#include "support/LanguageTable.h"
#include "support/Utf16Field.h"

namespace kt57 {

namespace {

// Counted in UTF-16 units, so a character outside the basic plane uses two. The error message and
// the form descriptions spell out 520 themselves and have to change along with it.
constexpr size_t kTextUnits = 520;
// The words, the names below and AssignmentChoice::modifiers share one index order, so a change of
// order has to be made in all of them.
constexpr uint16_t kModifierWords[4] = {0x0100, 0x0200, 0x0400, 0x0800};
constexpr std::u16string_view kModifierNames[4] = {u"Ctrl", u"Shift", u"Alt", u"Win"};
// Indexed by AssignmentChoice::button. Joined with 0x2000 they give the click words of the
// templates: 0x2001 left, 0x2002 right, 0x2004 middle.
constexpr uint16_t kButtonBits[3] = {0x01, 0x02, 0x04};
// The key-combination choices among the editor fields (record bytes 41 and 42 … 45).
constexpr size_t kNoModifierField = 41 - 32;
// First of four neighbouring flags, fields 10 to 13, in the order of kModifierNames.
constexpr size_t kModifierFlagsField = 42 - 32;

const LanguageTable& English() {
    static const LanguageTable table = EnglishLanguageTable();
    return table;
}

std::string EnglishName(int index) {
    // An index outside the table gives an empty name, which CollectFunctions takes as "not offered
    // by name".
    if (index < 0 || index >= LanguageTable::size()) return {};
    return Utf16ToUtf8(English().entries[static_cast<size_t>(index)]);
}

// Folds A to Z and nothing else; accented and other letters must match exactly.
char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return SameIgnoringCase(Utf8ToUtf16(a), Utf8ToUtf16(b));
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The length is counted in bytes. The prefixes passed in are plain ASCII, so callers can cut
    // them off with a fixed substr.
    return text.size() >= prefix.size() && SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The form that builds a function only a dialog builds in the window.
std::string DialogForm(int templateNumber) {
    // An empty result means the name alone is enough to build the function. ParseAssignmentChoice
    // refuses the bare name of a function whose form is not empty.
    switch (templateNumber) {
        case kTemplateAssignMacro:
            return "macro:NAME";
        case kTemplateKeyboardRepeat:
            return "fire-key:KEY[,SPEED[,COUNT]]";
        case kTemplateMouseButtonRepeat:
            return "fire-button:BUTTON[,SPEED[,COUNT]]";
        case kTemplateHotKey:
            return "key:KEYS";
        case kTemplateLaunchProgram:
            return "launch:PATH";
        case kTemplateAssignString:
            return "text:TEXT";
        default:
            return {};
    }
}

void CollectFunctions(std::span<const AssignmentMenuItem> menu, bool hidden,
                      std::vector<NamedFunction>& out) {
    for (const AssignmentMenuItem& item : menu) {
        // Hiding is inherited: an item below a hidden one counts as hidden even if its own offer
        // says otherwise.
        const bool itemHidden = hidden || item.offer == MenuOffer::kHidden;
        // The submenu is collected before the item itself, which fixes the order of the list and
        // so the order of equally close suggestions.
        CollectFunctions(item.submenu, itemHidden, out);
        const AssignmentCode* tmpl = item.Template();
        if (tmpl == nullptr) continue;
        // The subtype of a code doubles as the index of its caption in the language table.
        std::string name = EnglishName(tmpl->subtype);
        if (name.empty()) continue;
        // A function in a hidden and in a shown item ("Assign Macro") is shown.
        const auto seen = std::find_if(out.begin(), out.end(),
                                       [&](const NamedFunction& f) { return f.name == name; });
        // A repeated name keeps the template number and form of its first occurrence; just the
        // hidden flag is merged, and it stays set only if every occurrence is hidden.
        if (seen != out.end()) {
            seen->hidden = seen->hidden && itemHidden;
            continue;
        }
        out.push_back(
            {std::move(name), item.templateNumber, itemHidden, DialogForm(item.templateNumber)});
    }
}

// Edit distance of two texts, ASCII letters without case.
size_t Distance(std::u16string_view a, std::u16string_view b) {
    // One row is enough: after pass i, row[j] is the distance between the first i units of a and
    // the first j units of b. Row 0 is j, the cost of inserting j units.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at j - 1, which the single row has already overwritten by
        // the time it is needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            const size_t cost = Fold(a[i - 1]) == Fold(b[j - 1]) ? 0 : 1;
            // The cheapest of deleting a unit, inserting one, or replacing one (free when they
            // match). "Cpy" against "Copy" ends at 1, for the inserted "o".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = up;
        }
    }
    return row[b.size()];
}

bool ContainsIgnoringCase(std::u16string_view text, std::u16string_view part) {
    // An empty part counts as not contained; otherwise an empty text would be one edit away from
    // every name.
    if (part.empty() || part.size() > text.size()) return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i)
        if (SameIgnoringCase(text.substr(i, part.size()), part)) return true;
    return false;
}

// A strict decimal number: digits only, no sign, no leading zero.
std::optional<int> StrictNumber(std::string_view text, int low, int high) {
    // Five digits at most keep the value below 100000, so the sum cannot overflow an int. "0"
    // passes, "05" does not.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

uint16_t StepWordOfKey(uint16_t code) {
    // Twelve bits hold the consumer usages up to 1023 that KnownKeyNames tries. The consumer flag
    // is carried over as 0x1000, the form the templates use, as in 0x10E9.
    uint16_t word = code & 0x0FFF;
    if (code & kConsumerKeyFlag) word |= 0x1000;
    return word;
}

AssignmentChoiceParse Failed(std::string error) {
    AssignmentChoiceParse parse;
    parse.error = std::move(error);
    return parse;
}

AssignmentChoiceParse Parsed(AssignmentChoice choice) {
    AssignmentChoiceParse parse;
    parse.choice = std::move(choice);
    return parse;
}

// KEYS of key: and shortcut:: modifiers joined with "+", then at most one key.
AssignmentChoiceParse ParseCombination(std::string_view keysText, const KeyNames& keys) {
    std::u16string rest = Utf8ToUtf16(keysText);
    AssignmentChoice choice;
    choice.kind = AssignmentChoice::Kind::KeyCombination;
    bool anyModifier = false;
    // Each pass peels one modifier off the front, in whatever order they were typed; repeating one
    // sets the same flag again. "Ctrl+Shift+F5" sets flags 0 and 1 and leaves "F5".
    for (;;) {
        bool peeled = false;
        for (int m = 0; m < 4; ++m) {
            const std::u16string_view name = kModifierNames[m];
            // A modifier with nothing after it ends the text, so "Ctrl" alone is a modifier and
            // not looked up as a key.
            const bool whole = SameIgnoringCase(std::u16string_view(rest), name);
            // At least one unit must follow the plus, so "Ctrl+" is not peeled and goes to the key
            // lookup whole. A plus inside a key name, as in "Volume+", is left alone because no
            // modifier precedes it.
            const bool prefix =
                rest.size() > name.size() + 1 &&
                SameIgnoringCase(std::u16string_view(rest).substr(0, name.size()), name) &&
                rest[name.size()] == u'+';
            if (!whole && !prefix) continue;
            choice.modifiers[m] = true;
            anyModifier = true;
            rest = whole ? std::u16string() : rest.substr(name.size() + 1);
            peeled = true;
            break;
        }
        if (!peeled || rest.empty()) break;
    }
    // All that is left is taken as one key name, so "A+B" is looked up as a single name and not as
    // two keys.
    if (!rest.empty()) {
        const uint16_t code = KeyCodeByName(keys, rest);
        if (code == kNoKey)
            return Failed("unknown key \"" + Utf16ToUtf8(rest) +
                          "\" (\"kt57ctl functions\" lists the key names)");
        choice.keyWord = StepWordOfKey(code);
    }
    // Reached with both missing when the text after the prefix is empty.
    if (!anyModifier && choice.keyWord == 0) return Failed("a key or a modifier is needed");
    choice.noModifier = !anyModifier;
    return Parsed(choice);
}

// KEY-OR-BUTTON[,SPEED[,COUNT]] of fire-key: and fire-button:.
AssignmentChoiceParse ParseFire(std::string_view body, bool keyFire, const KeyNames& keys) {
    // Numbers are taken from the end, so a key named with a comma (",<") still works.
    std::vector<std::string_view> numbers;
    // Two numbers at most: in "A,1,2,3" the speed is 2, the count is 3, and "A,1" is looked up as
    // the key.
    while (numbers.size() < 2) {
        const size_t comma = body.rfind(',');
        // A comma in first place belongs to the key name, since cutting there would leave no key.
        if (comma == std::string_view::npos || comma == 0) break;
        const std::string_view tail = body.substr(comma + 1);
        // Signs are let through so that "A,-5" is reported as a bad speed by StrictNumber instead
        // of as an unknown key "A,-5".
        if (tail.empty() || tail.find_first_not_of("0123456789+-") != std::string_view::npos) break;
        // The numbers are found from the right, so each goes in front: "A,10,3" gives speed 10 and
        // count 3. A single number is the speed.
        numbers.insert(numbers.begin(), tail);
        body = body.substr(0, comma);
    }
    AssignmentChoice choice;
    choice.kind = keyFire ? AssignmentChoice::Kind::FireKey : AssignmentChoice::Kind::FireButton;
    if (!numbers.empty()) {
        choice.speed = StrictNumber(numbers[0], 1, 255);
        if (!choice.speed)
            return Failed("the speed must be a number 1 … 255, not \"" + std::string(numbers[0]) +
                          "\"");
    }
    if (numbers.size() > 1) {
        choice.count = StrictNumber(numbers[1], 0, 255);
        if (!choice.count)
            return Failed("the count must be a number 0 … 255, not \"" + std::string(numbers[1]) +
                          "\"");
    }
    if (keyFire) {
        const uint16_t code = body.empty() ? kNoKey : KeyCodeByName(keys, Utf8ToUtf16(body));
        if (code == kNoKey)
            return Failed("unknown key \"" + std::string(body) +
                          "\" (\"kt57ctl functions\" lists the key names)");
        choice.keyWord = StepWordOfKey(code);
        return Parsed(choice);
    }
    const std::u16string button = Utf8ToUtf16(body);
    // The row is the button number stored in the choice; each button has a short word and a second
    // accepted spelling.
    const std::u16string_view words[3][2] = {
        {u"left", u"LB Click"}, {u"right", u"RB Click"}, {u"middle", u"MB Click"}};
    for (int b = 0; b < 3; ++b) {
        if (SameIgnoringCase(std::u16string_view(button), words[b][0]) ||
            SameIgnoringCase(std::u16string_view(button), words[b][1])) {
            choice.button = b;
            return Parsed(choice);
        }
    }
    return Failed("the button must be left, right or middle, not \"" + std::string(body) + "\"");
}

AssignmentChoiceParse ParseLongText(std::string_view body, AssignmentChoice::Kind kind,
                                    const char* what) {
    AssignmentChoice choice;
    choice.kind = kind;
    choice.text = Utf8ToUtf16(body);
    // A zero unit anywhere in the text is refused too, not just an empty text.
    if (choice.text.empty() || choice.text.find(u'\0') != std::u16string::npos)
        return Failed(std::string("the ") + what + " must not be empty");
    // Checked after conversion, because the limit is in UTF-16 units and not in UTF-8 bytes.
    if (choice.text.size() > kTextUnits)
        return Failed(std::string("the ") + what + " may have at most 520 characters, not " +
                      std::to_string(choice.text.size()));
    return Parsed(choice);
}

}  // namespace

const std::vector<NamedFunction>& NamedFunctions() {
    static const std::vector<NamedFunction> functions = [] {
        std::vector<NamedFunction> out;
        CollectFunctions(ButtonAssignmentMenu(), false, out);
        return out;
    }();
    return functions;
}

const std::vector<FunctionForm>& FunctionForms() {
    // ParseAssignmentChoice does not read this list, so a new form needs a branch there as well,
    // and a case in DialogForm if a dialog item stands for it. ClosestFunctionNames uses the part
    // up to the colon.
    static const std::vector<FunctionForm> forms = {
        {"off", "no function (\"Button off\")"},
        {"key:KEYS", "a key or key combination, e.g. key:Ctrl+Shift+F5, key:A, key:Volume+"},
        {"shortcut:KEYS", "the same as key:KEYS"},
        {"fire-key:KEY[,SPEED[,COUNT]]",
         "key fire: SPEED 1 … 255 (smaller is faster), COUNT 0 … 255 (0: until released)"},
        {"fire-button:BUTTON[,SPEED[,COUNT]]", "mouse-button fire: BUTTON left, right or middle"},
        {"macro:NAME", "a macro of the library, with its repetition mode"},
        {"text:TEXT", "type a text (at most 520 characters)"},
        {"launch:PATH", "launch a program (at most 520 characters)"},
    };
    return forms;
}

std::vector<NamedKey> KnownKeyNames(const KeyNames& keys) {
    std::vector<NamedKey> out;
    // Codes without a name are left out. Several codes may share a name; the list keeps them all.
    auto add = [&](uint16_t code) {
        std::u16string name = keys.KeyNameFromCode(code).name;
        if (!name.empty()) out.push_back({std::move(name), code});
    };
    for (uint16_t code = 1; code < 256; ++code) add(code);
    for (uint16_t usage = 1; usage < 1024; ++usage)
        add(static_cast<uint16_t>(kConsumerKeyFlag | usage));
    return out;
}

uint16_t KeyCodeByName(const KeyNames& keys, std::u16string_view name) {
    if (name.empty()) return kNoKey;
    // An exact match first, so names that differ only in case stay apart.
    const std::vector<NamedKey> known = KnownKeyNames(keys);
    // Both passes take the first hit, so of several codes with the same name the earliest in the
    // list wins, keyboard codes before consumer ones.
    for (const NamedKey& key : known)
        if (key.name == name) return key.code;
    for (const NamedKey& key : known)
        if (SameIgnoringCase(std::u16string_view(key.name), name)) return key.code;
    return kNoKey;
}

std::vector<std::string> ClosestFunctionNames(std::string_view text, size_t limit) {
    const std::u16string wanted = Utf8ToUtf16(text);
    struct Scored {
        size_t score, distance;
        std::string name;
    };
    std::vector<Scored> scored;
    auto consider = [&](const std::string& name) {
        const std::u16string candidate = Utf8ToUtf16(name);
        const size_t d = Distance(wanted, candidate);
        size_t score = d;
        // A name that holds the text, or is held by it, counts as one edit away.
        if (ContainsIgnoringCase(candidate, wanted) || ContainsIgnoringCase(wanted, candidate))
            score = std::min<size_t>(score, 1);
        // Two edits are tolerated for names of up to 8 units and a third of the length beyond
        // that, so 4 for a name of 12.
        const size_t allowed = std::max<size_t>(2, candidate.size() / 3);
        if (score <= allowed) scored.push_back({score, d, name});
    };
    for (const NamedFunction& f : NamedFunctions()) consider(f.name);
    for (const FunctionForm& form : FunctionForms()) {
        const size_t colon = form.form.find(':');
        consider(colon == std::string::npos ? form.form : form.form.substr(0, colon + 1));
    }
    // The score ranks first and the true distance breaks ties: "volume" scores 1 against "Volume
    // +" though its distance is 2. The stable sort leaves full ties in collection order, functions
    // before forms.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        return a.score != b.score ? a.score < b.score : a.distance < b.distance;
    });
    std::vector<std::string> out;
    for (const Scored& s : scored) {
        if (out.size() >= limit) break;
        out.push_back(s.name);
    }
    return out;
}

AssignmentChoiceParse ParseAssignmentChoice(std::string_view text, const KeyNames& keys) {
    using Kind = AssignmentChoice::Kind;
    // Tested against the whole text; the forms below are recognised by prefix, and each substr
    // skips exactly the length of its prefix.
    if (SameIgnoringCase(text, "off")) {
        AssignmentChoice choice;
        choice.templateNumber = kTemplateButtonOff;
        return Parsed(choice);
    }
    if (StartsWithIgnoringCase(text, "key:")) return ParseCombination(text.substr(4), keys);
    if (StartsWithIgnoringCase(text, "shortcut:")) return ParseCombination(text.substr(9), keys);
    if (StartsWithIgnoringCase(text, "fire-key:")) return ParseFire(text.substr(9), true, keys);
    if (StartsWithIgnoringCase(text, "fire-button:"))
        return ParseFire(text.substr(12), false, keys);
    if (StartsWithIgnoringCase(text, "text:"))
        return ParseLongText(text.substr(5), Kind::Text, "text");
    if (StartsWithIgnoringCase(text, "launch:"))
        return ParseLongText(text.substr(7), Kind::Launch, "program path");
    // Whether the macro exists is not checked here; the chooser passed to ApplyAssignmentChoice
    // decides that.
    if (StartsWithIgnoringCase(text, "macro:")) {
        AssignmentChoice choice;
        choice.kind = Kind::Macro;
        choice.text = Utf8ToUtf16(text.substr(6));
        if (choice.text.empty()) return Failed("macro: needs the name of a macro");
        return Parsed(choice);
    }
    // Hidden functions are accepted by name like the shown ones.
    for (const NamedFunction& f : NamedFunctions()) {
        if (!SameIgnoringCase(std::string_view(f.name), text)) continue;
        if (!f.form.empty())
            return Failed("\"" + f.name + "\" is given with its details: " + f.form);
        AssignmentChoice choice;
        choice.templateNumber = f.templateNumber;
        return Parsed(choice);
    }
    AssignmentChoiceParse parse = Failed("unknown function \"" + std::string(text) + "\"");
    // Of all failures this is the one that fills in suggestions, since here the kind of function
    // itself was not recognised.
    parse.closest = ClosestFunctionNames(text);
    return parse;
}

bool ApplyAssignmentChoice(ProfileRecord& record, int entry, const AssignmentChoice& choice,
                           const MacroChooser& macros) {
    using Kind = AssignmentChoice::Kind;
    if (entry < 0 || entry >= kEntryCount) return false;
    AssignmentEntry& target = record.Entry(entry);
    switch (choice.kind) {
        case Kind::Template: {
            const AssignmentCode* tmpl = AssignmentTemplate(choice.templateNumber);
            if (tmpl == nullptr) return false;
            AssignTemplate(target, *tmpl);
            return true;
        }
        case Kind::Launch:
        case Kind::Text: {
            // The dialog's text goes through the same store as in the window.
            auto storage = std::make_unique<MouseStorage>();
            // The work is done on a copy of the record in a temporary store and copied back after
            // success, so a refusal leaves the caller's record as it was.
            storage->profiles[0] = record;
            const int number =
                choice.kind == Kind::Launch ? kTemplateLaunchProgram : kTemplateAssignString;
            if (!AssignLaunchOrText(*storage, entry, *AssignmentTemplate(number), choice.text, 0))
                return false;
            record = storage->profiles[0];
            return true;
        }
        default:
            break;
    }
    // The macro window's modes work on a copy of the entry: the fire modes on its device part
    // alone, the others on all of it; a copy holding another function starts from the template.
    int number = kTemplateHotKey;
    if (choice.kind == Kind::FireKey) number = kTemplateKeyboardRepeat;
    if (choice.kind == Kind::FireButton) number = kTemplateMouseButtonRepeat;
    if (choice.kind == Kind::Macro) number = kTemplateAssignMacro;
    const AssignmentCode& tmpl = *AssignmentTemplate(number);
    const bool fire = choice.kind == Kind::FireKey || choice.kind == Kind::FireButton;
    // Zeroed first: for the fire modes everything but the assignment stays zero, and storing the
    // working copy clears those parts of the entry.
    AssignmentEntry working{};
    if (fire)
        working.assignment = target.assignment;
    else
        working = target;
    // The subtype tells whether the entry already holds this function. If it does, its code is
    // kept, and with it the speed and count a fire choice may leave open.
    if (working.assignment.subtype != tmpl.subtype) working.assignment = tmpl;
    AssignmentCode& code = working.assignment;

    if (choice.kind == Kind::Macro) {
        // An empty chooser is tested first, since calling an empty std::function throws. A refusal
        // has touched at most the working copy.
        if (!macros || !macros(choice.text, working)) return false;
        target = working;
        return true;
    }
    if (choice.kind == Kind::KeyCombination) {
        // Slots 0 to 3 each belong to one modifier and hold 0 when it is off. Ctrl+Shift with a
        // key gives 0x0100, 0x0200, 0, 0 and then the key's word.
        for (int i = 0; i < 4; ++i) {
            const bool on = !choice.noModifier && choice.modifiers[i];
            code.SetEvent(static_cast<size_t>(i), on ? kModifierWords[i] : 0);
            // With the "None" choice the four modifier flags keep their earlier values; the field
            // set after the loop marks the choice.
            if (!choice.noModifier)
                working.editorFields[kModifierFlagsField + static_cast<size_t>(i)] = on ? 1 : 0;
        }
        working.editorFields[kNoModifierField] = choice.noModifier ? 1 : 0;
        code.SetEvent(4, choice.keyWord);
        // The count covers all five slots, including those left at 0 and a key slot of 0 for
        // modifiers alone.
        code.eventCount = 5;
        code.repeatCount = 0;
        target = working;
        return true;
    }
    // Fire: the dialog opens on the code's speed and count (speed at least 1).
    int speed = code.eventCount > 1 ? code.Event(1) & 0xFF : 0;
    if (speed < 1) speed = 1;
    // Without events the code's repeat count is passed over and the count starts at 0.
    int count = code.eventCount > 0 ? code.repeatCount : 0;
    // A speed or count given in the text replaces the one found in the entry; each can be left out
    // of the choice independently.
    if (choice.speed) speed = *choice.speed;
    if (choice.count) count = *choice.count;
    uint16_t press = choice.keyWord;
    // The clamp keeps the array index in range for a choice not built by the parser. The right
    // button gives 0x2000 | 0x02 = 0x2002.
    if (choice.kind == Kind::FireButton)
        press = static_cast<uint16_t>(0x2000 | kButtonBits[std::clamp(choice.button, 0, 2)]);
    SetFireEvents(code, press, speed, count);
    target = working;
    return true;
}

}  // namespace kt57
