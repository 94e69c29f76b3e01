#pragma once

// Macro records for the tests.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "macro/MacroRecord.h"

namespace kt57::test {

// A macro record with the given name and events (kind 8, played once).
inline MacroRecord MakeMacro(std::u16string_view name, std::initializer_list<uint16_t> events) {
    MacroRecord record = DefaultMacro();
    record.SetName(name);
    size_t i = 0;
    for (uint16_t word : events) record.assignment.SetEvent(i++, word);
    record.assignment.eventCount = static_cast<uint8_t>(events.size());
    return record;
}

}  // namespace kt57::test
