#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include "EmulatorTestHost.h"
#include "TempFolder.h"
#include "emulator/EmulatorInitCommand.h"
#include "emulator/EmulatorState.h"

namespace kt57::test {
namespace {

namespace fs = std::filesystem;

#if !defined(_WIN32)

// Every save of the emulated mouse replaces its state file as the program's own writer does: a
// read-only state file stays read-only, a device node named as the state file is written through
// and stays a device (as root, renaming over /dev/zero made it a plain file everyone may write).
TEST(EmulatorStateWrite, SavesKeepTheModeAndNeverRenameOverADevice) {
    TempFolder folder;
    const std::string state = (folder / "s.json").string();
    std::ostringstream out, err;
    ASSERT_EQ(RunEmulatorInit({state}, out, err, kTestVendor, kTestProduct), 0) << err.str();
    ASSERT_EQ(::chmod(state.c_str(), 0444), 0);
    EmulatorHost host;
    std::string error;
    ASSERT_TRUE(host.mouse.OpenState(state, error)) << error;
    host.mouse.SetDeviceState(0);  // saved at once
    EXPECT_EQ(host.mouse.LastSaveError(), "");
    struct stat st {};
    ASSERT_EQ(::stat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EmulatorHost reloaded;
    ASSERT_TRUE(reloaded.mouse.LoadState(state, error)) << error;
    EXPECT_EQ(reloaded.mouse.Settings().deviceState, 0);

    const std::string zero = (folder / "zero").string();
    if (::mknod(zero.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0)
        GTEST_SKIP() << "device nodes take root to make";
    EXPECT_EQ(RunEmulatorInit({zero}, out, err, kTestVendor, kTestProduct), 0) << err.str();
    ASSERT_EQ(::lstat(zero.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 5));
    EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{"s.json", "zero"}));
}

#endif

}  // namespace
}  // namespace kt57::test
