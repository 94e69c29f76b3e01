/*
 * Keeps the macro library as a fixed array of slots in memory and moves it to and from one
 * checksummed file image. Operations on slots change memory alone; the two reconciliation methods
 * for profile entries are the exception, since they load the file first, match or add the entry
 * and save after adding. The working copy is separate from the slots: selecting copies a slot into
 * it, and storing copies it back whole. Slots below the count are the used ones, and the index
 * check against that count guards access by a caller's index.
 */
#include "macro/MacroLibrary.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "support/AtomicFile.h"
#include "support/Checksum.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace {

// The image is a 2-byte count, all 100 slots of 300 bytes whether used or not, and the check word
// at offset 2 + 30,000 = 30,002.
constexpr size_t kCountBytes = 2;
constexpr size_t kSlotsBytes = kMacroLibraryCapacity * sizeof(MacroRecord);
constexpr size_t kCheckOffset = kCountBytes + kSlotsBytes;
static_assert(kCheckOffset + 2 == kMacroLibraryFileSize);

// Number 7 with prefix "[" and suffix "]" gives "[00007]". The digits are plain ASCII, so widening
// them one by one yields valid UTF-16.
std::u16string FormatNumbered(std::u16string_view prefix, int number, std::u16string_view suffix) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", number);
    std::u16string text(prefix);
    for (const char* p = digits; *p; ++p) text.push_back(static_cast<char16_t>(*p));
    text.append(suffix);
    return text;
}

}  // namespace

// The suffix is kept whole and the name gives way: for number 12 the suffix "#12" takes 3 units,
// so at most 12 units of the name remain.
std::u16string NumberedMacroName(std::u16string_view name, int number) {
    std::u16string suffix = u"#";
    for (char c : std::to_string(number)) suffix.push_back(static_cast<char16_t>(c));
    const size_t room =
        suffix.size() >= kMacroNameMaxLength ? 0 : kMacroNameMaxLength - suffix.size();
    std::u16string text(name.substr(0, room));
    return text + suffix;
}

MacroLibrary::MacroLibrary(std::filesystem::path configFolder) : folder_(std::move(configFolder)) {
    ResetMacro(current_);
}

// Leaves the selection and the working copy alone; Load corrects the selection itself afterwards.
void MacroLibrary::ClearAll() {
    count_ = 0;
    std::memset(slots_.data(), 0, kSlotsBytes);
    checkWord_ = 0;
}

// Replaces the library in memory whatever the outcome, so slot changes not yet saved are lost. The
// working copy is not reloaded here, even when the selected slot now holds something else.
bool MacroLibrary::Load(bool rewriteDamaged) {
    const FileRead file = ReadRegularFile(FilePath(), kMacroLibraryFileSize);
    loadProblem_.clear();
    switch (file.status) {
        case FileReadStatus::kRead:
        case FileReadStatus::kTooLarge:
            // Provisional: a file that was read counts as damaged until its size, count and check
            // word have all passed below.
            loadState_ = MacroLibraryFileState::kDamaged;
            break;
        case FileReadStatus::kMissing:
            loadState_ = MacroLibraryFileState::kMissing;
            break;
        case FileReadStatus::kNotRegularFile:
        case FileReadStatus::kUnreadable:
            loadState_ = MacroLibraryFileState::kUnreadable;
            loadProblem_ =
                Utf8FromPath(FilePath()) + " " + FileReadProblem(file, kMacroLibraryFileSize) + ".";
            break;
    }
    if (file.status == FileReadStatus::kRead && file.bytes.size() == kMacroLibraryFileSize) {
        const uint8_t* data = file.bytes.data();
        const uint16_t count = LoadLE16(data);
        const uint16_t stored = LoadLE16(data + kCheckOffset);
        // The count is bounded as well as the check word, because later loops run to count_ and
        // would leave the slot array if it exceeded 100.
        if (count <= kMacroLibraryCapacity &&
            AdditiveChecksum16(data, kCheckOffset, kMacroLibraryChecksumStart) == stored) {
            count_ = count;
            std::memcpy(slots_.data(), data + kCountBytes, kSlotsBytes);
            checkWord_ = stored;
            loadState_ = MacroLibraryFileState::kAccepted;
        }
    }
    const bool accepted = loadState_ == MacroLibraryFileState::kAccepted;
    if (loadState_ == MacroLibraryFileState::kDamaged)
        loadProblem_ =
            Utf8FromPath(FilePath()) + " is damaged (wrong size, check word or macro count).";
    if (!accepted) {
        // All 30,004 bytes zero: no macros. The check word is that of the zero image, as the
        // rewritten file will hold.
        ClearAll();
        const auto image = FileImage();
        checkWord_ = LoadLE16(image.data() + kCheckOffset);
        // The empty library: made again the same way should this write be lost. A file that
        // could not be read may hold a good library and is left alone.
        if (rewriteDamaged && loadState_ != MacroLibraryFileState::kUnreadable) {
            std::error_code ec;
            std::filesystem::create_directories(folder_, ec);
            WriteDefaultsFileAtomically(FilePath(), image.data(), image.size());
        }
    }
    for (int i = 0; i < count_; ++i) slots_[i].name.Terminate();
    // The selection is kept by line number, not by name, so after a reload it may point at a
    // different macro.
    if (!IsValidIndex(selected_)) selected_ = -1;
    return accepted;
}

std::array<uint8_t, kMacroLibraryFileSize> MacroLibrary::FileImage() const {
    std::array<uint8_t, kMacroLibraryFileSize> image{};
    StoreLE16(image.data(), count_);
    std::memcpy(image.data() + kCountBytes, slots_.data(), kSlotsBytes);
    StoreTrailingChecksum16(image.data(), image.size(), kMacroLibraryChecksumStart);
    return image;
}

bool MacroLibrary::Save(std::string* error) {
    if (loadState_ == MacroLibraryFileState::kUnreadable) {
        // Load ends its sentence with a full stop, which is cut off here so that the text can
        // continue.
        if (error)
            *error = loadProblem_.substr(0, loadProblem_.size() - 1) +
                     "; it is not written over while what it holds is unknown";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const auto image = FileImage();
    if (!WriteFileAtomically(FilePath(), image.data(), image.size(), error)) return false;
    // Taken over after the write has succeeded, so a failed save leaves the previous check word in
    // place.
    checkWord_ = LoadLE16(image.data() + kCheckOffset);
    return true;
}

// The pointer refers to the slot itself, not to a macro: after a deletion the same address may
// hold the next macro or an emptied slot.
const MacroRecord* MacroLibrary::Slot(int index) const {
    return IsValidIndex(index) ? &slots_[index] : nullptr;
}

std::u16string MacroLibrary::NameAt(int index) const {
    return IsValidIndex(index) ? slots_[index].Name() : std::u16string();
}

int MacroLibrary::FindMacroByName(std::u16string_view name) const {
    for (int i = 0; i < count_; ++i) {
        if (slots_[i].Name() == name) return i;
    }
    return -1;
}

// The stored count may exceed the 125 events there is room for, so the comparison length is
// capped, at 2 bytes per event. The counts themselves must still be equal, uncapped.
int MacroLibrary::FindMacroByEvents(const AssignmentCode& code, int start) const {
    if (start < 0) start = 0;
    const size_t events =
        code.eventCount <= kMacroEventCapacity ? code.eventCount : kMacroEventCapacity;
    for (int i = start; i < count_; ++i) {
        const AssignmentCode& slot = slots_[i].assignment;
        if (slot.eventCount == code.eventCount &&
            std::memcmp(slot.events, code.events, events * 2) == 0) {
            return i;
        }
    }
    return -1;
}

std::u16string MacroLibrary::FirstFreeName(std::u16string_view prefix, int first, int last,
                                           std::u16string_view suffix) const {
    for (int n = first; n <= last; ++n) {
        std::u16string name = FormatNumbered(prefix, n, suffix);
        if (FindMacroByName(name) < 0) return name;
    }
    return {};
}

// The count is raised before storing because StoreCurrentMacro accepts used slots only, and is
// taken back if storing fails. An empty name leaves the new macro unnamed. The selection does not
// move, although the working copy now holds the new macro.
int MacroLibrary::NewMacro(std::u16string_view name) {
    if (IsFull()) return -1;
    ResetMacro(current_);
    const int index = count_++;
    slots_[index] = MacroRecord{};
    if (!name.empty()) current_.SetName(name);
    if (!StoreCurrentMacro(index)) {
        --count_;
        return -1;
    }
    return index;
}

// Builds the slot from defaults without going through the working copy, so an edit in progress
// survives.
int MacroLibrary::AddMacroFromRecord(std::u16string_view name, const MacroRecord& record) {
    if (IsFull()) return -1;
    MacroRecord slot = DefaultMacro();
    slot.SetName(name);
    slot.assignment = record.assignment;
    slots_[count_] = slot;
    return count_++;
}

bool MacroLibrary::StoreCurrentMacro(int index) {
    if (!IsValidIndex(index)) return false;
    slots_[index] = current_;
    return true;
}

// Stores the entire working copy, so edited steps are committed along with the name. SetSlotName
// changes the name alone.
bool MacroLibrary::RenameMacro(int index, std::u16string_view name) {
    if (!IsValidIndex(index) || name.empty()) return false;
    current_.SetName(name);
    return StoreCurrentMacro(index);
}

bool MacroLibrary::SetSlotName(int index, std::u16string_view name, bool alsoCurrent) {
    if (!IsValidIndex(index)) return false;
    slots_[index].SetName(name);
    if (alsoCurrent) current_.SetName(name);
    return true;
}

int MacroLibrary::DeleteMacro(int index) {
    if (!IsValidIndex(index)) return -1;
    const int wasSelected = selected_;
    for (int i = index; i + 1 < count_; ++i) slots_[i] = slots_[i + 1];
    --count_;
    // The vacated slot is emptied because the file image contains unused slots too.
    slots_[count_] = MacroRecord{};
    int next = wasSelected;
    if (next >= count_) next = count_ - 1;
    if (next < 0) next = -1;
    SelectMacro(next);
    return selected_;
}

void MacroLibrary::SelectMacro(int index) {
    if (!IsValidIndex(index)) {
        selected_ = -1;
        ResetMacro(current_);
        return;
    }
    selected_ = index;
    current_.name = slots_[index].name;
    current_.name.Terminate();
    current_.assignment = slots_[index].assignment;
}

int MacroLibrary::FirstUnnamedMacro() const {
    for (int i = 0; i < count_; ++i) {
        if (slots_[i].Name().empty()) return i;
    }
    return -1;
}

bool MacroLibrary::NameUnnamedMacros(bool all) {
    bool named = false;
    for (int i = 0; i < count_; ++i) {
        if (!all && i != selected_) continue;
        if (!slots_[i].Name().empty()) continue;
        // Searched afresh for each slot, after the previous name has been stored, so two unnamed
        // macros cannot receive the same name.
        const std::u16string name = FirstFreeName(u"New-", 1, kMacroLibraryCapacity);
        if (name.empty()) break;
        // The working copy follows its slot's new name; its steps are left as they are, so a
        // recording that has just cleared them is not undone by the naming.
        SetSlotName(i, name, i == selected_);
        named = true;
    }
    return named;
}

// Rebuilds the editor bytes from the device part, then looks for a macro with the same events in
// the freshly loaded file. The clearing covers bytes 0 to 40, name included, so the modifier
// choices from byte 41 on survive. When no match exists and the library is full, the record
// therefore ends up unnamed.
void MacroLibrary::RefreshMacroAssignment(MacroRecord& record) {
    AssignmentCode& code = record.assignment;
    if (code.eventCount == 0) return;
    Load();
    // The mouse keeps only the device part: the editor bytes are derived from it.
    std::memset(record.Bytes(), 0, offsetof(MacroRecord, noModifier));
    record.recordFlags = kDefaultRecordFlags;
    record.SetFixedDelay(kDefaultFixedDelay);
    record.repeatValue = code.repeatCount != 0 ? code.repeatCount : 1;
    // The until-press flag wins over a repeat count. Without the flag, a count of 3 selects
    // repeat-times with value 3, and a count of 0 means repeat until release, with 1 as the
    // editor's number.
    if (code.type & kTypeRepeatUntilPress) {
        record.repeatUntilPressMode = 1;
    } else if (code.repeatCount != 0) {
        record.repeatTimesMode = 1;
    } else {
        record.repeatUntilReleaseMode = 1;
    }

    const int match = FindMacroByEvents(code, 0);
    if (match >= 0) {
        record.name = slots_[match].name;
        record.name.Terminate();
    } else {
        const std::u16string name = FirstFreeName(u"[", 0, kMacroLibraryCapacity - 1, u"]");
        // A name is only given when the macro it names really exists in the library.
        if (!name.empty() && AddMacroFromRecord(name, record) >= 0) {
            record.SetName(name);
            Save();
        }
    }
    RequestWindowRefresh();
}

// Unlike AddMacroFromRecord, this keeps the record's own editor bytes in the slot. In a full
// library the record stays as it was.
void MacroLibrary::AddRelinked(MacroRecord& record, std::u16string_view name) {
    if (IsFull()) return;
    MacroRecord slot = record;
    slot.SetName(name);
    slots_[count_++] = slot;
    record.SetName(name);
    Save();
    RequestWindowRefresh();
}

// Suppose "Fire" differs from the library's "Fire" in slot 2, so a is 2. If "Fire#1" in slot 6 has
// the same events, b is 6, the loop stops at n = 1 and the record is linked to that slot. If
// "Fire#1" differs too, n = 2 is free and the record is added as "Fire#2". An equal macro under an
// unrelated name does not stop the numbering; it is used when all 100 numbers are taken.
void MacroLibrary::RelinkMacroAssignment(MacroRecord& record) {
    if (record.assignment.eventCount == 0) return;
    Load();
    const std::u16string name = record.Name();
    const int a = FindMacroByName(name);
    if (a < 0) {
        AddRelinked(record, name);
        return;
    }
    const int b = FindMacroByEvents(record.assignment, a);
    if (b == a) return;
    for (int n = 1; n <= kMacroLibraryCapacity; ++n) {
        const std::u16string candidate = NumberedMacroName(name, n);
        const int used = FindMacroByName(candidate);
        if (used < 0) {
            AddRelinked(record, candidate);
            return;
        }
        if (used == b) break;
    }
    if (b >= 0) {
        record.name = slots_[b].name;
        record.name.Terminate();
    }
}

// A refresh is expected to reload the library from its file, which is why the callers save an
// added macro before asking for one.
void MacroLibrary::RequestWindowRefresh() {
    if (refreshTarget_ == nullptr) return;
    switch (refreshTarget_->RefreshState()) {
        case MacroWindowRefresh::State::kVisible:
            refreshTarget_->CarryOutRefresh();
            break;
        case MacroWindowRefresh::State::kPreparing:
            ++pendingRefreshes_;
            break;
        case MacroWindowRefresh::State::kClosed:
            pendingRefreshes_ = 0;
            break;
    }
}

void MacroLibrary::RunPendingRefreshes() {
    if (pendingRefreshes_ == 0) return;
    // Reset before the call, so three counted requests lead to one refresh and a request counted
    // during it is not wiped out.
    pendingRefreshes_ = 0;
    if (refreshTarget_ != nullptr) refreshTarget_->CarryOutRefresh();
}

}  // namespace kt57
