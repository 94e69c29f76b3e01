// kt57ctl entry point; the commands live in the kt57_cli library.
#include <iostream>

#include "cli/Kt57Ctl.h"

int main(int argc, char** argv) {
    return kt57::cli::RunKt57Ctl(argc, argv, std::cout, std::cerr);
}
