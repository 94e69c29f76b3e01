#include "support/Autostart.h"

#include <string_view>
#include <system_error>

#include "support/AtomicFile.h"
#include "support/EnvironmentVariable.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace fs = std::filesystem;

namespace {

// Desktop entries are short; anything larger is not one of ours and counts as unreadable.
constexpr size_t kMaxEntryBytes = 64 * 1024;

// The result is a view into the caller's buffer and lives no longer than it. A carriage return is
// dropped at the end only, which lets files with CRLF line ends parse.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// kMissing lets a search go on to the next folder, while kOff ends it just as kStarts does.
enum class EntryState { kMissing, kStarts, kOff };

// What one folder's entry says. Only the [Desktop Entry] group counts; a later key of the same
// name wins, as the desktops read it.
EntryState ReadEntry(const fs::path& folder) {
    // The user folder may be empty; joined with the entry name it would give a relative path,
    // looked up in the current directory.
    if (folder.empty()) return EntryState::kMissing;
    const FileRead read = ReadRegularFile(folder / kAutostartEntryName, kMaxEntryBytes);
    switch (read.status) {
        case FileReadStatus::kMissing:
            return EntryState::kMissing;
        case FileReadStatus::kRead:
            break;
        default:
            // Present but not usable: the desktop starts nothing from it, and it still hides
            // the entries after it.
            return EntryState::kOff;
    }
    const std::string_view text(reinterpret_cast<const char*>(read.bytes.data()),
                                read.bytes.size());
    bool inMain = false;
    bool hidden = false;
    bool gnomeDisabled = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line break runs to the end of the text; pos then lands one past
        // the size and ends the loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header switches this off again, so a Hidden key under an action
            // group has no effect.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        // Assigned on every match, not just set, so Hidden=true followed by Hidden=false ends as
        // false. Spaces around "=" are already trimmed, but the comparison is exact: "True" does
        // not count as true.
        if (key == "Hidden") hidden = value == "true";
        if (key == "X-GNOME-Autostart-enabled") gnomeDisabled = value == "false";
    }
    return hidden || gnomeDisabled ? EntryState::kOff : EntryState::kStarts;
}

// The state the system folders give on their own (the first entry found wins).
EntryState SystemState(const AutostartPlaces& places) {
    for (const fs::path& folder : places.systemFolders) {
        const EntryState state = ReadEntry(folder);
        // An entry that is off stops the search too, and so hides one that starts the utility in a
        // later folder.
        if (state != EntryState::kMissing) return state;
    }
    return EntryState::kMissing;
}

bool WriteUserEntry(const AutostartPlaces& places, const std::string& text, std::string* error) {
    std::error_code ec;
    fs::create_directories(places.userFolder, ec);
    std::error_code again;
    if (!fs::is_directory(places.userFolder, again)) {
        if (!ec) ec = again;
        if (error) {
            *error = "cannot create the folder " + Utf8FromPath(places.userFolder) +
                     (ec ? ": " + ec.message() : std::string());
        }
        return false;
    }
    return WriteFileAtomically(places.userFolder / kAutostartEntryName, text.data(), text.size(),
                               error);
}

bool RemoveUserEntry(const AutostartPlaces& places, std::string* error) {
    const fs::path entry = places.userFolder / kAutostartEntryName;
    std::error_code ec;
    // Does not follow links, so a link whose target is gone is still found, and the link itself is
    // what gets removed.
    const fs::file_status status = fs::symlink_status(entry, ec);
    // No entry is the state asked for, so this is a success.
    if (status.type() == fs::file_type::not_found) return true;
    // Checked first because fs::remove would delete an empty folder.
    if (status.type() == fs::file_type::directory) {
        if (error) *error = Utf8FromPath(entry) + " is a folder; it is left as it is";
        return false;
    }
    if (!fs::remove(entry, ec) || ec) {
        if (error) *error = "cannot remove " + Utf8FromPath(entry) + ": " + ec.message();
        return false;
    }
    return true;
}

// Bytes from 0x80 up are not in the set, so a UTF-8 path with accented letters needs no quotes for
// their sake.
bool IsReserved(unsigned char c) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    return kReserved.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

AutostartPlaces AutostartPlaces::From(const std::string& xdgConfigHome,
                                      const std::string& xdgConfigDirs, const std::string& home) {
    AutostartPlaces places;
    if (!xdgConfigHome.empty() && PathFromUtf8(xdgConfigHome).is_absolute()) {
        places.userFolder = PathFromUtf8(xdgConfigHome) / "autostart";
    } else if (!home.empty()) {
        places.userFolder = PathFromUtf8(home) / ".config" / "autostart";
    }
    const std::string dirs = xdgConfigDirs.empty() ? std::string("/etc/xdg") : xdgConfigDirs;
    size_t pos = 0;
    // For "/etc/xdg:/usr/etc/xdg" the passes cover positions 0 to 8 and 9 to 21, then pos becomes
    // 22 and the loop ends. An empty piece, as after a trailing colon, is not absolute and adds no
    // folder.
    while (pos <= dirs.size()) {
        size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        const fs::path dir = PathFromUtf8(std::string_view(dirs).substr(pos, end - pos));
        if (dir.is_absolute()) places.systemFolders.push_back(dir / "autostart");
        pos = end + 1;
    }
    return places;
}

AutostartPlaces AutostartPlaces::FromProcess() {
    return From(EnvironmentVariable("XDG_CONFIG_HOME"), EnvironmentVariable("XDG_CONFIG_DIRS"),
                EnvironmentVariable("HOME"));
}

bool IsAutostartEnabled(const AutostartPlaces& places) {
    const EntryState user = ReadEntry(places.userFolder);
    // Any user entry settles the answer, even one that is off or cannot be read; the system
    // folders are asked only when there is none.
    if (user != EntryState::kMissing) return user == EntryState::kStarts;
    return SystemState(places) == EntryState::kStarts;
}

bool SetAutostartEnabled(const AutostartPlaces& places, bool enabled, const fs::path& executable,
                         std::string* error) {
    if (places.userFolder.empty()) {
        if (error) *error = "no autostart folder: neither XDG_CONFIG_HOME nor HOME is set";
        return false;
    }
    // The user's entry is left out on purpose: this is what would hold once that entry is gone,
    // and both branches below depend on it.
    const bool systemStarts = SystemState(places) == EntryState::kStarts;
    if (enabled) {
        // Removing the entry also clears an earlier Hidden=true that was covering the system one.
        if (systemStarts) return RemoveUserEntry(places, error);
        // The path needs its own test for being empty, because DesktopExecArgument turns an empty
        // argument into a pair of quotes, not into an empty result.
        if (executable.empty() || DesktopExecArgument(Utf8FromPath(executable)).empty()) {
            if (error) *error = "the program's path cannot be written into a desktop entry";
            return false;
        }
        return WriteUserEntry(places, AutostartEntryText(executable), error);
    }
    if (!systemStarts) return RemoveUserEntry(places, error);
    // ReadEntry reports this entry as kOff, so the search never gets to the system entry.
    return WriteUserEntry(places,
                          "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=KT57\n"
                          "Hidden=true\n",
                          error);
}

// The path must be one that DesktopExecArgument can write, which SetAutostartEnabled checks
// beforehand; otherwise the Exec line would hold no program. "Hide" stays outside the quoted path
// and so remains an argument of its own.
std::string AutostartEntryText(const fs::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=KT57\n"
           "Comment=Starts the KT57 configuration utility in the tray\n"
           "Exec=" +
           DesktopExecArgument(Utf8FromPath(executable)) +
           " Hide\n"
           "Icon=org.kt57project.KT57\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string DesktopExecArgument(const std::string& argument) {
    if (argument.empty()) return "\"\"";
    bool quote = false;
    for (unsigned char c : argument) {
        // A tab passes because it can be written as \t further down. A line break is also in the
        // reserved set but is refused here first.
        if ((c < 0x20 && c != '\t') || c == 0x7f) return std::string();
        if (IsReserved(c)) quote = true;
    }
    // First the quoting of the Exec rules, then the escapes every string value has (a backslash
    // written as two).
    std::string exec;
    // "%" is doubled whether or not quotes are needed, and does not call for them itself: /a%b
    // becomes /a%%b.
    for (char c : argument) {
        if (c == '%') {
            exec += "%%";
        } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            exec += '\\';
            exec += c;
        } else {
            exec += c;
        }
    }
    std::string value = quote ? "\"" : "";
    // For /a$b the first pass gives /a\$b and this one "/a\\$b" within its quotes. A backslash in
    // the argument itself becomes two in the first pass and four here, so the two passes must not
    // be merged or swapped.
    for (char c : exec) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '\t') {
            value += "\\t";
        } else {
            value += c;
        }
    }
    if (quote) value += '"';
    return value;
}

}  // namespace kt57
