#pragma once

// The model oracle: seeded random sequences of what users do with kt57ctl, the utility (its
// device object, as the window drives it), the configuration folder and the mouse, each step
// checked against a small reference model of what every profile file, the settings file, the
// macro library and the mouse's memory must hold afterwards. A failing sequence is shrunk and
// printed as the command lines that reproduce it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kt57::model {

// Behaviour of the command-line tool the generator asks for (all of it by default; an older
// tool can be tried without what it does not offer).
struct Features {
    // `profile set N --no-apply` (a pending edit of the profile the mouse holds).
    bool noApply = true;
    // `profile revert N` (drops a pending edit: the file takes the mouse's settings again).
    bool revert = true;
    // `profile set` of the profile the mouse holds writes it to an attached mouse at once.
    bool setWritesAtOnce = true;

    // From KT57_MODEL_FEATURES: a comma-separated list of what to leave out, "no-no-apply",
    // "no-revert" and "no-write-at-once" ("no-apply" and "revert" ask for what is there anyway).
    static Features FromEnvironment();
};

// One step, as one line of text: a kt57ctl command line ("kt57ctl apply --profile 2") or a
// "# ..." line for what is not a kt57ctl command (the utility, the user's hands on the files and
// the cable, a fault the emulated mouse will inject).
using StepText = std::string;

struct Failure {
    // What kind of check failed, with numbers replaced by '#' ("file.name", "exit", ...); the
    // shrinker keeps a sequence only while it fails with the same signature.
    std::string signature;
    // The step that failed (index into the executed steps) and what was wrong.
    size_t step = 0;
    std::string message;
};

struct RunResult {
    // The steps that ran (steps whose precondition did not hold are left out).
    std::vector<StepText> executed;
    size_t skipped = 0;
    std::optional<Failure> failure;
};

// Runs a sequence in a fresh scratch folder: `kt57ctl emulator init`, then the steps.
RunResult RunSequence(const std::vector<StepText>& steps, const Features& features);

// A random sequence of `length` steps for a seed.
std::vector<StepText> GenerateSequence(uint64_t seed, int length, const Features& features);

// Shrinks a failing sequence while it fails with the same signature (delta debugging: drops
// chunks of steps, then single steps).
std::vector<StepText> Shrink(const std::vector<StepText>& steps, const std::string& signature,
                             const Features& features);

// The sequence as a shell session: the set-up lines and one line per step.
std::string Transcript(const std::vector<StepText>& steps);

}  // namespace kt57::model
