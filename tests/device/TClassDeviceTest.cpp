/*
 * Checks the base device class through a TestDevice that no registry owns and no bus feeds. The
 * tests set its public fields directly to bring about a state, call one method and read the fields
 * back. They cover profile and page selection, listing, the firmware range, the update state and
 * the parsing of firmware file names.
 */
#include <gtest/gtest.h>

#include "DeviceTestFixture.h"

namespace kt57::testing {
namespace {

class TClassDeviceTest : public ::testing::Test {
  protected:
    // The clock starts at a value other than zero, so finding 4242 in lastActivityTick shows that
    // it was read from the loop and isn't a default.
    platform::VirtualEventLoop loop{4242};
    HeadlessHostServices host{loop};
    TestDevice device{loop, host, kTestVendor, kTestProduct};
};

TEST_F(TClassDeviceTest, InitialState) {
    EXPECT_FALSE(device.busy);
    EXPECT_TRUE(device.firmwareSupported);
    EXPECT_EQ(device.firmwareVersion, -1);
    EXPECT_EQ(device.lastActivityTick, 4242u);
    EXPECT_EQ(device.connectionCount, 0);
    EXPECT_EQ(device.hidDevice, nullptr);
    EXPECT_EQ(device.currentPage, 0);
    EXPECT_EQ(device.requestedPage, -1);
    EXPECT_EQ(device.builtInFirmwareVersion, -1);
    EXPECT_TRUE(device.updateDeselected);
    EXPECT_FALSE(device.IsUsable());
    EXPECT_FALSE(device.IsVirtual());
    EXPECT_FALSE(device.IsListed(false));
    // No HID identity makes a class virtual.
    TestDevice noIdentity(loop, host, -1, 5);
    EXPECT_TRUE(noIdentity.IsVirtual());
}

TEST_F(TClassDeviceTest, SelectProfileValidates) {
    for (int bad : {5, -1}) {
        // The argument comes back even when it is refused, so the return value doesn't tell
        // whether the profile changed. The shown profile and the hook counter do.
        EXPECT_EQ(device.SelectProfile(bad), bad);
        EXPECT_EQ(device.shownProfile, 0);
        EXPECT_EQ(device.profileSelectedCalls, 0);
    }
    EXPECT_EQ(device.SelectProfile(4), 4);
    EXPECT_EQ(device.shownProfile, 4);
    EXPECT_EQ(device.profileSelectedCalls, 1);
}

TEST_F(TClassDeviceTest, SelectPageShowsOnlyExistingPageSkins) {
    auto skin = std::make_unique<RecordingSkin>();
    RecordingSkin* page1 = skin.get();
    device.pageSkins[1] = std::move(skin);

    // A page without a skin is remembered as requested while the current page stays. A negative
    // page is dropped before that, so requestedPage still holds 2 afterwards.
    device.SelectPage(4);
    EXPECT_EQ(device.requestedPage, 4);
    EXPECT_EQ(device.currentPage, 0);
    device.SelectPage(2);  // no skin for page 2
    EXPECT_EQ(device.requestedPage, 2);
    EXPECT_EQ(device.currentPage, 0);
    EXPECT_EQ(device.pageShownCalls, 0);
    device.SelectPage(-1);
    EXPECT_EQ(device.requestedPage, 2);

    device.SelectPage(1);
    EXPECT_EQ(device.currentPage, 1);
    EXPECT_EQ(page1->shown, 1);
    EXPECT_EQ(device.pageShownCalls, 1);

    // The base page-skin creation drops the skins and goes back to page 0.
    EXPECT_EQ(device.CreatePageSkins("skins/", nullptr, nullptr), 1);
    EXPECT_EQ(device.pageSkins[1], nullptr);
    EXPECT_EQ(device.currentPage, 0);
}

TEST_F(TClassDeviceTest, PageEntryOfTheBaseTable) {
    ASSERT_EQ(device.PageTable(), 3);
    // The table has three rows, so 2 is the last valid index; 3 and -1 give an empty result.
    const auto last = device.PageEntry(2);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->tabText, 89);
    EXPECT_EQ(last->captionText, 89);
    EXPECT_FALSE(device.PageEntry(3));
    EXPECT_FALSE(device.PageEntry(-1));
}

TEST_F(TClassDeviceTest, ProgramProfileIgnoresCaseAndEmptySlots) {
    const std::u16string path = u"C:\\Games\\Game.exe";
    std::copy(path.begin(), path.end(), device.profilePrograms[2].begin());
    device.appliedProfile = 3;
    EXPECT_EQ(device.ProgramProfile(2, u"c:\\games\\GAME.EXE"), 3);
    // A path one character shorter and one a character longer both fail, so the whole string has
    // to match and not merely its beginning.
    EXPECT_EQ(device.ProgramProfile(2, u"c:\\games\\GAME.EX"), -1);
    EXPECT_EQ(device.ProgramProfile(2, u"c:\\games\\GAME.EXE2"), -1);
    EXPECT_EQ(device.ProgramProfile(1, u""), -1);  // an empty slot belongs to no program
    EXPECT_EQ(device.ProgramProfile(5, path), -1);
}

TEST_F(TClassDeviceTest, ApplyAndReloadDefaults) {
    device.SelectProfile(2);
    // With false nothing is applied and appliedProfile stays 0. With true it takes the shown
    // profile, 2.
    device.ApplySelectedProfile(false);
    EXPECT_EQ(device.appliedProfile, 0);
    device.ApplySelectedProfile(true);
    EXPECT_EQ(device.appliedProfile, 2);

    device.activeProfile = 4;
    device.ReloadSettings(false);  // neither virtual nor usable: nothing
    EXPECT_EQ(device.shownProfile, 2);
    // Being virtual is enough for the reload to go ahead, and the shown profile moves from 2 to
    // the active 4.
    device.virtualDevice = true;
    device.ReloadSettings(false);
    EXPECT_EQ(device.shownProfile, 4);
}

TEST_F(TClassDeviceTest, ListedDuringAFirmwareUpdate) {
    device.virtualDevice = true;
    EXPECT_TRUE(device.IsListed(false));
    EXPECT_FALSE(device.IsListed(true));  // not initialised
    // An update with no device named waives the initialised check, but a device that is neither
    // virtual nor usable stays unlisted. Naming the device, as done further down, lists it even
    // so.
    host.SetFirmwareUpdate(true, nullptr);
    EXPECT_TRUE(device.IsListed(true));  // initialised is not asked while updating
    device.virtualDevice = false;
    EXPECT_FALSE(device.IsListed(false));
    host.SetFirmwareUpdate(true, &device);  // the device under update, gone for the moment
    EXPECT_TRUE(device.IsListed(true));
}

TEST_F(TClassDeviceTest, AttachedFirmwareIsSupportedInsideTheDescriptorsRange) {
    // Both limits belong to the range: 0x0599 is supported and 0x059A, the next value, is not. The
    // value -1 of a detached device counts as unsupported. The version is stored in every case.
    const struct {
        int32_t version;
        bool supported;
    } cases[] = {{0x04FF, false}, {0x0500, true}, {0x0599, true}, {0x059A, false}, {-1, false}};
    for (const auto& c : cases) {
        device.SetAttachedFirmware(c.version);
        EXPECT_EQ(device.firmwareVersion, c.version);
        EXPECT_EQ(device.firmwareSupported, c.supported) << std::hex << c.version;
    }
}

TEST_F(TClassDeviceTest, ClearedUpdateStateOffersNothingAndKeepsNoLines) {
    // Each field is first moved away from its cleared value, otherwise the checks after
    // ClearUpdateState would pass without it doing anything.
    device.OfferUpdate();
    device.updateDeselected = false;
    device.builtInFirmwareSuppressed = true;
    device.firmwareLines = {":00000001FF"};
    EXPECT_TRUE(device.updateAvailable);
    device.ClearUpdateState();
    EXPECT_FALSE(device.updateAvailable);
    EXPECT_TRUE(device.updateDeselected);
    EXPECT_FALSE(device.builtInFirmwareSuppressed);
    EXPECT_TRUE(device.firmwareLines.empty());
}

// The base parser reads names with the descriptor's prefix; without a prefix nothing parses.
TEST_F(TClassDeviceTest, FirmwareFileNamesParseWithTheDescriptorsPrefix) {
    int version = 0, sum = 0;
    EXPECT_TRUE(device.ParseFirmwareFileName("TEST-210713-1.00-0512-3260.hex", version, sum));
    // The last two groups of the name are read as hex, so 0512 gives 0x0512, which is 1298 in
    // decimal. A name that fails to parse overwrites the outputs with -1.
    EXPECT_EQ(version, 0x0512);
    EXPECT_EQ(sum, 0x3260);
    EXPECT_FALSE(device.ParseFirmwareFileName("OTHER-210713-1.00-0512-3260.hex", version, sum));
    EXPECT_EQ(version, -1);

    DeviceDescriptor unnamed = test::TestDeviceDescriptor();
    unnamed.firmwareNamePrefix.clear();
    TestDevice noPrefix(loop, host, kTestVendor, kTestProduct, unnamed);
    // The zeros make the -1 written on failure visible. The name starts with the dash, so it would
    // fit an empty prefix if that were accepted.
    version = sum = 0;
    EXPECT_FALSE(noPrefix.ParseFirmwareFileName("-210713-1.00-0512-3260.hex", version, sum));
    EXPECT_EQ(version, -1);
    EXPECT_EQ(sum, -1);
}

}  // namespace
}  // namespace kt57::testing
