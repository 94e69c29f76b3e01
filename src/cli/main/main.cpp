// kt57ctl entry point; the commands live in the kt57_cli library.
#include <iostream>
#include <string>
#include <vector>

#include "cli/Kt57Ctl.h"
#include "cli/main/Utf8CommandLine.h"

int main(int argc, char** argv) {
    kt57::UseUtf8ForNarrowFileNames();
#ifdef _WIN32
    // Everything the commands print is UTF-8.
    SetConsoleOutputCP(CP_UTF8);
#endif
    std::vector<std::string> args = kt57::Utf8Arguments(argc, argv);
    std::vector<const char*> words{argc > 0 ? argv[0] : "kt57ctl"};
    for (const std::string& arg : args) words.push_back(arg.c_str());
    return kt57::cli::RunKt57Ctl(static_cast<int>(words.size()), words.data(), std::cout,
                                 std::cerr);
}
