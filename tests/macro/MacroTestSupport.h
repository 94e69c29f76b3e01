#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "TestMacros.h"
#include "macro/MacroLibrary.h"
#include "support/KeyNames.h"

namespace kt57::test {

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
