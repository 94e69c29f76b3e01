// The model oracle in the normal suite: seeded random sequences of commands, the utility's
// SAVE/Default/Import/Export/profile switch and assignments, restarts, a second program's edits,
// damaged and unreadable files, unplugging and device faults, each step checked against the
// reference model (ModelOracle.cpp); and the kept failing sequences, replayed.
//
// KT57_MODEL_SEQUENCES=N runs N sequences (default 1000 of 10 steps, 200 sanitized, 100 on Windows;
// KT57_MODEL_THREADS workers, default 4), KT57_MODEL_SEED=S starts from another seed (sequence i
// has seed S + i), KT57_MODEL_LENGTH=L makes them L steps long, and KT57_MODEL_FEATURES leaves out
// steps of options an older tool lacks (see Features).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ModelOracle.h"
#include "ModelRegressions.h"

namespace kt57::model {
namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtoull(text, nullptr, 10);
}

TEST(ModelOracle, RandomSequencesKeepEverythingUsersMade) {
    const Features features = Features::FromEnvironment();
#if defined(_WIN32)
    // Under Wine every file operation costs many times what it costs on Linux, where the
    // thousands run: here a hundred check the same rules with Windows' file semantics.
    constexpr uint64_t kDefaultSequences = 100;
#elif defined(__SANITIZE_ADDRESS__)
    // The sanitized build looks for memory faults on the same paths at about twenty times the
    // cost: two hundred sequences take it through them.
    constexpr uint64_t kDefaultSequences = 200;
#else
    constexpr uint64_t kDefaultSequences = 1000;
#endif
    const uint64_t count = EnvNumber("KT57_MODEL_SEQUENCES", kDefaultSequences);
    const uint64_t seed = EnvNumber("KT57_MODEL_SEED", 57);
    const int length = static_cast<int>(EnvNumber("KT57_MODEL_LENGTH", 10));
    // The first failing sequence of each kind, shrunk.
    std::map<std::string, std::pair<uint64_t, std::vector<StepText>>> found;
    // Sequences are independent (each has its own scratch folder, programs and mouse): a few
    // run side by side.
    std::vector<RunResult> results(count);
    std::atomic<uint64_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    const uint64_t threads = std::max<uint64_t>(1, EnvNumber("KT57_MODEL_THREADS", 4));
    for (uint64_t t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (uint64_t i = next++; i < count; i = next++)
                results[i] = RunSequence(GenerateSequence(seed + i, length, features), features);
        });
    for (std::thread& worker : workers) worker.join();
    uint64_t steps = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const RunResult& result = results[i];
        steps += result.executed.size();
        if (!result.failure) continue;
        auto& slot = found[result.failure->signature];
        if (slot.second.empty() || result.executed.size() < slot.second.size())
            slot = {seed + i, result.executed};
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "model oracle: " << count << " sequences, " << steps << " steps in " << seconds
              << " s, " << found.size() << " kinds of failure\n";
    for (const auto& [signature, first] : found) {
        const std::vector<StepText> shrunk = Shrink(first.second, signature, features);
        const RunResult again = RunSequence(shrunk, features);
        ADD_FAILURE() << "[" << signature << "] seed " << first.first
                      << (again.failure
                              ? ", after step " + std::to_string(again.failure->step + 1) + ": " +
                                    again.failure->message
                              : std::string())
                      << "\nshrunk from " << first.second.size() << " to " << shrunk.size()
                      << " steps:\n"
                      << Transcript(shrunk);
    }
}

// KT57_MODEL_REPLAY=FILE replays one sequence, a step a line as the failures print them (the
// set-up lines of a transcript are left out), and prints what each step did.
TEST(ModelOracle, ReplaysAGivenSequence) {
    const char* file = std::getenv("KT57_MODEL_REPLAY");
    if (!file || !*file) GTEST_SKIP() << "KT57_MODEL_REPLAY names no sequence to replay";
    std::ifstream in(file);
    ASSERT_TRUE(in) << "cannot read " << file;
    std::vector<StepText> steps;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.rfind("kt57ctl emulator init", 0) == 0 ||
            line.rfind("# (", 0) == 0)
            continue;
        steps.push_back(line);
    }
    const RunResult result = RunSequence(steps, Features::FromEnvironment());
    std::cout << Transcript(result.executed);
    EXPECT_FALSE(result.failure) << "[" << result.failure->signature << "] after step "
                                 << result.failure->step + 1 << ": " << result.failure->message;
}

// The model itself: sequences that today's programs carry out without loss pass, so a failure
// of the random run is the programs', not a wrong expectation.
TEST(ModelOracle, AcceptsSequencesThatLoseNothing) {
    const std::string cli = "kt57ctl --config-dir c --emulate=s.json ";
    const std::vector<std::vector<StepText>> sequences = {
        {cli + "info", cli + "read", "# unplug", "kt57ctl --config-dir c info", "# plug",
         cli + "info"},
        {cli + "macro import m/M1.macro", cli + "macro import m/M2.macro", cli + "macro delete M1"},
        {cli + "info", cli + "profile factory 3 --out x/f3.KT57Mx",
         cli + "profile export 0 --out x/e0.KT57Mx", cli + "profile import 0 x/bad.KT57Mx"},
        {cli + "info", "# utility start", "# utility show 2", "# utility export x/u0.KT57Mx",
         "# utility show 0", "# utility assign button.2 \"function=Middle Click\" SAVE",
         "# utility quit", cli + "profile export 0 --out x/e1.KT57Mx"},
        {cli + "info", "# unreadable Default4.KT57Mx", "# repair Default4.KT57Mx",
         "# fault drop-at 3", cli + "info"},
    };
    for (const auto& steps : sequences) {
        const RunResult result = RunSequence(steps, Features::FromEnvironment());
        EXPECT_EQ(result.skipped, 0u) << Transcript(steps);
        EXPECT_FALSE(result.failure)
            << "[" << result.failure->signature << "] after step " << result.failure->step + 1
            << ": " << result.failure->message << "\n"
            << Transcript(steps);
    }
}

class ModelRegression : public ::testing::TestWithParam<RegressionCase> {};

TEST_P(ModelRegression, ReplaysWithoutLoss) {
    const RegressionCase& c = GetParam();
    const RunResult result = RunSequence(c.steps, Features::FromEnvironment());
    ASSERT_EQ(result.skipped, 0u) << "a step of the kept sequence no longer applies:\n"
                                  << Transcript(result.executed);
    EXPECT_FALSE(result.failure) << c.what << "\n[" << result.failure->signature << "] after step "
                                 << result.failure->step + 1 << ": " << result.failure->message
                                 << "\n"
                                 << Transcript(c.steps);
}

INSTANTIATE_TEST_SUITE_P(Kept, ModelRegression, ::testing::ValuesIn(KeptSequences()),
                         [](const ::testing::TestParamInfo<RegressionCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kt57::model
