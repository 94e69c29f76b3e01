// The generated default skin, loaded the way the program loads it.
#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/QueuedEventLoop.h"
#include "skin/SkinDefinition.h"
#include "skin/SkinImageLoader.h"
#include "skin/SkinIni.h"
#include "skin/TSkin.h"
#include "support/LanguageTable.h"

namespace kt57::gui {
namespace {

const std::string kSkins = std::string(KT57_SKINS_DIR) + "/";
const std::string kProgram = std::string(KT57_PROGRAM_DIR) + "/";

struct Entry {
    std::string name;
    bool optional = false;
    bool marker = false;
    bool track = false;
    std::vector<int> texts;
    int points = 0;
};

struct ElementList {
    std::map<std::string, std::vector<Entry>> skins;  // INI name -> entries
    std::vector<std::string> images;                  // relative to the program folder
};

// Reads tests/data/skins/skin-elements.txt: sections "[x.ini]" and "[extra images]", one name
// per line with optional annotations in parentheses.
ElementList ReadElementList() {
    ElementList list;
    std::ifstream in(std::string(KT57_TEST_DATA_DIR) + "/skins/skin-elements.txt");
    EXPECT_TRUE(in.good());
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']' &&
            (line.size() > 5 &&
             (line.compare(line.size() - 5, 5, ".ini]") == 0 || line == "[extra images]"))) {
            section = line.substr(1, line.size() - 2);
            if (section != "extra images") list.skins[section];
            continue;
        }
        if (section == "extra images") {
            list.images.push_back(line);
            continue;
        }
        Entry e;
        const size_t paren = line.find(" (");
        e.name = line.substr(0, paren);
        for (size_t at = paren; at != std::string::npos; at = line.find(" (", at + 1)) {
            const size_t end = line.find(')', at);
            const std::string ann = line.substr(at + 2, end - at - 2);
            if (ann == "optional")
                e.optional = true;
            else if (ann == "marker")
                e.marker = true;
            else if (ann == "track")
                e.track = true;
            else if (ann.rfind("text ", 0) == 0) {
                std::stringstream s(ann.substr(5));
                std::string indices, size;
                s >> indices >> size;
                std::stringstream is(indices);
                std::string part;
                while (std::getline(is, part, ',')) e.texts.push_back(std::stoi(part));
                e.points = std::stoi(size.substr(1));
            }
        }
        list.skins[section].push_back(e);
    }
    return list;
}

class Host : public SkinHost {
  public:
    platform::EventLoop& Loop() override { return loop; }
    SkinEventNesting& EventNesting() override { return nesting; }
    uint32_t MessageCheckWord() const override { return 0; }
    bool IsForeground(const QWidget*) const override { return true; }
    double DevicePixelRatio(const QWidget*) const override { return ratio; }
    double ratio = 1.0;
    platform::VirtualEventLoop loop;
    SkinEventNesting nesting;
};

QString Q(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

class DefaultSkin : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { list = new ElementList(ReadElementList()); }
    static void TearDownTestSuite() { delete list; }
    std::unique_ptr<TSkin> Load(const std::string& ini) {
        return TSkin::CreateSkin(host, kSkins, ini, &form, nullptr, {}, 0, 0);
    }
    static ElementList* list;
    Host host;
    QWidget form;
};
ElementList* DefaultSkin::list = nullptr;

// Every skin of the list loads and has every element the code looks up, with a rectangle that
// lies inside its window; track bars leave room for their pointers; captions fit their texts in
// all three languages.
TEST_F(DefaultSkin, EverySkinHasEveryElementInPlace) {
    ASSERT_FALSE(list->skins.empty());
    const std::array<const std::array<std::u16string_view, kLanguageTableSize>*, 3> tables = {
        &language_data::kEnglishTexts, &language_data::kSimplifiedChineseTexts,
        &language_data::kTraditionalChineseTexts};
    for (const auto& [ini, entries] : list->skins) {
        SCOPED_TRACE(ini);
        const auto skin = Load(ini);
        ASSERT_TRUE(skin) << "the skin does not load";
        const SkinBitmap& pic = skin->WindowPicture();
        const SkinDefinition& def = skin->Definition();
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.name);
            const TSkinButton* b =
                skin->FindElement(QString::fromStdString(e.name).toStdU16String());
            if (!b) {
                EXPECT_TRUE(e.optional) << "missing element";
                continue;
            }
            // Loading clips rectangles one pixel short of the picture's edges: a clipped
            // element was laid out past the window.
            EXPECT_GT(b->bounds.Width(), 0);
            EXPECT_LT(b->bounds.right, pic.Width());
            EXPECT_LT(b->bounds.bottom, pic.Height());
            if (e.track) {
                const bool horizontal = b->bounds.Width() >= b->bounds.Height();
                const auto& pointer = def.pointers[horizontal ? 0 : 4];
                ASSERT_TRUE(pointer.has_value());
                EXPECT_GE(b->bounds.Height(), horizontal ? pointer->Height() : pointer->Width());
                EXPECT_GE(b->bounds.Width(),
                          4 * (horizontal ? pointer->Width() : pointer->Height()));
            }
            if (!e.texts.empty()) {
                QFont font;
                font.setPointSize(e.points);
                font.setBold(true);
                QImage device(8, 8, QImage::Format_RGB32);  // the engine measures on a picture
                const QFontMetrics fm(font, &device);
                for (const auto* table : tables) {
                    for (int index : e.texts) {
                        const QString text = Q((*table)[static_cast<size_t>(index)]);
                        EXPECT_LE(fm.horizontalAdvance(text), b->textRect.Width() - 8)
                            << "text " << index << " \"" << text.toStdString() << "\" does not fit";
                        EXPECT_LE(fm.height(), b->textRect.Height()) << "text " << index;
                    }
                }
            }
        }
    }
}

// The extra images load with the engine's loader (icons as icon files), and the element-sized
// pictures the windows copy over an element have exactly that element's size.
TEST_F(DefaultSkin, ExtraImagesLoadAndFitTheirElements) {
    ASSERT_FALSE(list->images.empty());
    for (const auto& path : list->images) {
        SCOPED_TRACE(path);
        const std::string full = kProgram + path;
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ico") == 0) {
            QImage icon;
            EXPECT_TRUE(icon.load(QString::fromStdString(full), "ICO")) << "not a readable icon";
            continue;
        }
        EXPECT_TRUE(LoadSkinImage(full, 0, 0).has_value()) << "does not load";
    }
    const struct {
        const char* image;
        const char* ini;
        const char* element;
    } fitted[] = {
        {"Main_UpdateToolButton_normal.bmp", "skin_main.ini", "Update Tool"},
        {"Main_UpdateToolButton-1_down.bmp", "skin_main.ini", "Update Tool"},
        {"KT57Mx/Device_Image.bmp", "skin_main.ini", "Device Image"},
        {"KT57Mx/Dpi-1Area_normal.bmp", "KT57Mx/skin_dpi.ini", "DpiArea"},
        {"KT57Mx/Dpi1Area_disable.bmp", "KT57Mx/skin_dpi.ini", "DpiArea"},
        {"KT57Mx/Dpi2-1Area_over.bmp", "KT57Mx/skin_dpi.ini", "DpiArea"},
        {"Macro_RepeatEdit.bmp", "skin_macro_manager.ini", "Edit_Times"},
        {"Macro_DelayEdit.bmp", "skin_macro_manager.ini", "Edit_Fixed_Delay"},
        {"Macro_DelayEdit.bmp", "skin_macro_insert.ini", "Edit_Fixed_Delay"},
        {"Macro_DelayEdit.bmp", "skin_macro_insert_delay.ini", "Edit_Fixed_Delay"},
        {"colorEx_choice_UD_normal.bmp", "skin_colorEx_choice.ini", "Direction Area"},
        {"colorEx_choice_UD_down.bmp", "skin_color_choice.ini", "Direction Area"},
    };
    for (const auto& f : fitted) {
        SCOPED_TRACE(std::string(f.image) + " on " + f.ini + " " + f.element);
        const auto image = LoadSkinImage(kSkins + f.image, 0, 0);
        const auto skin = Load(f.ini);
        ASSERT_TRUE(image && skin);
        const TSkinButton* e = skin->FindElement(QString::fromLatin1(f.element).toStdU16String());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(image->Width(), e->bounds.Width());
        EXPECT_EQ(image->Height(), e->bounds.Height());
    }
    const auto bar = LoadSkinImage(kSkins + "ScrollBar.bmp", 0, 0);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->Width(), 8 * 18);
    EXPECT_EQ(bar->Height(), 3 * 18);
}

// Each pointer image has its key colour where the engine samples it, keeps that colour out of
// the knob, and has a knob at all.
TEST_F(DefaultSkin, PointerImagesKeyOutOnlyTheirSurroundings) {
    const auto skin = Load("KT57Mx/skin_performance.ini");
    ASSERT_TRUE(skin);
    const SkinDefinition& def = skin->Definition();
    for (int i = 0; i < kPointerImageCount; ++i) {
        SCOPED_TRACE(kPointerImageFiles[static_cast<size_t>(i)]);
        ASSERT_TRUE(def.pointers[static_cast<size_t>(i)].has_value());
        const SkinBitmap& img = *def.pointers[static_cast<size_t>(i)];
        const uint32_t key = def.pointerKeys[static_cast<size_t>(i)];
        int keyed = 0, drawn = 0, border = 0;
        for (int y = 0; y < img.Height(); ++y) {
            for (int x = 0; x < img.Width(); ++x) {
                const bool edge = x == 0 || y == 0 || x == img.Width() - 1 || y == img.Height() - 1;
                const bool isKey = img.Pixel(x, y) == key;
                (isKey ? keyed : drawn)++;
                if (edge && !isKey) ++border;
            }
        }
        EXPECT_EQ(border, 0) << "the whole outline is keyed out, whatever edge pixel is sampled";
        EXPECT_GT(drawn, img.Width() * img.Height() / 3);
        EXPECT_GT(keyed, 0);
    }
}

// Shaped windows: the mask cuts only pixels outside the window's rounded outline (corners), never
// an element, and does cut something.
TEST_F(DefaultSkin, MasksCutOnlyOutsidePixels) {
    int masked = 0;
    for (const auto& [ini, entries] : list->skins) {
        SCOPED_TRACE(ini);
        const auto skin = Load(ini);
        ASSERT_TRUE(skin);
        const std::string& maskPath = skin->MaskPath();
        if (maskPath.empty() || maskPath.back() == '/') continue;
        ++masked;
        const auto runs = LoadMaskRuns(maskPath, 0xFFFFFF);
        ASSERT_TRUE(runs.has_value());
        const int w = skin->WindowPicture().Width();
        const int h = skin->WindowPicture().Height();
        std::vector<char> inside(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        for (const Rect& r : *runs) {
            for (int x = r.left; x < r.right; ++x) inside[static_cast<size_t>(r.top) * w + x] = 1;
        }
        const int corner = 16;
        int cut = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (inside[static_cast<size_t>(y) * w + x]) continue;
                ++cut;
                const bool inCorner =
                    (x < corner || x >= w - corner) && (y < corner || y >= h - corner);
                ASSERT_TRUE(inCorner) << "pixel " << x << "," << y << " is cut";
            }
        }
        EXPECT_GT(cut, 0) << "the mask gives the window no shape";
        for (const auto& e : skin->Elements()) {
            for (int y = e->bounds.top; y < e->bounds.bottom; ++y) {
                for (int x = e->bounds.left; x < e->bounds.right; ++x) {
                    ASSERT_TRUE(inside[static_cast<size_t>(y) * w + x])
                        << QString::fromStdU16String(e->name).toStdString() << " is cut at " << x
                        << "," << y;
                }
            }
        }
    }
    EXPECT_GE(masked, 15);
}

// The "fast" and "slow" labels of the performance page's sliders sit at the ends that are fast
// and slow: the double-click slider starts at its shortest time (position 0 = 200 ms), the
// cursor-speed slider at its slowest speed. The page makes both track bars horizontal and not
// reversed, so the minimum is on the left.
TEST_F(DefaultSkin, SliderLabelsSitAtTheirEnds) {
    const auto skin = Load("KT57Mx/skin_performance.ini");
    ASSERT_TRUE(skin);
    const struct {
        const char16_t* track;
        const char16_t* minimumLabel;
        const char16_t* maximumLabel;
    } sliders[] = {
        {u"Click TrackBar", u"Click Fast Caption", u"Click Slow Caption"},
        {u"Cursor Speed TrackBar", u"Cursor Speed Slow Caption", u"Cursor Speed Fast Caption"},
    };
    for (const auto& s : sliders) {
        SCOPED_TRACE(Q(s.track).toStdString());
        const TSkinButton* track = skin->FindElement(s.track);
        const TSkinButton* low = skin->FindElement(s.minimumLabel);
        const TSkinButton* high = skin->FindElement(s.maximumLabel);
        ASSERT_TRUE(track && low && high);
        const int middle = (track->bounds.left + track->bounds.right) / 2;
        EXPECT_LT(low->bounds.right, middle + 1) << "the minimum's label is not at the left end";
        EXPECT_GT(high->bounds.left, middle - 1) << "the maximum's label is not at the right end";
    }
}

// Every INI file the build generated is one the program opens (no stray or misnamed window).
// A high-DPI window draws the skin's @2x images: the same picture as at 1x, in the same place
// (the 2x picture averaged down matches the 1x one), but with detail inside each window pixel
// that the 1x picture enlarged cannot have. Element rectangles stay in window pixels.
TEST_F(DefaultSkin, HighDpiWindowsDrawTheLargerImagesAtFullResolution) {
    for (const auto& [ini, entries] : list->skins) {
        SCOPED_TRACE(ini);
        host.ratio = 1.0;
        const auto lo = Load(ini);
        host.ratio = 2.0;
        const auto hi = Load(ini);
        ASSERT_TRUE(lo && hi);
        ASSERT_EQ(hi->ImageScale(), 2) << "no @2x Normal image";
        ASSERT_EQ(hi->WindowSize(), lo->WindowSize());
        ASSERT_EQ(hi->Elements().size(), lo->Elements().size());
        for (size_t i = 0; i < lo->Elements().size(); ++i)
            EXPECT_EQ(hi->Elements()[i]->bounds, lo->Elements()[i]->bounds);
        // One element hovered through the same window-pixel position: the Over image too.
        for (TSkin* s : {lo.get(), hi.get()}) {
            const Rect& b = s->Elements().front()->bounds;
            s->MouseInput(b.left + b.Width() / 2, b.top + b.Height() / 2, false);
        }
        const SkinBitmap& a = lo->WindowPicture();
        const SkinBitmap& b = hi->WindowPicture();
        ASSERT_EQ(b.Width(), 2 * a.Width());
        ASSERT_EQ(b.Height(), 2 * a.Height());
        double difference = 0;  // per channel, averaged
        int64_t detailed = 0;   // 2x2 blocks whose pixels differ clearly from each other
        for (int y = 0; y < a.Height(); ++y) {
            const uint8_t* p = a.Row(y);
            const uint8_t* q0 = b.Row(2 * y);
            const uint8_t* q1 = b.Row(2 * y + 1);
            for (int x = 0; x < a.Width(); ++x) {
                int spread = 0;
                for (int c = 0; c < 3; ++c) {
                    const int v[4] = {q0[6 * x + c], q0[6 * x + 3 + c], q1[6 * x + c],
                                      q1[6 * x + 3 + c]};
                    const int mean = (v[0] + v[1] + v[2] + v[3] + 2) / 4;
                    difference += std::abs(mean - p[3 * x + c]);
                    spread =
                        std::max(spread, *std::max_element(v, v + 4) - *std::min_element(v, v + 4));
                }
                if (spread > 48) ++detailed;
            }
        }
        const double pixels = static_cast<double>(a.Width()) * a.Height();
        EXPECT_LT(difference / (3 * pixels), 2.0) << "the 2x picture is not the 1x one";
        // Enlarged, every block would be one colour (the windows draw no caption here); the
        // default skin's windows have some hundreds to thousands of blocks with an edge in them.
        EXPECT_GT(detailed, 50) << "the 2x picture is the 1x one enlarged";
    }
}

double Luminance(uint32_t c) {
    const auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(RedOf(c)) + 0.7152 * channel(GreenOf(c)) + 0.0722 * channel(BlueOf(c));
}

double Contrast(uint32_t a, uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Captions the window code draws in a fixed colour stay readable on the face under them: the
// worst pixel of the face's middle (where the caption sits) against the caption colour.
TEST_F(DefaultSkin, CaptionsContrastWithTheFacesUnderThem) {
    enum Image { kNormal, kOver, kDown };
    const struct {
        const char* ini;
        const char* element;
        Image image;
        uint32_t caption;  // 0x00BBGGRR
    } cases[] = {
        {"skin_main.ini", "Ok", kNormal, 0xC0C0C0},
        {"skin_main.ini", "Ok", kOver, 0xFFFFFF},
        {"skin_main.ini", "Ok", kDown, 0xFFFFFF},
        {"skin_update_hint.ini", "Update", kNormal, 0xC0C0C0},
        {"skin_color_choice.ini", "Ok", kNormal, 0xC0C0C0},
        {"skin_macro_manager.ini", "Ok", kNormal, 0xC0C0C0},
        // A checked toggle shows Down under its checked caption colour, the accent.
        {"KT57Mx/skin_assignment.ini", "Key FN PageSel", kDown, 0xFBB720},
        {"KT57Mx/skin_performance.ini", "Report Rate 1000 Caption", kDown, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + " " + c.element + " " + std::to_string(c.image));
        const auto skin = Load(c.ini);
        ASSERT_TRUE(skin);
        const TSkinButton* e = skin->FindElement(QString(c.element).toStdU16String());
        if (!e) {
            ADD_FAILURE() << "no such element";
            continue;
        }
        const SkinDefinition& d = skin->Definition();
        const SkinBitmap* img = c.image == kNormal ? &*d.normal
                                : c.image == kOver ? d.over.Get()
                                                   : d.down.Get();
        ASSERT_TRUE(img);
        const Rect& b = e->bounds;
        double worst = 100;
        for (int y = b.top + b.Height() / 4; y < b.bottom - b.Height() / 4; ++y)
            for (int x = b.left + b.Width() / 4; x < b.right - b.Width() / 4; ++x)
                worst = std::min(worst, Contrast(img->Pixel(x, y), c.caption));
        EXPECT_GE(worst, 4.5);
    }
}

// Buttons side by side look alike: each has a face that stands off the window background.
TEST_F(DefaultSkin, ButtonsInARowAllHaveAFace) {
    const std::pair<const char*, std::vector<const char*>> rows[] = {
        {"skin_update_hint.ini", {"Close", "Cancel"}},
        {"skin_color_choice.ini", {"Ok", "Cancel"}},
    };
    for (const auto& [ini, names] : rows) {
        SCOPED_TRACE(ini);
        const auto skin = Load(ini);
        ASSERT_TRUE(skin);
        const SkinDefinition& d = skin->Definition();
        const SkinBitmap* hide = d.hide.Get();
        ASSERT_TRUE(hide);
        for (const char* name : names) {
            SCOPED_TRACE(name);
            const TSkinButton* e = skin->FindElement(QString(name).toStdU16String());
            ASSERT_TRUE(e);
            // The face: the middle of the Normal image differs from the bare background.
            const int x = e->bounds.left + e->bounds.Width() / 2;
            const int y = e->bounds.top + e->bounds.Height() / 2;
            const uint32_t face = d.normal->Pixel(x, y), back = hide->Pixel(x, y);
            EXPECT_GT(std::abs(RedOf(face) - RedOf(back)) +
                          std::abs(GreenOf(face) - GreenOf(back)) +
                          std::abs(BlueOf(face) - BlueOf(back)),
                      12);
        }
    }
}

TEST_F(DefaultSkin, GeneratesOnlyTheSkinsTheProgramOpens) {
    namespace fs = std::filesystem;
    int count = 0;
    for (const auto& f : fs::recursive_directory_iterator(kSkins)) {
        if (f.path().extension() != ".ini") continue;
        const std::string rel = fs::relative(f.path(), kSkins).generic_string();
        EXPECT_TRUE(list->skins.count(rel)) << rel;
        ++count;
    }
    EXPECT_EQ(count, static_cast<int>(list->skins.size()));
}

// At scale 2 a window reads the @2x versions of its state images and of the element images its
// code pastes in or shows; its shape is cut from the 1x mask, and the scroll bar and the macro
// step pictures are read at their own size only. The skin carries exactly the @2x files read.
TEST_F(DefaultSkin, CarriesTheHighDpiImagesTheProgramReadsAndNoOthers) {
    namespace fs = std::filesystem;
    std::set<std::string> wanted;  // relative to the skins folder
    for (const auto& [ini, entries] : list->skins) {
        const auto file = SkinIni::Load(kSkins + ini);
        ASSERT_TRUE(file) << ini;
        const size_t slash = ini.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : ini.substr(0, slash + 1);
        for (const char* key : {"Normal", "Over", "Down", "Disable", "Hide"}) {
            const std::string image = file->Value("SCREEN", key);
            if (!image.empty()) wanted.insert(HighDpiPath(folder + image));
        }
    }
    const std::set<std::string> readAt1xOnly = {"ScrollBar.bmp",        "ImageDeviceKeyboard.bmp",
                                                "ImageDeviceDelay.bmp", "ImageDeviceMouse.bmp",
                                                "ImageActionDelay.bmp", "ImageActionDown.bmp",
                                                "ImageActionUp.bmp"};
    for (const std::string& image : list->images) {
        if (image.rfind("skins/", 0) != 0) continue;  // the program icons
        const std::string rel = image.substr(6);
        if (!readAt1xOnly.count(rel)) wanted.insert(HighDpiPath(rel));
    }
    std::set<std::string> present;
    for (const auto& f : fs::recursive_directory_iterator(kSkins)) {
        const std::string rel = fs::relative(f.path(), kSkins).generic_string();
        if (rel.find("@2x") != std::string::npos) present.insert(rel);
    }
    for (const std::string& f : wanted) EXPECT_TRUE(present.count(f)) << "missing: " << f;
    for (const std::string& f : present) EXPECT_TRUE(wanted.count(f)) << "never read: " << f;
}

}  // namespace
}  // namespace kt57::gui
