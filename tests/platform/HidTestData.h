/*
 * Reads a named hex-text descriptor into bytes for the HID tests.
 */
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hid/HidReportDescriptor.h"

namespace kt57::platform::testing {

// A report descriptor kept as hex text in tests/data/hid.
inline std::vector<uint8_t> LoadDescriptor(const std::string& name) {
    const std::string path = std::string(KT57_TEST_DATA_DIR) + "/hid/" + name;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto bytes = ParseHexBytes(text.str());
    // EXPECT is used because ASSERT cannot return from a non-void function; after a failed read
    // the caller carries on with an empty vector.
    EXPECT_TRUE(in && bytes && !bytes->empty()) << "cannot read " << path;
    return bytes.value_or(std::vector<uint8_t>{});
}

}  // namespace kt57::platform::testing
