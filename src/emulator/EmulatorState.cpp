#include "emulator/EmulatorState.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "emulator/EmulatorBytes.h"
#include "support/AtomicFile.h"
#include "support/Utf8Path.h"

namespace kt57 {

namespace {

using nlohmann::json;

// Zero-padded to four digits because FromJson refuses keys of another length; address 0x0040
// becomes "0040".
std::string HexKey(uint16_t address) {
    char key[8];
    std::snprintf(key, sizeof key, "%04X", address);
    return key;
}

// Reads an unsigned integer field within [0, max]; false with error otherwise.
template <typename T>
bool ReadNumber(const json& doc, const char* name, uint32_t max, T& out, std::string& error) {
    const auto it = doc.find(name);
    // Negative numbers, fractions and strings are not unsigned numbers, so they fail here. The
    // comparison is made in 64 bits before the cast, so 65536 in a 16-bit field is refused instead
    // of wrapping to 0.
    if (it == doc.end() || !it->is_number_unsigned() || it->template get<uint64_t>() > max) {
        error = std::string("the field \"") + name + "\" is missing or not a number from 0 to " +
                std::to_string(max);
        return false;
    }
    out = static_cast<T>(it->template get<uint64_t>());
    return true;
}

}  // namespace

std::string EmulatorState::ToJson() const {
    json doc;
    doc["vendorId"] = vendorId;
    doc["productId"] = productId;
    doc["firmwareVersion"] = firmwareVersion;
    doc["deviceState"] = deviceState;
    doc["stageCount"] = stageCount;
    doc["dpiStepCount"] = dpiStepCount;
    doc["dpiTable"] = dpiTable;
    json mem = json::object();
    // Undefined bytes get no entry at all, so they are undefined again after loading, not stored
    // as 0xFF.
    for (const EmulatedMemory::Segment& s : memory.Segments())
        mem[HexKey(s.start)] = emulator_bytes::ToHex(s.bytes.data(), s.bytes.size());
    doc["memory"] = std::move(mem);
    return doc.dump(2) + "\n";
}

bool EmulatorState::FromJson(const std::string& text, EmulatorState& state, std::string& error) {
    // With exceptions off, malformed text gives a discarded value, which the next test turns into
    // an ordinary error.
    const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the state is not a JSON object";
        return false;
    }
    // Everything is read into this scratch state, so an early return leaves the caller's state
    // unchanged.
    EmulatorState s;
    if (!ReadNumber(doc, "vendorId", 0xFFFF, s.vendorId, error) ||
        !ReadNumber(doc, "productId", 0xFFFF, s.productId, error) ||
        !ReadNumber(doc, "firmwareVersion", 0xFFFF, s.firmwareVersion, error) ||
        !ReadNumber(doc, "deviceState", 0xFF, s.deviceState, error) ||
        !ReadNumber(doc, "stageCount", 0xFF, s.stageCount, error) ||
        !ReadNumber(doc, "dpiStepCount", 0xFF, s.dpiStepCount, error))
        return false;

    const auto table = doc.find("dpiTable");
    // The exact size is required because the loop below indexes the list by the length of the
    // fixed array.
    if (table == doc.end() || !table->is_array() || table->size() != s.dpiTable.size()) {
        error = "the field \"dpiTable\" must be a list of 10 numbers";
        return false;
    }
    for (size_t i = 0; i < s.dpiTable.size(); ++i) {
        const json& v = (*table)[i];
        // Zero is accepted here, although the init command takes only entries from 1 upwards.
        if (!v.is_number_unsigned() || v.get<uint64_t>() > 0xFFFF) {
            error = "the field \"dpiTable\" must hold numbers from 0 to 65535";
            return false;
        }
        s.dpiTable[i] = static_cast<uint16_t>(v.get<uint64_t>());
    }

    const auto mem = doc.find("memory");
    if (mem == doc.end() || !mem->is_object()) {
        error = "the field \"memory\" is missing or not an object";
        return false;
    }
    for (const auto& [key, value] : mem->items()) {
        // A key of the wrong length is replaced by "?", whose odd length makes FromHex fail, so
        // wrong length and wrong digits share one error. Upper-case and lower-case digits are both
        // accepted.
        const auto address = emulator_bytes::FromHex(key.size() == 4 ? key : std::string("?"));
        if (!address) {
            error = "the memory key \"" + key + "\" is not a 4-digit hexadecimal address";
            return false;
        }
        // The key is written high byte first, unlike the words in the mouse's memory: "7E00" gives
        // the bytes 0x7E and 0x00 and so address 0x7E00.
        const uint16_t start = static_cast<uint16_t>((*address)[0] << 8 | (*address)[1]);
        const auto bytes =
            value.is_string() ? emulator_bytes::FromHex(value.get<std::string>()) : std::nullopt;
        if (!bytes) {
            error = "the memory at " + key + " is not hexadecimal text";
            return false;
        }
        // The start always fits 16 bits, but the run may be too long for it: two bytes at "FFFF"
        // are refused.
        if (!s.memory.Write(start, bytes->data(), bytes->size())) {
            error = "the memory at " + key + " reaches past address FFFF";
            return false;
        }
    }
    state = std::move(s);
    return true;
}

bool LoadEmulatorState(const std::string& path, EmulatorState& state, std::string& error) {
    const FileRead file = ReadRegularFile(PathFromUtf8(path), kMaxEmulatorStateFileSize);
    switch (file.status) {
        case FileReadStatus::kRead:
            break;
        case FileReadStatus::kNotRegularFile:
            error = "The emulator state file " + path + " is not a regular file.";
            return false;
        case FileReadStatus::kTooLarge:
            error = "The emulator state file " + path + " is larger than " +
                    std::to_string(kMaxEmulatorStateFileSize / (1024 * 1024)) +
                    " MiB, too large for a state file.";
            return false;
        // Takes every remaining status, so a new one added to the reader ends in an error and not
        // in parsing.
        default:
            error = "Cannot read the emulator state file " + path + ".";
            return false;
    }
    std::string why;
    // FromJson reports a clause without capital or full stop, which is wrapped in a sentence
    // naming the file.
    if (!EmulatorState::FromJson(std::string(file.bytes.begin(), file.bytes.end()), state, why)) {
        error = "The emulator state file " + path + " is invalid: " + why + ".";
        return false;
    }
    return true;
}

bool SaveEmulatorState(const std::string& path, const EmulatorState& state, std::string& error) {
    return WriteFileAtomically(path, state.ToJson(), error);
}

bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string& error) {
    // The writer of the program's own files: flushed to the disk before the rename, the mode and
    // owner of a replaced file kept, FIFOs and devices written through, links held to the rules
    // for shared folders.
    std::string why;
    if (!kt57::WriteFileAtomically(PathFromUtf8(path), contents.data(), contents.size(), &why)) {
        error = "Cannot write " + path + ": " + why + ".";
        return false;
    }
    return true;
}

}  // namespace kt57
