// kt57ctl entry point; the commands live in the kt57_cli library.
#include <iostream>

int main() {
    std::cerr << "kt57ctl: no commands yet\n";
    return 2;
}
