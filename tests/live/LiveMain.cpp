// main() of the live test programs: every test runs against the program's own X server, which
// starts with the first test that needs it.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A filter that leaves nothing to run is a mistake in the registration, not a pass.
    if (result == 0 && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0 &&
        !::testing::GTEST_FLAG(list_tests)) {
        std::fprintf(stderr, "no live test was selected\n");
        return 1;
    }
    return result;
}
