/*
 * Checks that replaying cached caption drawings gives the same window picture as painting them,
 * and that it saves work. SkinTextCache is first tested alone through its cycle: Prepare before a
 * drawing, Record after it, Replay when the same drawing is due again. Then two whole skins, one
 * with the cache and one without, take the same steps and have their pictures compared pixel by
 * pixel. The last tests repeat a hover path and expect no operator new calls once a first pass has
 * made the drawings, and one of them also follows the window cursor.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CountingOperatorNew.h"
#include "SkinTestSupport.h"
#include "skin/SkinTextCache.h"
#include "skin/TSkin.h"

namespace kt57::gui::test {
namespace {

// ---- the cache on its own

SkinBitmap Patterned(int w, int h, int seed) {
    // Colours vary with x and y, so pixels replayed at a shifted place or over another background
    // do not pass for the right ones; seed alters the red part only.
    SkinBitmap b(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, MakeColour(x * 7 + seed, y * 5, x + y));
    }
    return b;
}

// Stands in for the painter: a drawing whose result depends on the pixels it covers.
void FakeDraw(SkinBitmap& b, const Rect& area) {
    // Flips the green bits inside the area, right and bottom edges excluded. Doing it twice
    // restores the pixels, so an accidental second drawing would show up as plain background.
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) b.SetPixel(x, y, b.Pixel(x, y) ^ 0x00FF00);
    }
}

TEST(SkinTextCache, ReplaysOnlyTheSameDrawingOverTheSamePixels) {
    const std::u16string text = u"Apply";
    const TextDrawKey key{
        text, TextStyle{9, kBold, 0x123456}, Rect{2, 2, 40, 20}, Rect{4, 4, 30, 18}, -1, false, 3};
    const SkinBitmap background = Patterned(50, 30, 0);
    SkinTextCache cache;
    SkinBitmap picture = background;
    // Prepare comes before the drawing, while picture still holds the untouched background that a
    // later Replay is matched against; Record comes after it and takes the finished pixels. The
    // last argument rises from call to call.
    const int slot = cache.Prepare(key, picture, 1);
    ASSERT_GE(slot, 0);
    FakeDraw(picture, key.area);
    cache.Record(slot, picture);
    const SkinBitmap drawn = picture;

    picture = background;
    ASSERT_TRUE(cache.Replay(key, picture, 2));
    // The whole picture is compared, not just the area, so a replay that changed pixels outside it
    // would fail as well.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 50; ++x) ASSERT_EQ(picture.Pixel(x, y), drawn.Pixel(x, y));
    }

    // Any input of the drawing that differs is a miss.
    const std::u16string other = u"Apply!";
    std::vector<std::pair<const char*, TextDrawKey>> misses;
    // Copies the recorded key and changes one field, so a hit would mean that this field is left
    // out of the match.
    auto vary = [&](const char* what, auto change) {
        TextDrawKey k = key;
        change(k);
        misses.emplace_back(what, k);
    };
    vary("text", [&](TextDrawKey& k) { k.text = other; });
    vary("size", [](TextDrawKey& k) { k.style.size = 10; });
    vary("style set", [](TextDrawKey& k) { k.style.styleSet = kBold | kUnderline; });
    vary("colour", [](TextDrawKey& k) { k.style.colour = 0x123457; });
    vary("rect", [](TextDrawKey& k) { k.rect.right = 41; });
    vary("area", [](TextDrawKey& k) { k.area.top = 5; });
    vary("alignment", [](TextDrawKey& k) { k.alignment = 0; });
    vary("word wrap", [](TextDrawKey& k) { k.wordWrap = true; });
    vary("font", [](TextDrawKey& k) { k.fontGeneration = 4; });
    for (const auto& [what, k] : misses) {
        SCOPED_TRACE(what);
        picture = background;
        EXPECT_FALSE(cache.Replay(k, picture, 3));
        // This pixel lies inside the area, where a replay would have flipped the green bits.
        EXPECT_EQ(picture.Pixel(10, 10), background.Pixel(10, 10));
    }
    // One pixel of the background differs: a miss, and the picture is left alone.
    picture = background;
    // The area ends before x = 30 and y = 18, so this is its last pixel; a comparison that stopped
    // one row or column short would not see the change.
    picture.SetPixel(29, 17, 0);
    EXPECT_FALSE(cache.Replay(key, picture, 4));
    EXPECT_EQ(picture.Pixel(10, 10), background.Pixel(10, 10));
}

TEST(SkinTextCache, UnfinishedDrawingsAreNotReplayedAndTheSizeIsBounded) {
    const std::u16string text = u"x";
    SkinBitmap picture = Patterned(64, 64, 1);
    SkinTextCache cache;
    TextDrawKey key{text, TextStyle{}, Rect{0, 0, 10, 10}, Rect{0, 0, 10, 10}, 0, false, 0};
    // Prepared and never recorded (the drawing did not finish): never replayed.
    cache.Prepare(key, picture, 1);
    EXPECT_FALSE(cache.Replay(key, picture, 2));

    // Areas outside the picture or too big are not cached.
    key.area = Rect{60, 60, 70, 70};
    EXPECT_EQ(cache.Prepare(key, picture, 3), -1);
    SkinBitmap big(300, 300);
    // This area fits its picture exactly, so the refusal comes from its size alone.
    key.area = Rect{0, 0, 300, 300};
    EXPECT_EQ(cache.Prepare(key, big, 4), -1);

    // Many drawings: the oldest go, the newest stay.
    for (int i = 0; i < 40; ++i) {
        // Each turn shifts the area by one, ending at {39, 0, 49, 10}, so 40 different keys go in.
        // The miss expected for the first area needs kMaxEntries to be below 40. Nothing is drawn
        // between Prepare and Record, which leaves the background matching for every later Replay.
        key.area = Rect{i, 0, i + 10, 10};
        cache.Record(cache.Prepare(key, picture, 10 + i), picture);
    }
    EXPECT_EQ(cache.Size(), SkinTextCache::kMaxEntries);
    EXPECT_TRUE(cache.Replay(key, picture, 100));
    key.area = Rect{0, 0, 10, 10};
    EXPECT_FALSE(cache.Replay(key, picture, 101));
}

// ---- cached against painted, on a whole skin

// State images with a pattern, so a caption replayed over the wrong background shows.
void WritePatternedSkin(const TempFolder& dir, const std::vector<std::string>& lines) {
    const char* keys[] = {"Normal", "Over", "Down", "Disable", "Hide"};
    std::string ini = "[SCREEN]\n";
    // s shifts each colour part by a step of its own, to make the same place differ between the
    // states.
    for (int s = 0; s < 5; ++s) {
        TestImage img = TestImage::Solid(300, 200, 0);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 300; ++x) {
                img.At(x, y) = MakeColour(x * 3 + s * 50, y * 2 + s * 30, (x ^ y) + s * 70);
            }
        }
        const std::string name = "s" + std::to_string(s) + ".bmp";
        WriteFile(dir.File(name), MakeBmp(img, BmpForm::Bits24));
        ini += std::string(keys[s]) + "=" + name + "\n";
    }
    ini += "[BUTTONPOS]\n";
    int i = 0;
    for (const auto& l : lines) ini += "b" + std::to_string(i++) + "=" + l + "\n";
    WriteText(dir.File("skin.ini"), ini);
}

// The order of the members matters: skin is destroyed before the form and the host it was created
// with. It can be null after construction, so a test must check it before use.
struct Window {
    TestHost host;
    QWidget form;
    std::unique_ptr<TSkin> skin;
    Window(const TempFolder& dir, bool cached, double ratio = 1.0) {
        // Set before CreateSkin so that the skin is created at this ratio; the test that expects
        // an image scale of 2 depends on it.
        host.ratio = ratio;
        skin = TSkin::CreateSkin(
            host, dir.Path(), "skin.ini", &form, nullptr, [](TSkin&, TSkinButton&) {}, 0, 0);
        if (skin) {
            skin->SetTextCacheEnabled(cached);
            host.under = skin->ImageControl();
        }
    }
};

TEST(SkinCachedText, DrawsExactlyWhatThePainterDraws) {
    TempFolder dir;
    WritePatternedSkin(
        dir, {"Btn, 10,10,80,24", "Same, 100,10,80,24", "Left, 10,44,80,20", "Wrap, 100,44,80,44",
              "Slant, 190,10,80,24,8,-8,-1,-1", "Tog, 190,44,80,24", "Btn2, 10,100,60,24",
              "Label, 80,100,80,24", "Spin, 190,100,60,21", "Pct, 10,140,150,20"});
    // Same folder but separate hosts and forms, so the cache setting is the only difference
    // between the two.
    Window cached(dir, true), painted(dir, false);
    ASSERT_TRUE(cached.skin && painted.skin);

    using Step = std::function<void(TSkin&)>;
    auto move = [](int x, int y, bool down = false) {
        return Step([=](TSkin& s) { s.MouseInput(x, y, down); });
    };
    const std::pair<const char*, Step> setup[] = {
        {"four colours, underline and strike-out",
         [](TSkin& s) {
             s.SetTextLayoutColours(u"Btn", u"Apply",
                                    {.size = 9,
                                     .normal = 0x0000FF,
                                     .over = 0x00FF00,
                                     .down = 0xFF0000,
                                     .disabledColour = 0x808080,
                                     .styleSet = kUnderline | kStrikeOut});
         }},
        {"one style in every state",
         [](TSkin& s) {
             s.SetTextLayout(u"Same", u"Same look", 0, 8, 0xFFFFFF, kBold, false, false, false);
         }},
        {"left, fitted, elided",
         [](TSkin& s) {
             s.SetTextLayoutColours(u"Left", u"A caption far wider than its rectangle",
                                    {.alignment = -1,
                                     .size = 8,
                                     .normal = 0x000000,
                                     .over = 0xFFFFFF,
                                     .down = 0x00FFFF,
                                     .styleSet = kItalic,
                                     .fitText = true});
         }},
        {"right, word wrap",
         [](TSkin& s) {
             s.SetTextLayoutColours(u"Wrap", u"Several words that wrap over lines",
                                    {.alignment = 1,
                                     .size = 8,
                                     .normal = 0x202020,
                                     .over = 0xE0E0E0,
                                     .down = 0x0000FF,
                                     .wordWrap = true});
         }},
        {"slanted", [](TSkin& s) { s.SetText(u"Slant", u"Slanted"); }},
        {"toggle",
         [](TSkin& s) {
             s.MakeToggle(u"Tog", -1, false);
             s.SetTextLayoutColours(
                 u"Tog", u"Toggle",
                 {.size = 8, .normal = 0x00FF00, .over = 0xFF00FF, .down = 0x00FFFF});
         }},
        {"linked label",
         [](TSkin& s) {
             s.SetTextLayoutColours(u"Label", u"Linked",
                                    {.alignment = -1,
                                     .size = 8,
                                     .normal = 0xFF0000,
                                     .over = 0x00FF00,
                                     .down = 0x0000FF});
             s.Link(u"Btn2", u"Label", true, true, false);
         }},
        {"spin box", [](TSkin& s) { s.MakeSpinBox(u"Spin", 0, 99, 42, true, u""); }},
        {"percentage",
         [](TSkin& s) {
             s.MakePercentage(u"Pct", 0, 200, 50, 30, true, false);
             s.SetPercentageValue(u"Pct", 51);
         }},
    };
    // Every element through hover, press, release and leave, twice: the second round replays.
    std::vector<std::pair<std::string, Step>> steps;
    for (const auto& [what, step] : setup) steps.emplace_back(what, step);
    const struct {
        const char* name;
        int x, y;
    } targets[] = {{"Btn", 40, 20},    {"Same", 130, 20}, {"Left", 12, 54},  {"Wrap", 140, 60},
                   {"Slant", 230, 20}, {"Tog", 230, 55},  {"Btn2", 30, 110}, {"Label", 120, 110},
                   {"Spin", 200, 110}, {"Pct", 60, 150}};
    auto rounds = [&](const char* when) {
        for (int round = 0; round < 2; ++round) {
            for (const auto& t : targets) {
                const std::string at = std::string(when) + " " + t.name;
                steps.emplace_back(at + " hover", move(t.x, t.y));
                steps.emplace_back(at + " press", move(t.x, t.y, true));
                steps.emplace_back(at + " release", move(t.x, t.y));
                // (295, 195) is outside every element listed above, so this step takes the pointer
                // off the target.
                steps.emplace_back(at + " leave", move(295, 195));
            }
        }
    };
    rounds("first");
    steps.emplace_back("disable", [](TSkin& s) {
        s.SetEnabled({u"Btn", u"Same", u"Wrap"}, false);
    });
    steps.emplace_back("enable", [](TSkin& s) { s.SetEnabled({u"Btn", u"Same", u"Wrap"}, true); });
    steps.emplace_back("new text", [](TSkin& s) { s.SetText(u"Btn", u"Cancel"); });
    steps.emplace_back("hover new text", move(40, 20));
    // Going back to the earlier caption makes drawings recorded in the rounds candidates again,
    // and they must still fit the current state and background.
    steps.emplace_back("old text again", [](TSkin& s) { s.SetText(u"Btn", u"Apply"); });
    steps.emplace_back("checked", [](TSkin& s) { s.SetChecked(u"Tog", true); });
    steps.emplace_back("hide", [](TSkin& s) { s.SetVisible({u"Same", u"Slant"}, false); });
    steps.emplace_back("show", [](TSkin& s) { s.SetVisible({u"Same", u"Slant"}, true); });
    steps.emplace_back("text colour", [](TSkin& s) { s.SetTextColour(u"Same", 0x0000FF, true); });
    steps.emplace_back("style", [](TSkin& s) {
        // The text stays while size, colour and style set change, so a match on the text alone
        // would bring back the old look.
        s.SetTextLayout(u"Same", u"Same look", 0, 11, 0x00FF00, kUnderline, false, false, false);
    });
    steps.emplace_back("text rectangle", [](TSkin& s) {
        // Text, size and style set stay the same, but the caption moves into a rectangle smaller
        // than the element, which spans 10, 10 to 90, 34. The place therefore has to count in the
        // match.
        s.SetTextLayout(u"Btn", u"Apply", -1, 9, kNoColour, kUnderline | kStrikeOut, false, false,
                        false, Rect{14, 12, 70, 32});
    });
    steps.emplace_back("spin value", [](TSkin& s) { s.SetSpinValue(u"Spin", 7, u""); });
    // Captions drawn in the old font must not come back although texts and states repeat; the
    // rounds that follow visit every target again to show it.
    steps.emplace_back("font", [](TSkin& s) { s.SetFont("DejaVu Serif", 1, true); });
    rounds("new font");
    steps.emplace_back("redraw all", [](TSkin& s) { s.Redraw(); });

    // Bound once, ahead of the steps, so the comparison relies on each skin updating its picture
    // in the same object.
    const SkinBitmap& a = cached.skin->WindowPicture();
    const SkinBitmap& b = painted.skin->WindowPicture();
    for (const auto& [what, step] : steps) {
        step(*cached.skin);
        step(*painted.skin);
        int differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < a.Height(); ++y) {
            for (int x = 0; x < a.Width(); ++x) {
                if (a.Pixel(x, y) == b.Pixel(x, y)) continue;
                if (differing++ == 0) firstX = x, firstY = y;
            }
        }
        // Stops at the first step that differs, because the later steps build on the state it
        // leaves behind.
        ASSERT_EQ(differing, 0) << what << ": first at " << firstX << "," << firstY;
    }
    // The comparison covered replayed drawings, and they replaced most of the painting.
    EXPECT_EQ(painted.skin->TextCacheHits(), 0u);
    EXPECT_GT(cached.skin->TextCacheHits(), 100u);
    // The cached skin must paint fewer than half as often: against 600 paintings, 299 would pass
    // and 300 would not.
    EXPECT_LT(cached.skin->TextDraws() * 2, painted.skin->TextDraws());
}

// ---- input without heap allocation, and the cursor

// Also in a high-DPI window, drawn from the skin's images at twice the size.
TEST(SkinSteadyState, HoverChangesAllocateNothingAtTwiceTheSize) {
    TempFolder dir;
    WriteFlatSkin(dir, "skin.ini", {"Cap, 10,10,80,24", "Bare, 100,10,80,24"});
    for (const char* f : {"n", "o", "d", "x", "h"}) {
        WriteFile(dir.File(std::string(f) + "@2x.bmp"),
                  MakeBmp(TestImage::Solid(600, 400, MakeColour(9, 9, 9)), BmpForm::Bits24));
    }
    Window w(dir, true, 2.0);
    ASSERT_TRUE(w.skin);
    ASSERT_EQ(w.skin->ImageScale(), 2);
    w.skin->SetText(u"Cap", u"Caption");
    // Two points inside Cap, one outside, one on Bare, then back to Cap and out again. The path
    // ends off the elements, so each repeat starts by entering Cap anew.
    const int path[][2] = {{40, 20}, {41, 21}, {5, 5}, {140, 20}, {40, 20}, {5, 40}};
    for (const auto& p : path) w.skin->MouseInput(p[0], p[1], false);  // first drawings
    const uint64_t before = kt57::test::operatorNewCalls.load();
    for (int round = 0; round < 3; ++round) {
        for (const auto& p : path) {
            w.skin->MouseInput(p[0], p[1], false);
            // Part of the counted stretch, so whatever the loop runs as time passes must not
            // allocate either.
            w.host.loop.PassTime(1);
        }
    }
    EXPECT_EQ(kt57::test::operatorNewCalls.load() - before, 0u);
    // Without this, a skin that drew no captions at all would pass too.
    EXPECT_GT(w.skin->TextCacheHits(), 0u);
}

TEST(SkinSteadyState, HoverChangesAllocateNothingAndSetTheWindowCursor) {
    TempFolder dir;
    WriteFlatSkin(dir, "skin.ini", {"Cap, 10,10,80,24", "Bare, 100,10,80,24"});
    Window w(dir, true);
    ASSERT_TRUE(w.skin);
    w.skin->SetText(u"Cap", u"Caption");
    SkinImageControl* image = w.skin->ImageControl();
    // Has to come before windowHandle(), which gives null until the platform window exists.
    w.form.winId();  // a platform window, as on screen
    // Set by hand, since no real pointer enters the image in a test.
    image->setAttribute(Qt::WA_UnderMouse);
    QWindow* window = w.form.windowHandle();
    ASSERT_NE(window, nullptr);

    const struct {
        int x, y;
        Qt::CursorShape shape;
    } path[] = {{40, 20, Qt::PointingHandCursor}, {41, 21, Qt::PointingHandCursor},
                {5, 5, Qt::ArrowCursor},          {140, 20, Qt::PointingHandCursor},
                {40, 20, Qt::PointingHandCursor}, {5, 40, Qt::ArrowCursor}};
    constexpr int kSteps = static_cast<int>(std::size(path));
    for (const auto& p : path) w.skin->MouseInput(p.x, p.y, false);  // first drawings
    // A fixed array on the stack, because a growing container would itself call operator new
    // inside the counted stretch.
    Qt::CursorShape seen[3][kSteps];
    const uint64_t before = kt57::test::operatorNewCalls.load();
    for (auto& round : seen) {
        for (int i = 0; i < kSteps; ++i) {
            w.skin->MouseInput(path[i].x, path[i].y, false);
            w.host.loop.PassTime(1);
            round[i] = window->cursor().shape();
        }
    }
    // Taken before the expectations below, so that nothing they allocate is counted.
    const uint64_t allocations = kt57::test::operatorNewCalls.load() - before;
    EXPECT_EQ(allocations, 0u);
    for (const auto& round : seen) {
        for (int i = 0; i < kSteps; ++i) EXPECT_EQ(round[i], path[i].shape) << i;
    }

    // With the pointer over another widget the window keeps that widget's cursor; the hand
    // comes back with the next mouse event on the image.
    image->setAttribute(Qt::WA_UnderMouse, false);
    window->setCursor(Qt::IBeamCursor);
    w.skin->MouseInput(40, 20, false);
    EXPECT_TRUE(image->HandCursor());
    EXPECT_EQ(window->cursor().shape(), Qt::IBeamCursor);
    image->setAttribute(Qt::WA_UnderMouse);
    QMouseEvent move(QEvent::MouseMove, QPointF(42, 20), QPointF(42, 20), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // Sent directly rather than posted, so the event has been handled when the next line reads the
    // cursor.
    QCoreApplication::sendEvent(image, &move);
    EXPECT_EQ(window->cursor().shape(), Qt::PointingHandCursor);

    // A shared image control is handed back without the hand.
    SkinImageControl shared(&w.form);
    {
        // The inner scope ends this skin's life before the last check, since its destruction is
        // what gives the control back.
        auto other = TSkin::CreateSkin(w.host, dir.Path(), "skin.ini", &w.form, &shared, {}, 0, 0);
        ASSERT_TRUE(other);
        other->MouseInput(40, 20, false);
        EXPECT_TRUE(shared.HandCursor());
    }
    EXPECT_FALSE(shared.HandCursor());
}

}  // namespace
}  // namespace kt57::gui::test
