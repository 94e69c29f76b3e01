#include <QCoreApplication>
#include <QFileInfo>
#include <QPaintEvent>

#include <cstdlib>
#include <cstring>

#include "PagesFixture.h"

namespace kt57::gui::test {
namespace {

using Transfer = platform::EmulatedHidBus::Transfer;

class PagesEndToEndTest : public PagesFixture {};

TEST_F(PagesEndToEndTest, LedSimulationPaintsTheLiveColoursAtTheBrightness) {
    EXPECT_TRUE(pages->LedSimulationShown(0));
    EXPECT_FALSE(E(0, u"Led Sim1").visible);  // hidden until painted
    mouse->SelectPage(0);
    // The unplugged mouse cannot be read: all green, at 60 %.
    Perf().lightBrightness = 0;
    EXPECT_FALSE(pages->LedSimulationShown(3));  // this fixture's Assignment page has none
    mouse->ReadLiveColours();
    for (int i = 1; i <= 6; ++i) {
        const TSkinButton& led = E(0, u"Led Sim" + Decimal(i));
        EXPECT_TRUE(led.visible);
        EXPECT_EQ(led.colour, MakeColour(0, 153, 0));
    }

    // Plugged in, the mouse shows the previewed steady colour; above 100 % it saturates.
    Plug();
    mouse->SelectPage(2);
    Perf().lightOn = 1;
    Perf().lightEffect = 1;  // "All light", one colour: steady
    Perf().lightBrightness = 3;
    const uint8_t colour[3] = {200, 100, 250};
    std::copy(colour, colour + 3, Perf().lightColour);
    mouse->SendPreview(false, false, false);  // reads the LEDs back once sent
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(E(2, u"Led Sim" + Decimal(i)).colour, MakeColour(240, 120, 255)) << i;
}

// Records the areas of a widget that are painted.
class PaintLog : public QObject {
  public:
    explicit PaintLog(QWidget* w) { w->installEventFilter(this); }
    std::vector<QRect> rects;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
        return QObject::eventFilter(o, e);
    }
};

// The poll paints the LEDs many times a second: colours that are shown already draw nothing and
// reach no screen, and a changed one draws and updates its own square only.
TEST_F(PagesEndToEndTest, LedSimulationRedrawsOnlyTheSquaresThatChanged) {
    form.resize(kSkinWidth + 20, kSkinHeight + 30);
    form.show();
    mouse->SelectPage(0);
    std::array<uint32_t, 6> colours{0x112233, 0x223344, 0x334455, 0x445566, 0x556677, 0x667788};
    pages->PaintLedSimulation(0, colours, 100);
    QCoreApplication::processEvents();
    SkinImageControl* control = Skin(0).ImageControl();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible());
    PaintLog log(control);

    const uint64_t draws = Skin(0).DrawCount();
    pages->PaintLedSimulation(0, colours, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(Skin(0).DrawCount(), draws);
    EXPECT_TRUE(log.rects.empty());

    colours[3] = 0x00FF00;
    pages->PaintLedSimulation(0, colours, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(E(0, u"Led Sim4").colour, 0x00FF00u);
    EXPECT_GT(Skin(0).DrawCount(), draws);
    ASSERT_FALSE(log.rects.empty());
    const Rect led = E(0, u"Led Sim4").bounds;
    const QRect square(led.left, led.top, led.Width(), led.Height());
    for (const QRect& r : log.rects) EXPECT_TRUE(square.contains(r)) << r.x() << "," << r.y();

    // Another brightness changes every square.
    pages->PaintLedSimulation(0, colours, 60);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(E(0, u"Led Sim" + Decimal(i)).colour,
                  MakeColour(RedOf(colours[static_cast<size_t>(i - 1)]) * 60 / 100,
                             GreenOf(colours[static_cast<size_t>(i - 1)]) * 60 / 100,
                             BlueOf(colours[static_cast<size_t>(i - 1)]) * 60 / 100))
            << i;
}

TEST_F(PagesEndToEndTest, PreviewsAreDeferredAndApplyWritesOnlyChangedBlocks) {
    Plug();
    mouse->SelectPage(1);
    loop.Advance(500);
    transfers.clear();

    ClickTrack(1, u"DPI1 TrackBar", 10);  // not previewed by itself
    loop.Advance(100);
    host.chosenColour = MakeColour(1, 2, 3);
    Click(1, u"DPI2 Color");
    loop.Advance(100);
    mouse->SelectPage(2);
    host.nextTag = 5;
    Click(2, u"Backlight Effect");
    const uint8_t effect = Perf().lightEffect;
    EXPECT_EQ(effect & 0x7F, 5);

    loop.Advance(199);
    EXPECT_EQ(Previews(), 0u);
    loop.Advance(1);
    ASSERT_EQ(Previews(), 1u);
    loop.Advance(1000);
    EXPECT_EQ(Previews(), 1u);
    EXPECT_EQ(MemoryWrites(), 0u);
    const auto preview = std::find_if(transfers.begin(), transfers.end(), [](const Seen& t) {
        return t.kind == Transfer::SetFeature && t.bytes[0] == 0x20;
    });
    ASSERT_GE(preview->bytes.size(), 73u);
    PerformanceBlock sent;
    std::memcpy(&sent, preview->bytes.data() + 1, sizeof sent);
    EXPECT_EQ(sent.dpiStages[0].code, 20);  // 1100 DPI
    EXPECT_EQ(sent.dpiStages[1].red, 1);
    EXPECT_EQ(sent.dpiStages[1].blue, 3);
    EXPECT_EQ(sent.lightEffect, effect);
    EXPECT_EQ(sent.performanceChecksum[0], 0x32);
    EXPECT_EQ(sent.performanceChecksum[1], 0x32);
    // A preview is not a setting: the mouse's memory still holds the old block.
    EXPECT_NE(emulated->ReadMemory(0x7E00, 72)[7 + 1], 20);

    // Apply: the performance block only, as one small data report.
    transfers.clear();
    mouse->ApplySelectedProfile(true);
    EXPECT_EQ(Count(Transfer::SetFeature, 0x43), 1u);
    EXPECT_EQ(Count(Transfer::SetFeature, 0x42), 0u);
    const std::vector<uint8_t> stored = emulated->ReadMemory(0x7E00, 72);
    EXPECT_EQ(0, std::memcmp(stored.data(), &Perf(), 72));

    // A new assignment for button 3: its button block only.
    mouse->SelectPage(3);
    host.nextTag = kTemplateRightClick;
    Click(3, u"Btn3");
    transfers.clear();
    mouse->ApplySelectedProfile(true);
    EXPECT_EQ(Count(Transfer::SetFeature, 0x43), 0u);
    ASSERT_EQ(Count(Transfer::SetFeature, 0x42), 1u);
    const auto block = std::find_if(transfers.begin(), transfers.end(), [](const Seen& t) {
        return t.kind == Transfer::SetFeature && t.bytes[0] == 0x42;
    });
    EXPECT_EQ(block->bytes[1] | block->bytes[2] << 8, 0xE400 + 2 * 512);
    // Right click: kind 0, one event 0x2002; the mouse keeps no function number.
    EXPECT_EQ(emulated->ReadMemory(0xE400 + 2 * 512, 6),
              (std::vector<uint8_t>{0, 0, 0, 1, 0x02, 0x20}));
}

TEST_F(PagesEndToEndTest, OnlyTheSelectedPageIsOnScreen) {
    ReportDpi(10, 50);
    Perf().lightEffect = 0;  // one colour: the colour plane has something to edit
    pages->RedrawPages();
    mouse->SelectPage(1);
    EXPECT_FALSE(pages->Dpi().EditField(0)->isHidden());
    mouse->SelectPage(2);
    EXPECT_EQ(pages->VisiblePage(), 2);
    EXPECT_TRUE(pages->PageSkin(1)->ImageControl()->isHidden());
    EXPECT_FALSE(pages->PageSkin(2)->ImageControl()->isHidden());
    EXPECT_TRUE(pages->Dpi().EditField(0)->isHidden());
    EXPECT_FALSE(pages->Backlight().Plane()->isHidden());
    mouse->SelectPage(0);
    EXPECT_TRUE(pages->Backlight().Plane()->isHidden());
    EXPECT_EQ(pages->PageSkin(0)->ImageControl()->pos(), QPoint(10, 20));

    // Freeing the device's skins leaves the pages without them, and nothing dangles.
    mouse->FreePageSkins();
    EXPECT_EQ(pages->PageSkin(0), nullptr);
    pages->RedrawPages();
    EXPECT_TRUE(pages->Backlight().Plane()->isHidden());
}

TEST_F(PagesEndToEndTest, TourRendersEveryPage) {
    form.resize(700, 500);
    mouse->SelectPage(3);
    const auto images = pages->RenderForTour();
    ASSERT_EQ(images.size(), 4u);
    const char* names[] = {"skin_performance", "skin_dpi", "skin_backlight", "skin_assignment"};
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].first, names[i]);
        EXPECT_EQ(images[i].second.size(), QSize(kSkinWidth, kSkinHeight));
    }
    // A page's pixels: the normal image under a caption's corner.
    EXPECT_EQ(images[0].second.pixelColor(599, 399),
              QColor(RedOf(kNormal), GreenOf(kNormal), BlueOf(kNormal)));
    EXPECT_EQ(mouse->currentPage, 3);
}

}  // namespace
}  // namespace kt57::gui::test

namespace kt57::gui::test {
namespace {

// The pages on the default skin the build generates, with a plugged-in emulated mouse.
class DefaultSkinPagesTest : public PagesFixture {};

TEST_F(DefaultSkinPagesTest, PagesBuildOnTheGeneratedSkin) {
    const std::string folder = std::string(KT57_BINARY_DIR) + "/bin/skins/";
    if (!QFileInfo::exists(QString::fromStdString(folder + kKt57PageSkinFiles[1])))
        GTEST_SKIP() << "the default skin is not generated in this build";
    Plug();
    form.resize(900, 700);
    ASSERT_EQ(mouse->CreatePageSkins(folder, nullptr, pages.get()), 0xF);
    mouse->ApplyLanguage();
    Perf().lightEffect = 0;  // one colour, so the colour plane shows
    mouse->SelectProfile(mouse->activeProfile);
    mouse->SelectPage(1);
    const QRect page = pages->PageSkin(1)->ImageControl()->geometry();
    for (int j = 0; j < storage->stageCount; ++j) {
        QLineEdit* field = pages->Dpi().EditField(j);
        EXPECT_FALSE(field->isHidden()) << j;
        EXPECT_TRUE(page.contains(field->geometry())) << j;
    }
    mouse->SelectPage(2);
    EXPECT_FALSE(pages->Backlight().Plane()->isHidden());
    EXPECT_FALSE(pages->Backlight().Bar()->isHidden());
    for (int p = 0; p < kPageSkinCount; ++p) EXPECT_TRUE(pages->LedSimulationShown(p)) << p;
    const auto images = pages->RenderForTour();
    ASSERT_EQ(images.size(), 4u);
    if (const char* out = std::getenv("KT57_PAGES_TOUR_DIR"))
        for (const auto& [name, image] : images)
            image.save(QString::fromStdString(std::string(out) + "/" + name + ".png"));
}

}  // namespace
}  // namespace kt57::gui::test
