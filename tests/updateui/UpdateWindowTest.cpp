// The update window on the emulated mouse and its boot loader.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "../update/FirmwareTestImages.h"
#include "UpdateWindowFixture.h"
#include "support/Utf16Field.h"

namespace kt57::gui::test {
namespace {

// The 5.00 is the built-in image's version 0x0500, not the mouse's, so the text is the same
// whether the mouse reports 0x0490 or 0x0499.
constexpr std::u16string_view kItemText = u"KT57Mx(KT57Mx F/W file, V: 5.00)";

// ---- what is offered -------------------------------------------------------------------------

struct OfferCase {
    // Two hex digits on each side of the point: 0x0499 reads as 4.99, 0x0500 as 5.00.
    uint16_t version;
    bool offered;
};

class UpdateOffer : public UpdateWindowFixture, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(UpdateOffer, CountAndFirstViewFollowTheMousesFirmware) {
    const OfferCase c = GetParam();
    Attach(c.version);
    EXPECT_EQ(host.UpdateCount(), c.offered ? 1 : 0);
    // Each listed item is preceded by a line break, so one item gives a leading `\n` and no item
    // gives an empty text.
    EXPECT_EQ(form->UpdateListText(), c.offered ? u"\n" + std::u16string(kItemText) : u"");

    // Queued before Open, because Open does not return until the window closes; the checks run
    // inside its message loop. The closing click at the end of each branch is what lets Open
    // return, otherwise the ten-minute guard reports a failure.
    At(1, [&] {
        EXPECT_TRUE(form->IsUpdateWindowVisible());
        EXPECT_TRUE(host.ModalWindowOpen());
        EXPECT_EQ(form->IsListView(), c.offered);
        if (c.offered) {
            EXPECT_EQ(Caption(List(), u"DeviceSel1"), kItemText);
            EXPECT_TRUE(List().FindElement(u"DeviceSel1")->visible);
            EXPECT_EQ(form->SlotItem(0), 1);
            // Element names count from 1 and slots from 0, so DeviceSel2 belongs to slot 1. A slot
            // without an item holds -1 and its line is hidden.
            for (int line = 2; line <= 10; ++line) {
                SCOPED_TRACE(line);
                EXPECT_FALSE(
                    List().FindElement(u"DeviceSel" + Utf8ToUtf16(std::to_string(line)))->visible);
                EXPECT_EQ(form->SlotItem(line - 1), -1);
            }
            Click(List(), u"Cancel");
        } else {
            // Nothing to offer: the firmware view with the local-file update.
            EXPECT_TRUE(Firmware().IsEnabled(u"Borwse"));
            EXPECT_TRUE(Firmware().IsEnabled(u"Close"));
            EXPECT_TRUE(Firmware().FindElement(u"Caption Hint")->visible);
            EXPECT_EQ(Firmware().FindElement(u"Caption Hint")->textStyles[0].colour, 0x0000FFu);
            EXPECT_EQ(Caption(Firmware(), u"Caption Hint"), Text(264));
            // The file-name field lies over its element, in the skin's font at 12 points.
            QLineEdit* field = form->FileNameField();
            EXPECT_TRUE(field->isVisible());
            const Rect& b = Firmware().FindElement(u"local file name")->bounds;
            // Element bounds are relative to the skin's image control, so its position is added.
            // In the fixture the element is 200 by 20 at 110,40 within the skin.
            const QPoint origin = Firmware().ImageControl()->pos();
            EXPECT_EQ(field->geometry(),
                      QRect(origin.x() + b.left, origin.y() + b.top, b.Width(), b.Height()));
            EXPECT_EQ(field->font().family(), Firmware().Font().family());
            EXPECT_EQ(field->font().pointSize(), 12);
            Click(Firmware(), u"Exit");
        }
    });
    // Cancel on the list and Exit on the firmware view end with the same result.
    EXPECT_EQ(Open(0, 0), TFormUpdate::kModalCancel);
    EXPECT_FALSE(form->IsUpdateWindowVisible());
    EXPECT_FALSE(host.ModalWindowOpen());
    EXPECT_TRUE(host.ShellHookActive());
    // The skins exist only while the window is open, so elements found through List() or
    // Firmware() must not be used after Open returns.
    EXPECT_EQ(form->ListSkin(), nullptr);
    EXPECT_TRUE(host.statuses.empty());
}

// 0x0499 and 0x0500 sit on either side of the limit: a mouse that already has the built-in version
// is not offered it again.
INSTANTIATE_TEST_SUITE_P(Versions, UpdateOffer,
                         ::testing::Values(OfferCase{0x0490, true}, OfferCase{0x0499, true},
                                           OfferCase{0x0500, false}));

using UpdateWindow = UpdateWindowFixture;

// ---- the list --------------------------------------------------------------------------------

TEST_F(UpdateWindow, TicksDecideUpdateAndStayAcrossOpenings) {
    Attach(0x0499);
    At(1, [&] {
        // Lines start unticked (updateDeselected starts set).
        EXPECT_FALSE(List().IsChecked(u"DeviceSel1"));
        EXPECT_FALSE(List().IsEnabled(u"Update"));
        Click(List(), u"DeviceSel1");
        EXPECT_TRUE(List().IsChecked(u"DeviceSel1"));
        // The device stores the opposite of the tick: a ticked line means updateDeselected is
        // false.
        EXPECT_FALSE(Device()->updateDeselected);
        EXPECT_TRUE(List().IsEnabled(u"Update"));
        // A built-in image needs no download.
        EXPECT_FALSE(List().IsEnabled(u"Download"));
        Click(List(), u"DeviceSel1");
        EXPECT_TRUE(Device()->updateDeselected);
        EXPECT_FALSE(List().IsEnabled(u"Update"));
        Click(List(), u"Update");  // disabled: nothing starts
        EXPECT_TRUE(form->IsListView());
        // The third toggle (on, off, on) leaves the line ticked when the window closes, which is
        // the state the second opening has to show.
        Click(List(), u"DeviceSel1");
        Click(List(), u"Close");
    });
    Open(0, 0);
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_EQ(mouse->RestartCount(), 0);

    // The list skin was released in between, so the tick seen here comes from the device's flag
    // and not from the old element.
    At(1, [&] {
        EXPECT_TRUE(List().IsChecked(u"DeviceSel1"));
        EXPECT_TRUE(List().IsEnabled(u"Update"));
        EXPECT_FALSE(List().IsEnabled(u"Download"));
        Click(List(), u"Cancel");
    });
    Open(0, 0);
}

// Escape closes either view as its Cancel / Close would; Enter is the list's "Update" and does
// nothing while "Update" is disabled or on the firmware view.
TEST_F(UpdateWindow, EscapeClosesAndEnterUpdates) {
    Attach(0x0499);
    At(1, [&] {
        ASSERT_TRUE(form->IsListView());
        // The line starts unticked, so Update is disabled and Enter must neither close the window
        // nor start anything; the restart count after Open confirms it.
        QTest::keyClick(form.get(), Qt::Key_Return);  // nothing ticked
        EXPECT_TRUE(form->IsUpdateWindowVisible());
        QTest::keyClick(form.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(Open(0, 0), TFormUpdate::kModalCancel);
    EXPECT_EQ(mouse->RestartCount(), 0);

    At(1, [&] {
        Click(List(), u"DeviceSel1");
        QTest::keyClick(form.get(), Qt::Key_Enter);  // runs the whole update
        // The key press above returns only once the update is over. Posting moves the checks to a
        // later turn of the window's loop, outside that handler.
        Loop().Post([&] {
            ASSERT_TRUE(form->FirmwareSkin()->ImageControl()->isVisible());
            EXPECT_FALSE(form->ListSkin()->ImageControl()->isVisible());
            // Enter must not start a second update from the result view; the restart count of
            // exactly 1 below would show it.
            QTest::keyClick(form.get(), Qt::Key_Return);
            EXPECT_TRUE(form->IsUpdateWindowVisible());
            QTest::keyClick(form.get(), Qt::Key_Escape);
        });
    });
    Open(0, 0);
    EXPECT_EQ(mouse->RestartCount(), 1);
    EXPECT_EQ(mouse->FirmwareVersion(), 0x0500);
    EXPECT_FALSE(form->IsUpdateWindowVisible());
}

TEST_F(UpdateWindow, ListUpdateRunsToTheNewVersionWithTheWindowLocked) {
    Attach(0x0499);
    std::vector<bool> listedWhileAway;
    // Samples the device during recounts in which the update is running but the mouse is off the
    // bus for its restart. It has to stay listed then, although it is not usable.
    host.onRecount = [&] {
        if (host.IsFirmwareUpdateRunning() && !Device()->IsUsable())
            listedWhileAway.push_back(Device()->IsListed(false));
    };
    bool checkedDuringWrite = false;
    // Called by the host from within the running update, after the status has been routed to the
    // window, so the firmware skin can be examined in mid-write. The flag limits the checks to the
    // first writing status and later proves that they ran at all.
    host.onStatus = [&](int status) {
        if (status != kTextDataWriting || checkedDuringWrite) return;
        checkedDuringWrite = true;
        EXPECT_GT(host.UserInterfaceLocks(), 0);
        EXPECT_FALSE(Firmware().IsEnabled(u"Close"));
        EXPECT_FALSE(Firmware().IsEnabled(u"Exit"));
        EXPECT_TRUE(form->FirmwareSkin()->ImageControl()->isVisible());
        // QWidget::close returns false when the close event is ignored.
        EXPECT_FALSE(form->close());  // a window-manager close is refused too
        EXPECT_TRUE(form->IsUpdateWindowVisible());
    };
    At(1, [&] {
        Click(List(), u"DeviceSel1");
        Click(List(), u"Update");  // runs the whole update
        Loop().Post([&] {
            EXPECT_TRUE(form->IsUpdateWindowVisible());
            EXPECT_EQ(Caption(Firmware(), u"Caption State"), u"Firmware update is successful.");
            EXPECT_EQ(Caption(Firmware(), u"Caption Download FileName"), kItemText);
            const TSkinButton* bar = Firmware().FindElement(u"ProgressBar");
            EXPECT_EQ(bar->percentValue, bar->percentMax);
            EXPECT_EQ(bar->caption, u"100%");
            EXPECT_TRUE(Firmware().IsEnabled(u"Close"));
            Click(Firmware(), u"Close");
        });
    });
    Open(0, 0);

    EXPECT_TRUE(checkedDuringWrite);
    // A successful run shows these five in this order and ends with the success text; a failed
    // write shows 225 after 224 instead of going on to 226.
    EXPECT_EQ(host.statuses, (std::vector<int>{222, 224, 226, 228, 230}));
    EXPECT_TRUE(host.boxes.empty()) << "the list's update asks nothing";
    EXPECT_EQ(mouse->FirmwareVersion(), 0x0500);
    EXPECT_EQ(mouse->RestartCount(), 1);
    // The same device object is used again after the restart, now with the new version, which
    // withdraws the offer and empties the list text.
    ASSERT_TRUE(Device()->IsUsable());
    EXPECT_EQ(Device()->firmwareVersion, 0x0500);
    EXPECT_FALSE(Device()->updateAvailable);
    EXPECT_EQ(host.UpdateCount(), 0);
    EXPECT_EQ(form->UpdateListText(), u"");
    // Without at least one sample the comparison below would hold for two empty vectors and prove
    // nothing.
    ASSERT_FALSE(listedWhileAway.empty());
    EXPECT_EQ(listedWhileAway, std::vector<bool>(listedWhileAway.size(), true));
    // A CloseWindows call during the update would also have closed this form through the host, and
    // with it the result the user is meant to read.
    EXPECT_EQ(host.Count().closeWindows, 0);
    EXPECT_EQ(host.UserInterfaceLocks(), 0);
    EXPECT_FALSE(host.IsFirmwareUpdateRunning());
    // The routing has to let go of the skin, or later progress would be sent to the skin of a
    // closed window.
    EXPECT_EQ(host.routing.UpdateSkin(), nullptr);
}

TEST_F(UpdateWindow, UnplugMidDownloadShowsTheFailureAndTheMouseCanBeUpdatedWhenItReturns) {
    Attach(0x0499);
    host.onStatus = [&](int status) {
        // Some frames into the write.
        if (status == kTextDataWriting) mouse->InjectedFaults().unplugAtTransfer = 60;
    };
    At(1, [&] {
        Click(List(), u"DeviceSel1");
        Click(List(), u"Update");
        Loop().Post([&] {
            EXPECT_EQ(Caption(Firmware(), u"Caption State"), u"Data write failed!");
            EXPECT_TRUE(Firmware().IsEnabled(u"Close"));
            Click(Firmware(), u"Close");
        });
    });
    Open(0, 0);
    EXPECT_EQ(host.statuses, (std::vector<int>{222, 224, 225}));
    EXPECT_FALSE(Device()->IsUsable());
    EXPECT_EQ(host.UpdateCount(), 0);
    EXPECT_FALSE(host.IsFirmwareUpdateRunning());
    EXPECT_FALSE(host.IsDownloadPhase());
    EXPECT_EQ(host.UserInterfaceLocks(), 0);

    host.onStatus = nullptr;
    host.statuses.clear();
    ASSERT_TRUE(mouse->Plug());
    ASSERT_TRUE(Loop().RunUntil([&] { return Device()->IsUsable(); }, 1000));
    // Its application area half rewritten, the mouse comes back in its boot loader.
    EXPECT_EQ(Device()->firmwareVersion, 0x0000);
    EXPECT_FALSE(Device()->firmwareSupported);
    EXPECT_EQ(host.UpdateCount(), 1);

    At(1, [&] {
        Click(List(), u"DeviceSel1");
        Click(List(), u"Update");
        Loop().Post([&] { Click(Firmware(), u"Close"); });
    });
    Open(0, 0);
    EXPECT_EQ(host.statuses.back(), kTextUpdateSuccessful);
    EXPECT_EQ(mouse->FirmwareVersion(), 0x0500);
    EXPECT_EQ(host.UpdateCount(), 0);
}

// ---- the built-in start ("Update Button") ----------------------------------------------------

TEST_F(UpdateWindow, BuiltInStartAsksAfter100MsAndTheSecondButtonCloses) {
    Attach(0x0499);
    // 2 stands for the second button, which declines. It is also what the host answers once the
    // queue is empty.
    host.answers = {2};
    // Taken before Open, so the difference below is the delay of the question. The loop's time is
    // virtual, which makes an exact 100 possible.
    const uint32_t opened = Loop().TickCount();
    // One millisecond before the question: the firmware view is already up, with browsing locked,
    // and nothing has been asked.
    At(99, [&] {
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_FALSE(form->IsListView());
        EXPECT_FALSE(Firmware().IsEnabled(u"Borwse"));
    });
    EXPECT_EQ(Open(0, 1), TFormUpdate::kModalCancel);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].tick - opened, 100u);
    EXPECT_EQ(host.boxes[0].skin, "skin_message.ini");
    EXPECT_EQ(host.boxes[0].text, Text(221) + u"\n\n(FW: 5.00)");
    EXPECT_EQ(host.boxes[0].caption, u"KT57Mx");
    EXPECT_FALSE(form->IsUpdateWindowVisible());
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_EQ(mouse->RestartCount(), 0);
    EXPECT_EQ(host.UserInterfaceLocks(), 0);
}

TEST_F(UpdateWindow, BuiltInStartAnsweredYesUpdatesAndStaysOpenWithTheResult) {
    Attach(0x0499);
    // 1 is the first button, which accepts and starts the update.
    host.answers = {1};
    // Well after the update: the window is still there, showing how it ended.
    At(60000, [&] {
        EXPECT_TRUE(form->IsUpdateWindowVisible());
        EXPECT_EQ(Caption(Firmware(), u"Caption State"), u"Firmware update is successful.");
        // This start shows a shorter text than the list's update does, and puts it in the
        // file-name field as well.
        EXPECT_EQ(Caption(Firmware(), u"Caption Download FileName"), u"KT57Mx(V: 5.00)");
        EXPECT_EQ(form->FileNameField()->text(), "KT57Mx(V: 5.00)");
        EXPECT_TRUE(Firmware().IsEnabled(u"Close"));
        // Browsing stays locked after a built-in start, even once the update has ended; after an
        // update from a local file it is available again.
        EXPECT_FALSE(Firmware().IsEnabled(u"Borwse"));
        Click(Firmware(), u"Close");
    });
    Open(0, 1);
    EXPECT_EQ(mouse->FirmwareVersion(), 0x0500);
    EXPECT_EQ(host.UpdateCount(), 0);
}

// ---- a local firmware file ("Borwse") --------------------------------------------------------

TEST_F(UpdateWindow, BrowseUpdatesFromAFileTheUserPicksAfterItsChecks) {
    // The mouse already has 0x0500, so the window opens on the firmware view. It also shows that a
    // local file may carry the version the mouse has.
    Attach(0x0500);
    const std::vector<uint8_t> space = kt57::test::MakeFirmwareSpace(0x9FFF, 0x0500);
    // The file name carries the version and the sum of the contents, so the contents must be made
    // first; changing them means building the name again.
    const std::string name =
        skins.File(kt57::test::FirmwareName(0x0500, kt57::test::SpaceSum(space)));
    std::vector<std::string> lines = kt57::test::HexLines(space, 0x8000, 0x9FFF);
    auto write = [&](const std::vector<std::string>& l) {
        std::string text;
        for (const auto& line : l) text += line + "\r\n";
        WriteText(name, text);
    };
    // Empty means that the dialog was cancelled. The chooser captures it by reference, so each
    // click gets the value assigned last.
    std::optional<std::string> choice;
    QString filter;
    form->SetFileChooser([&](const QString& f) {
        filter = f;
        return choice;
    });

    At(1, [&] {
        // Cancelled: nothing.
        Click(Firmware(), u"Borwse");
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(filter,
                  "KT57Mx F/W file (QZ-VNB-PX4417Y-?????\?-*.?\?-???\?-???\?.HEX "
                  "QZ-VNB-PX4417Y-?????\?-*.?\?-???\?-???\?.hex)");

        // A damaged record: the file error, nothing sent.
        std::vector<std::string> damaged = lines;
        // Changes the last digit of the fourth line whatever it is: `0` becomes `1`, anything else
        // becomes `0`. A fixed replacement could leave the line as it was.
        damaged[3].back() = damaged[3].back() == '0' ? '1' : '0';
        write(damaged);
        choice = name;
        Click(Firmware(), u"Borwse");
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, u"Firmware file error!");
        EXPECT_TRUE(host.statuses.empty());

        // A good file: asked, then sent.
        write(lines);
        host.answers = {1};
        // Returns after the whole update, so the status and the buttons can be checked straight
        // away.
        Click(Firmware(), u"Borwse");
        ASSERT_EQ(host.boxes.size(), 2u);
        EXPECT_EQ(host.boxes[1].text, Text(221) + u"\n\n(FW: 5.00)");
        EXPECT_EQ(host.statuses.back(), kTextUpdateSuccessful);
        EXPECT_EQ(form->FileNameField()->text().toStdString(), name);
        EXPECT_TRUE(Firmware().IsEnabled(u"Borwse"));
        EXPECT_TRUE(Firmware().IsEnabled(u"Close"));
        Click(Firmware(), u"Close");
    });
    Open(0, 0);
    EXPECT_EQ(mouse->RestartCount(), 1);
    // The version was 0x0500 before as well, so only the memory shows that the file was written.
    // 0x2000 bytes from 0x8000 end at 0x9FFF, hence the exclusive end 0xA000.
    EXPECT_EQ(mouse->ReadMemory(0x8000, 0x2000),
              std::vector<uint8_t>(space.begin() + 0x8000, space.begin() + 0xA000));
}

// ---- without skins, and the tour -------------------------------------------------------------

TEST_F(UpdateWindow, MissingSkinReturnsCancelWithoutShowing) {
    TempFolder empty;
    TFormUpdate bare(host, skinHost, empty.Path(), offers, updater);
    // Asks for the built-in start, yet returns at once without running the loop, so no closing
    // callback is queued here.
    EXPECT_EQ(bare.ShowUpdateWindow(0, 1), TFormUpdate::kModalCancel);
    EXPECT_FALSE(bare.isVisible());
    // The early return must leave the host as a normal close does: no modal window and the shell
    // hook active.
    EXPECT_FALSE(host.ModalWindowOpen());
    EXPECT_TRUE(host.ShellHookActive());
    EXPECT_TRUE(bare.RenderForTour(nullptr).empty());
}

TEST_F(UpdateWindow, TourRendersTheListAndTheFirmwareViewMidUpdate) {
    Attach(0x0499);
    const auto images = form->RenderForTour(Device());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].first, "skin_update_hint");
    EXPECT_EQ(images[1].first, "skin_update_exe");
    for (const auto& [name, image] : images) {
        SCOPED_TRACE(name);
        // Asserted, because the pixel reads below rely on the image having this size.
        ASSERT_EQ(image.size(), QSize(kSkinWidth, kSkinHeight));
    }
    auto pixel = [](const QImage& image, int x, int y) {
        const QRgb c = image.pixel(x, y);
        return MakeColour(qRed(c), qGreen(c), qBlue(c));
    };
    // The ticked first line is drawn pressed, the unused second line hidden.
    EXPECT_EQ(pixel(images[0].second, 11, 36), kDown);
    // Lines are 20 pixels apart from y 35, so 36 lies just inside the first and 56 just inside the
    // second, which starts at 55.
    EXPECT_EQ(pixel(images[0].second, 11, 56), kHide);
    // The progress bar at 45 %: filled at its left, empty at its right.
    EXPECT_EQ(pixel(images[1].second, 12, 141), kOver);
    // The bar is 380 wide from x 10, and 45 % of that is 171, so the filled part ends near x 181:
    // 12 lies within it and 385 well beyond.
    EXPECT_EQ(pixel(images[1].second, 385, 141), kNormal);
    // The tour draws without opening the window and releases its skins afterwards, as a normal
    // close does.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->ListSkin(), nullptr);
}

}  // namespace
}  // namespace kt57::gui::test
