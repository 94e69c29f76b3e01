#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "macro/MacroLibrary.h"
#include "support/KeyNames.h"

namespace kt57::test {

// A fresh configuration folder, removed at the end.
class MacroTempFolder {
  public:
    MacroTempFolder() {
        std::random_device device;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ =
                std::filesystem::temp_directory_path() / ("kt57-macro-" + std::to_string(device()));
            if (std::filesystem::create_directory(path_)) return;
        }
        ADD_FAILURE() << "cannot create a temporary folder";
    }
    ~MacroTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    MacroTempFolder(const MacroTempFolder&) = delete;
    MacroTempFolder& operator=(const MacroTempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A macro record with the given name and events (kind 8, played once).
inline MacroRecord MakeMacro(std::u16string_view name, std::initializer_list<uint16_t> events) {
    MacroRecord record = DefaultMacro();
    record.SetName(name);
    size_t i = 0;
    for (uint16_t word : events) record.assignment.SetEvent(i++, word);
    record.assignment.eventCount = static_cast<uint8_t>(events.size());
    return record;
}

// Appends a macro to the library as the window would: a new slot holding the record.
inline int AddMacro(MacroLibrary& library, const MacroRecord& record) {
    const int index = library.NewMacro(record.Name());
    library.CurrentMacro() = record;
    library.StoreCurrentMacro(index);
    return index;
}

// Key names without an operating system behind them.
struct TestKeys {
    BuiltInKeyNameService service;
    KeyNames names{service};
};

}  // namespace kt57::test
