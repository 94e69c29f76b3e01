#pragma once

// What the two fronts of the emulated KT57 (kt57-uhid, kt57-usb) do alike around their own sink:
// open the mouse's state file and transfer log, then serve the commands of standard input or a
// control FIFO until "quit".

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "CommandReader.h"
#include "UhidFront.h"
#include "emulator/EmulatedKt57.h"
#include "platform/QueuedEventLoop.h"

namespace kt57::uhid {

// The state file and the transfer log (either may be empty: none); false with a sentence on
// standard error.
inline bool OpenMouseFiles(const char* program, EmulatedKt57& mouse, const std::string& statePath,
                           const std::string& logPath) {
    std::string error;
    if (!statePath.empty() && !mouse.OpenState(statePath, error)) {
        std::cerr << program << ": the state file " << statePath << " cannot be used: " << error
                  << ".\n";
        return false;
    }
    if (!logPath.empty() && !mouse.SetLogFile(logPath, error)) {
        std::cerr << program << ": the transfer log " << logPath << " cannot be opened: " << error
                  << ".\n";
        return false;
    }
    return true;
}

// Plugs the mouse in (unless told not to), says "ready" and answers each command with "ok
// COMMAND" or "error: SENTENCE" until "quit" or the loop's end. The exit status: 1 when the
// control FIFO cannot be opened, the mouse cannot be plugged in or its state was not saved.
inline int ServeFront(const char* program, platform::HeadlessEventLoop& loop, UhidFront& front,
                      EmulatedKt57& mouse, const std::string& controlPath, bool startPlugged) {
    int controlFd = STDIN_FILENO;
    if (!controlPath.empty()) {
        // Read and write, so the FIFO never reads as ended between two writers.
        controlFd = ::open(controlPath.c_str(), O_RDWR | O_CLOEXEC);
        if (controlFd < 0) {
            std::cerr << program << ": " << controlPath << " cannot be opened ("
                      << std::strerror(errno) << ").\n";
            return 1;
        }
    }
    if (startPlugged && !front.Plug()) {
        std::cerr << program << ": the emulated KT57 could not be plugged in"
                  << (front.LastError().empty() ? "" : ": " + front.LastError()) << ".\n";
        return 1;
    }
    std::cout << "ready" << std::endl;

    CommandReader reader(loop, controlFd, [&](const std::string& line) {
        if (line == "quit") {
            std::cout << "ok quit" << std::endl;
            loop.Terminate();
            return;
        }
        std::string problem;
        if (front.RunCommand(line, problem))
            std::cout << "ok " << line << std::endl;
        else
            std::cout << "error: " << problem << std::endl;
    });
    while (!loop.IsTerminating()) loop.WaitForMessages(1000);
    if (!mouse.LastSaveError().empty()) {
        std::cerr << program << ": the state file was not saved: " << mouse.LastSaveError()
                  << ".\n";
        return 1;
    }
    return 0;
}

}  // namespace kt57::uhid
