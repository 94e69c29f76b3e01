// The emulated mouse's state file: JSON from outside. Accepted state written out again must read
// back as the same state.
#include <string>

#include "FuzzSupport.h"
#include "emulator/EmulatorState.h"

// Feeds the input to the state parser twice, first as text in memory and then through a file on
// disk. States are compared by their JSON text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt57;
    const std::string text(reinterpret_cast<const char*>(data), size);
    EmulatorState state;
    // Taken before parsing, so that a refusal which had already changed part of the state shows up
    // as different text.
    const std::string before = state.ToJson();
    std::string error;
    if (!EmulatorState::FromJson(text, state, error)) {
        fuzz::Require(!error.empty(), "a refused state gives a reason");
        fuzz::Require(state.ToJson() == before, "a refused state leaves the state alone");
    } else {
        const std::string written = state.ToJson();
        EmulatorState again;
        fuzz::Require(EmulatorState::FromJson(written, again, error), "a written state reads back");
        fuzz::Require(again.ToJson() == written, "a written state reads back unchanged");
    }

    const auto path = (fuzz::ScratchFolder() / "state.json").string();
    fuzz::WriteBytes(path, data, size);
    // A fresh state, so nothing parsed above can affect the load.
    EmulatorState loaded;
    (void)LoadEmulatorState(path, loaded, error);
    return 0;
}
