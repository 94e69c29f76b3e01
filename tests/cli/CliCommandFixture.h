#pragma once

// The command tests' scratch set-up: a fresh folder whose "config" subfolder is the utility's
// configuration folder, and one command group of kt57ctl run in-process with captured output.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "cli/CliContext.h"

namespace kt57::cli::test {

using kt57::test::ReadBytes;

class CliCommandFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        root = kt57::test::MakeTempFolder("kt57-cli-");
        ASSERT_FALSE(root.empty());
        config = root / "config";
        options.configDir = config.string();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // The command group under test.
    virtual int Dispatch(const CliContext& ctx, const std::vector<std::string>& args) = 0;

    int Run(std::vector<std::string> args, bool json = false) {
        out.str("");
        err.str("");
        options.json = json;
        CliContext ctx{options, out, err, "", {}, nullptr};
        return Dispatch(ctx, args);
    }

    std::filesystem::path root, config;
    CliOptions options;
    std::ostringstream out, err;
};

}  // namespace kt57::cli::test
