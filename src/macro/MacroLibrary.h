#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "macro/MacroRecord.h"

namespace kt57 {

inline constexpr int kMacroLibraryCapacity = 100;
inline constexpr size_t kMacroLibraryFileSize = 30004;
inline constexpr const char* kMacroLibraryFileName = "macro.orb";

// What a macro window implements so that the reconciliation of assignments can keep it current.
// The window tells in which state it is; only the macro manager and macro select modes count.
class MacroWindowRefresh {
  public:
    enum class State { kClosed, kPreparing, kVisible };
    virtual ~MacroWindowRefresh() = default;
    virtual State RefreshState() const = 0;
    // Reload the library, rebuild the macro menu, close the insert page, stop recording, reselect
    // the macro named in currentMacro and rebuild the step list and fields.
    virtual void CarryOutRefresh() = 0;
};

// The step-list position remembered with the backup taken when an insert-recording starts.
struct MacroBackup {
    bool valid = false;
    MacroRecord macro{};
    int topRow = 0;
    int focused = -1;
    int stepCount = 0;
};

// What the last load found in macro.orb.
enum class MacroLibraryFileState {
    kAccepted,    // read and valid
    kMissing,     // no such file: an empty library
    kDamaged,     // read, but of the wrong size, check word or macro count: an empty library
    kUnreadable,  // there, but it could not be read (permissions, an I/O error, a link loop, no
                  // regular file): an empty library in memory, the file left as it is
};

// The macro library: up to 100 macros kept in macro.orb in the configuration folder, the macro
// window's working copy (currentMacro) and the selected line of its name list. One object, owned
// by the application context and shared by the macro window and the reconciliation entry points.
class MacroLibrary {
  public:
    explicit MacroLibrary(std::filesystem::path configFolder);

    const std::filesystem::path& ConfigFolder() const { return folder_; }
    std::filesystem::path FilePath() const { return folder_ / kMacroLibraryFileName; }

    // ---- file ----------------------------------------------------------------------------
    // Reads macro.orb. A missing, short, long, damaged or over-full file becomes an empty library;
    // with rewriteDamaged it is then written anew. A file that is there but cannot be read also
    // gives an empty library, but is never written over (LoadState() tells it apart). Returns
    // true when the file was accepted. The selection is kept when it still points at a macro.
    bool Load(bool rewriteDamaged = true);
    // What the last Load found (kMissing before the first).
    MacroLibraryFileState LoadState() const { return loadState_; }
    // One sentence on the last Load when it did not accept an existing file ("… cannot be read:
    // Permission denied." or "… is damaged (…)."); empty otherwise.
    const std::string& LoadProblem() const { return loadProblem_; }
    // Creates the folder when missing, recomputes the check word and writes the 30,004 bytes
    // through a temporary file. False (library in memory unchanged) when that fails, and while
    // the last Load found the file unreadable: what it holds is not in memory and would be lost.
    bool Save(std::string* error = nullptr);
    // The 30,004-byte file image of the library as it is now.
    std::array<uint8_t, kMacroLibraryFileSize> FileImage() const;

    // ---- contents ------------------------------------------------------------------------
    int Count() const { return count_; }
    bool IsFull() const { return count_ >= kMacroLibraryCapacity; }
    bool IsValidIndex(int index) const { return index >= 0 && index < count_; }
    // nullptr for an index that is not a used slot.
    const MacroRecord* Slot(int index) const;
    std::u16string NameAt(int index) const;
    uint16_t CheckWord() const { return checkWord_; }

    MacroRecord& CurrentMacro() { return current_; }
    const MacroRecord& CurrentMacro() const { return current_; }
    MacroBackup& Backup() { return backup_; }

    int Selected() const { return selected_; }
    bool HasSelection() const { return IsValidIndex(selected_); }

    // ---- operations ----------------------------------------------------------------------
    // First slot whose name equals the text unit by unit; −1 when none.
    int FindMacroByName(std::u16string_view name) const;
    // First slot at or after start (negative = 0) with the same event count and events.
    int FindMacroByEvents(const AssignmentCode& code, int start) const;
    // The lowest number in first … last whose name (prefix, five digits, suffix) no macro has;
    // the empty text when all are taken.
    std::u16string FirstFreeName(std::u16string_view prefix, int first, int last,
                                 std::u16string_view suffix = {}) const;
    // Appends a macro: currentMacro is reset to the defaults, gets the name and is stored into the
    // new slot. −1 when the library is full.
    int NewMacro(std::u16string_view name);
    // Appends a macro with the default editor bytes, the name (cut to 15 characters) and the
    // record's device part. −1 when the library is full.
    int AddMacroFromRecord(std::u16string_view name, const MacroRecord& record);
    // Copies all 300 bytes of currentMacro into the slot.
    bool StoreCurrentMacro(int index);
    // currentMacro takes the name (cut to 15) and is stored into the slot; refused for an empty
    // name or an invalid index.
    bool RenameMacro(int index, std::u16string_view name);
    bool SetSlotName(int index, std::u16string_view name, bool alsoCurrent);
    // Removes the slot; the line number that was selected stays selected (the last line when it
    // is now past the end, none for an empty library) and is loaded. Returns the selection.
    int DeleteMacro(int index);
    // Selects a line and loads it: currentMacro takes the slot's name and device part and keeps
    // its own editor bytes 32 … 45. An invalid index clears the selection and resets currentMacro.
    void SelectMacro(int index);
    // Names every unnamed macro (all, or only the selected one) "New-%05d" with the lowest free
    // number 1 … 100; the selected macro's new name also goes into currentMacro. True when it
    // named any (the caller then rebuilds its macro menu).
    bool NameUnnamedMacros(bool all);
    // First slot with an empty name, −1 when none.
    int FirstUnnamedMacro() const;

    // ---- reconciliation of profile entries ---------------------------------------------
    // A macro read from the mouse: named after the library macro with the same events, or added
    // to the library as "[%05d]" (and saved). Entries without events are left alone.
    void RefreshMacroAssignment(MacroRecord& record);
    // A macro read from a profile file: linked by name; a differing macro of the same name is
    // added as name#1, name#2 … (and saved). Entries without events are left alone.
    void RelinkMacroAssignment(MacroRecord& record);

    // ---- refresh of an open macro window -------------------------------------------------
    void SetRefreshTarget(MacroWindowRefresh* target) { refreshTarget_ = target; }
    // Carried out at once when the window is visible, counted while it is being prepared,
    // dropped when it is closed.
    void RequestWindowRefresh();
    // Called by the window just before it is shown: carries out the counted requests once.
    void RunPendingRefreshes();
    int PendingRefreshes() const { return pendingRefreshes_; }

  private:
    void ClearAll();
    // Adds the record under the name (slot = the record with that name), saves, asks for a refresh.
    void AddRelinked(MacroRecord& record, std::u16string_view name);

    std::filesystem::path folder_;
    MacroLibraryFileState loadState_ = MacroLibraryFileState::kMissing;
    std::string loadProblem_;
    uint16_t count_ = 0;
    std::array<MacroRecord, kMacroLibraryCapacity> slots_{};
    uint16_t checkWord_ = 0;
    MacroRecord current_{};
    MacroBackup backup_{};
    int selected_ = -1;
    MacroWindowRefresh* refreshTarget_ = nullptr;
    int pendingRefreshes_ = 0;
};

// "name#n": the name cut so that it and the suffix fit into 15 characters.
std::u16string NumberedMacroName(std::u16string_view name, int number);

}  // namespace kt57
