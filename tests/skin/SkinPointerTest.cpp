/*
 * Feeds invented mouse input to a SkinPointer over a skin of two elements and checks what it does
 * with it: clicks reported, events delivered, the hint balloon and the hover state. SetUp builds
 * the chain the pointer needs from an INI file in a temporary folder, while TestHost answers for
 * the desktop. The recorders keep the calls the pointer makes, so a test sends its input first and
 * reads the records afterwards.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "SkinTestSupport.h"
#include "skin/SkinCompositor.h"
#include "skin/SkinDefinition.h"
#include "skin/SkinImageControl.h"
#include "skin/SkinPointer.h"

// The pointer on its own, over a compositor and an element list, with the element model's side
// played by the test.
namespace kt57::gui::test {
namespace {

struct RecordingEvents : SkinElementEvents {
    struct Click {
        TSkinButton* element;
        int x, y;
        bool down, fg;
    };
    bool ClickIsEvent(TSkinButton& e, int x, int y, bool down, bool fg) override {
        clicks.push_back(Click{&e, x, y, down, fg});
        return isEvent;
    }
    bool HasElementHandler() const override { return hasHandler; }
    void DeliverEvent(TSkinButton& e) override { delivered.push_back(&e); }

    bool isEvent = true;
    bool hasHandler = true;
    std::vector<Click> clicks;
    std::vector<TSkinButton*> delivered;
};

struct RecordingBalloon : BalloonHint {
    void ActivateHint(QWidget*, QPoint, const QString& header, Placement) override {
        showing = true;
        // CancelHint leaves the text alone, so the last header can still be read once the balloon
        // is down.
        text = header;
    }
    void CancelHint() override { showing = false; }
    bool IsShowing() const override { return showing; }
    bool showing = false;
    QString text;
};

class SkinPointerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFlatSkin(dir, "skin.ini", {"Play, 10,10,40,20", "Stop, 100,10,40,20"});
        def = LoadSkinDefinition(dir.Path(), "skin.ini", 0, 0);
        ASSERT_TRUE(def && def->normal);
        // Each element gets one rectangle for its bounds, its text and its main part, in the order
        // of the INI lines; Play() relies on that order when it takes the first element.
        for (const ElementDescription& d : def->elements) {
            auto e = std::make_unique<TSkinButton>();
            e->name = d.name;
            e->bounds = e->textRect = e->mainPart.rect = d.bounds;
            elements.push_back(std::move(e));
        }
        compositor.emplace(*def, elements, &image, QFont());
        pointer = std::make_unique<SkinPointer>(host, &form, &image, QPoint(), elements,
                                                *compositor, events);
        // WidgetAt gives this answer for any point, so the image counts as under the cursor
        // wherever a test moves.
        host.under = &image;
    }
    void Click(int x, int y) {
        pointer->MouseInput(x, y, false);
        pointer->MouseInput(x, y, true);
        pointer->MouseInput(x, y, false);
    }
    TSkinButton& Play() { return *elements[0]; }

    TempFolder dir;
    TestHost host;
    QWidget form;
    SkinImageControl image{&form};
    std::optional<SkinDefinition> def;
    SkinCompositor::ElementList elements;
    std::optional<SkinCompositor> compositor;
    RecordingEvents events;
    // Declared last so that it is destroyed first, while the host, elements, compositor and events
    // that SetUp passed to it are still alive.
    std::unique_ptr<SkinPointer> pointer;
};

TEST_F(SkinPointerTest, AClickGoesThroughTheKindsRuleAndReachesTheHandlerOnlyAsAnEvent) {
    struct Case {
        bool isEvent, hasHandler, delivered;
    };
    for (const Case c :
         {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.isEvent << c.hasHandler);
        // Assigning clears the records but keeps the object itself, the one handed to the pointer
        // in SetUp.
        events = RecordingEvents{};
        events.isEvent = c.isEvent;
        events.hasHandler = c.hasHandler;
        Click(20, 15);
        // The rule hears of the click once, with the release that completed it.
        ASSERT_EQ(events.clicks.size(), 1u);
        const RecordingEvents::Click& k = events.clicks[0];
        EXPECT_EQ(k.element, &Play());
        EXPECT_EQ(k.x, 20);
        EXPECT_EQ(k.y, 15);
        EXPECT_FALSE(k.down);
        EXPECT_TRUE(k.fg);
        EXPECT_EQ(events.delivered.size(), c.delivered ? 1u : 0u);
        EXPECT_FALSE(Play().mainPart.clicked);
        pointer->ResetMouse();
    }
    // A press on one element released over another is no click at all.
    events = RecordingEvents{};
    // Play covers x from 10 to 50 and Stop from 100 to 140, both with y from 10 to 30.
    pointer->MouseInput(20, 15, true);
    pointer->MouseInput(110, 15, false);
    EXPECT_TRUE(events.clicks.empty());
}

TEST_F(SkinPointerTest, EndingThePointerTakesItsBalloonDownAndStopsItsHoverTimer) {
    RecordingBalloon balloon;
    host.balloon = &balloon;
    Play().hintEnabled = true;
    Play().hintText = u"Starts the macro";
    pointer->MouseInput(20, 15, false);
    ASSERT_TRUE(balloon.showing);
    EXPECT_EQ(balloon.text, QStringLiteral("Starts the macro"));
    EXPECT_TRUE(pointer->HoverTimerRunning());

    // Must happen while balloon, a local of this test, still exists; the fixture's own teardown
    // comes after it is gone.
    pointer.reset();
    EXPECT_FALSE(balloon.showing);
    // The pointer has left the window, but no hover check runs any more to tell the element.
    host.under = nullptr;
    host.loop.Advance(1000);
    EXPECT_TRUE(Play().mainPart.hover);
}

}  // namespace
}  // namespace kt57::gui::test
