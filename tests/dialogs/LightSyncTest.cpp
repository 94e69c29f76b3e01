#include "../support/HostileFiles.h"
#include "DialogTestSupport.h"
#include "device/LightSyncData.h"

namespace kt57::gui::test {
namespace {

TEST(LightSyncFileTest, DamagedFilesAreReplacedByTheDefaults) {
    TempFolder dir;
    LightSyncFile file(dir.Path());
    LightSyncBlock custom = DefaultLightSyncBlock();
    custom.effect = kSyncLightTrails;
    custom.syncColour = 0x123456;
    // Has to follow the edits above and precede FileBytes, otherwise the "good" case would carry a
    // stale check word.
    custom.checkWord = custom.ComputeCheckWord();
    auto good = custom.FileBytes();
    std::vector<uint8_t> longer(good.begin(), good.end());
    longer.push_back(0);
    std::vector<uint8_t> badSum(good.begin(), good.end());
    // Flips one bit after the check word was computed and keeps the length at 50, so the size
    // alone cannot give this case away.
    badSum[5] ^= 1;
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> content;
        bool custom;
    } cases[] = {{"missing", std::nullopt, false},
                 {"51 bytes", longer, false},
                 {"bad check word", badSum, false},
                 {"good", std::vector<uint8_t>(good.begin(), good.end()), true}};
    for (const auto& c : cases) {
        // The previous case left a 50-byte file behind; without removing it, "missing" would not
        // be missing.
        std::filesystem::remove(file.Path());
        if (c.content) WriteFile(file.Path().string(), *c.content);
        LightSyncBlock block;
        // A value found in neither expected block, so a load that leaves the block untouched fails
        // the comparison.
        block.effect = 77;
        ASSERT_TRUE(file.LoadLightSync(block)) << c.what;
        EXPECT_EQ(block, c.custom ? LightSyncBlock(custom) : DefaultLightSyncBlock()) << c.what;
        // Holds for each case: a missing or damaged file has been replaced on disk too, and the
        // 51-byte one is back to 50.
        EXPECT_EQ(std::filesystem::file_size(file.Path()), 50u) << c.what;
    }
    EXPECT_EQ(DefaultLightSyncBlock().syncUserColours[1], 0x007FFF);

    // A huge file is refused after one byte more than the block, not read whole.
    kt57::test::MakeSparseFile(file.Path(), kt57::test::kHugeFileSize);
    // Peak memory does not fall again, so the difference after the load bounds what reading the
    // huge file added.
    const long peak = kt57::test::PeakResidentMiB();
    LightSyncBlock block;
    ASSERT_TRUE(file.LoadLightSync(block));
    EXPECT_EQ(block, DefaultLightSyncBlock());
    EXPECT_LT(kt57::test::PeakResidentMiB() - peak, kt57::test::kBoundedReadMiB);
    EXPECT_EQ(std::filesystem::file_size(file.Path()), 50u);
}

class LightSyncDialogTest : public DialogFixture {
  protected:
    void SetUp() override {
        WriteGridSkin(skins, "skin_synchronize.ini",
                      {"Caption Title",
                       "Ok",
                       "Cancel",
                       "Device Icon Keyboard",
                       "Device Icon Mouse",
                       "Device Icon MousePad",
                       "Light Effect Select",
                       "Led RGB Mode",
                       "Led Single Mode",
                       "Led Setup Caption",
                       "Led RGB Mode Caption",
                       "Led Single Mode Caption",
                       "Light Speed TrackBar",
                       "Light Bright TrackBar",
                       "red",
                       "green",
                       "blue",
                       "red_caption",
                       "red_edit",
                       "current color",
                       "UserDef1",
                       "UserDef2",
                       "UserDef9",
                       "AppendToUser"});
    }
};

TEST_F(LightSyncDialogTest, ColorfulCycleDisablesTheColourAndBreatheRestoresIt) {
    LightSyncBlock block = DefaultLightSyncBlock();
    block.syncColour = 0x00FF00;
    env.script = [&] {
        EXPECT_TRUE(Enabled(u"red"));
        EXPECT_TRUE(form.ChannelEdit(0)->isVisible());
        // The LED mode captions come from the language table like every other caption.
        EXPECT_EQ(form.Skin()->FindElement(u"Led Setup Caption")->caption, u"T334");
        EXPECT_EQ(form.Skin()->FindElement(u"Led RGB Mode Caption")->caption, u"T335");
        EXPECT_EQ(form.Skin()->FindElement(u"Led Single Mode Caption")->caption, u"T336");
        env.menuTag = kSyncColorfulCycle;
        Click(u"Light Effect Select");
        EXPECT_EQ(form.Skin()->FindElement(u"Light Effect Select")->caption, u"T129");
        for (auto name : {u"red", u"red_caption", u"current color", u"UserDef1", u"UserDef9"})
            EXPECT_FALSE(Enabled(name)) << std::string(name, name + 3);
        EXPECT_EQ(form.Skin()->FindElement(u"UserDef1")->colour, kNoColour);
        EXPECT_FALSE(form.ChannelEdit(0)->isVisible());
        env.menuTag = kSyncBreathe;
        Click(u"Light Effect Select");
        EXPECT_TRUE(Enabled(u"red"));
        EXPECT_TRUE(Enabled(u"UserDef1"));
        EXPECT_TRUE(form.ChannelEdit(0)->isVisible());
        EXPECT_EQ(form.Skin()->FindElement(u"green")->position, 255);
        EXPECT_EQ(form.Skin()->FindElement(u"UserDef1")->colour, 0x0000FFu);
        Click(u"UserDef2");
        Click(u"Ok");
    };
    EXPECT_EQ(form.ShowLightSyncDialog("skin_synchronize.ini", block), 1);
    EXPECT_EQ(block.effect, kSyncBreathe);
    EXPECT_EQ(block.syncColour, 0x007FFFu);
    EXPECT_EQ(block.checkWord, block.ComputeCheckWord());
    EXPECT_FALSE(host.ModalWindowOpen());
}

TEST_F(LightSyncDialogTest, IconsFollowTheConnectedTypesAndCancelKeepsTheBlock) {
    LightSyncBlock block = DefaultLightSyncBlock();
    block.deviceTypes = 0x3;  // keyboard and mouse follow
    const LightSyncBlock before = block;
    env.script = [&] {
        form.SetLightSyncIcons(0x1, false);  // only a keyboard is connected
        EXPECT_TRUE(Enabled(u"Device Icon Keyboard"));
        EXPECT_TRUE(Checked(u"Device Icon Keyboard"));
        EXPECT_FALSE(Enabled(u"Device Icon Mouse"));
        // The mouse bit of 0x3 was kept while no mouse was connected, so its icon comes up ticked
        // as soon as the type appears.
        form.SetLightSyncIcons(0x3, true);  // a mouse arrives
        EXPECT_TRUE(Enabled(u"Device Icon Mouse"));
        EXPECT_TRUE(Checked(u"Device Icon Mouse"));
        Click(u"Device Icon Keyboard");
        // Unticking the keyboard clears bit 0: 0x3 becomes 0x2.
        EXPECT_EQ(form.SyncState().deviceTypes, 0x2u);
        Click(u"Led RGB Mode");
        EXPECT_FALSE(Enabled(u"red"));
        Click(u"Cancel");
    };
    EXPECT_EQ(form.ShowLightSyncDialog("skin_synchronize.ini", block), 2);
    EXPECT_EQ(block, before);
    form.SetLightSyncIcons(0x1, false);  // no dialog open: nothing happens
    EXPECT_EQ(form.Skin(), nullptr);
}

}  // namespace
}  // namespace kt57::gui::test

#include "dialogs/EditDialogTour.h"

namespace kt57::gui::test {
namespace {

TEST_F(LightSyncDialogTest, TourRendersTheDialogsWhoseSkinsExistAndLeavesNothingOpen) {
    const auto images = RenderEditDialogsForTour(form, host);
    // The fixture writes a single skin, skin_synchronize.ini, so the tour yields one image and
    // passes over dialogs without a skin.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].first, "skin_synchronize");
    EXPECT_EQ(images[0].second.size(), QSize(640, 400));
    EXPECT_FALSE(host.ModalWindowOpen());
    EXPECT_EQ(form.CurrentMode(), TFormEdit::Mode::None);
    LightSyncBlock block = DefaultLightSyncBlock();
    // A skin that cannot be loaded gives the same result as Cancel, and no modal window is left
    // registered with the host.
    EXPECT_EQ(form.ShowLightSyncDialog("missing.ini", block), 2);
    EXPECT_FALSE(host.ModalWindowOpen());
}

}  // namespace
}  // namespace kt57::gui::test
