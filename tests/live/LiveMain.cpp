// main() of the live test programs: every test runs against the program's own X server, which
// starts with the first test that needs it.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
