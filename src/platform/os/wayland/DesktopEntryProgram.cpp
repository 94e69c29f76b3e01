/*
 * Finds the executable behind a compositor's app id by reading desktop entries. ProgramOfAppId
 * checks the id, looks for its entry in the application folders, passes the Exec value through
 * ProgramOfExec to get the program word, and has FindOnPath turn that into a path with links
 * resolved. The folders come in a DesktopEntryFolders, whose order is the order of precedence. An
 * empty string means "not found" at each stage and moves the search on.
 */
#include "platform/os/wayland/DesktopEntryProgram.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kt57::platform {

namespace {
// An unset and an empty variable both give the fallback. Empty pieces are dropped, so "/a::/b:"
// yields "/a" and "/b", and callers may use front() on each piece.
std::vector<std::string> SplitColons(const char* value, const char* fallback) {
    std::string text = value != nullptr && *value != 0 ? value : fallback;
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string Resolved(const std::string& path) {
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(path, ec);
    return ec ? std::string() : canonical.string();
}

bool IsExecutableFile(const std::string& path) {
    std::error_code ec;
    // The file type is tested too, because X_OK alone also succeeds for a folder that can be
    // entered.
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& program, const std::vector<std::string>& path) {
    if (program.empty()) return {};
    // A name with a slash is not searched for. It must be absolute, since a relative one would
    // depend on the working directory.
    if (program.find('/') != std::string::npos)
        return program.front() == '/' && IsExecutableFile(program) ? Resolved(program) : "";
    for (const auto& folder : path) {
        const std::string candidate = folder + "/" + program;
        if (IsExecutableFile(candidate)) return Resolved(candidate);
    }
    return {};
}

// The "Exec" of the [Desktop Entry] group; empty when there is none.
std::string ExecOfEntry(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Any other group header switches this off again, so the Exec of a "[Desktop Action
            // ...]" group is not taken.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        // Matches only at the start of the line, which leaves out "TryExec"; a longer key such as
        // "ExecFoo" fails the test for '=' below.
        if (!inEntry || line.rfind("Exec", 0) != 0) continue;
        size_t i = 4;
        while (i < line.size() && line[i] == ' ') ++i;
        if (i < line.size() && line[i] == '=') return line.substr(i + 1);
    }
    return {};
}
}  // namespace

DesktopEntryFolders DesktopEntryFolders::FromProcess() {
    DesktopEntryFolders f;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && *dataHome == '/')
        f.applications.push_back(std::string(dataHome) + "/applications");
    else if (home != nullptr && *home == '/')
        f.applications.push_back(std::string(home) + "/.local/share/applications");
    for (const auto& d : SplitColons(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        if (d.front() == '/') f.applications.push_back(d + "/applications");
    for (const auto& d : SplitColons(std::getenv("PATH"), "/usr/local/bin:/usr/bin:/bin"))
        if (d.front() == '/') f.path.push_back(d);
    return f;
}

// Splits into words and skips a leading env with its assignments: env A=1 "/opt/My App/run" %U
// gives four words, first moves from 1 to 2, and the result is /opt/My App/run.
std::string ProgramOfExec(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            // An opening quote starts or continues a word, so a"b c" is the single word ab c.
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
        if (words.size() > 64) break;
    }
    if (inWord) words.push_back(word);
    size_t first = 0;
    if (!words.empty() && (words[0] == "env" || words[0] == "/usr/bin/env")) {
        first = 1;
        while (first < words.size() && words[first].find('=') != std::string::npos &&
               words[first].front() != '-')
            ++first;
    }
    return first < words.size() ? words[first] : std::string();
}

std::string ProgramOfAppId(std::string_view appId, const DesktopEntryFolders& folders) {
    if (appId.empty() || appId.find('/') != std::string_view::npos || appId == "." ||
        appId == ".." || appId.find('\0') != std::string_view::npos)
        return {};
    // Lowers ASCII letters only, which keeps the result independent of the locale.
    std::string lower(appId);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The id as given is tried in all folders before the lower-case form is tried in any.
    for (const std::string& name : {std::string(appId), lower}) {
        for (const auto& folder : folders.applications) {
            const std::string exec = ExecOfEntry(folder + "/" + name + ".desktop");
            if (exec.empty()) continue;
            // An entry whose program is not installed does not end the search; a later folder may
            // hold a usable one.
            if (auto program = FindOnPath(ProgramOfExec(exec), folders.path); !program.empty())
                return program;
        }
    }
    return FindOnPath(std::string(appId), folders.path);
}

}  // namespace kt57::platform
