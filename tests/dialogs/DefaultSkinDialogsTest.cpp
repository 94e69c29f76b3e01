// The editing dialogs on the default skin as the build renders it.
#include <QAbstractProxyModel>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DialogTestSupport.h"
#include "dialogs/EditDialogTour.h"
#include "support/LanguageTable.h"

namespace kt57::gui::test {
namespace {

// Ends in a slash because file names are appended to it directly.
const std::string kRenderedSkins = std::string(KT57_BINARY_DIR) + "/bin/skins/";

// The rectangles of a QRegion do not overlap, so their areas can simply be added.
int Area(const QRegion& region) {
    int area = 0;
    for (const QRect& r : region) area += r.width() * r.height();
    return area;
}

// The rows of the picture's area that hold light text pixels: first and last (−1 when none).
std::pair<int, int> LightRows(const QImage& picture, const QRect& area) {
    int first = -1, last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // A pixel is light when all three channels are above 200; one such pixel is enough for
            // its row, and the rest of the row is skipped.
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// Uses the built skins and the real English texts in place of a grid skin, so sizes, shapes and
// text wrapping are those of the actual dialogs.
class DefaultSkinDialogsTest : public DialogFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kRenderedSkins + "skin_color_choice.ini"))
            << "the default skin is rendered by the target kt57_skins";
        // The skins come from the build folder, while files the dialogs write still go to the
        // temporary config folder.
        host.SetFolders(kRenderedSkins, config.Path());
        // An index outside the table gives a visible placeholder instead of reading past the
        // array.
        host.SetTextSource([](int i) {
            return i >= 0 && i < kLanguageTableSize
                       ? std::u16string(language_data::kEnglishTexts[i])
                       : std::u16string(u"[???]");
        });
    }
    // The index is not checked, so callers pass indexes that are known to be in the table.
    std::u16string English(int i) const { return std::u16string(language_data::kEnglishTexts[i]); }

    // Every mode of the window, opened the way the screenshot tour opens it.
    struct Opener {
        const char* name;
        // False when the dialog could not be opened. After a success the caller closes it with
        // CloseForTour before opening the next.
        std::function<bool(DefaultSkinDialogsTest&)> open;
    };
    // Static, so the functions hold no fixture; the running test passes itself in when it calls
    // one.
    static std::vector<Opener> Openers() {
        const auto colourFile = [](DefaultSkinDialogsTest& t) {
            return t.config.File("customDefineColor.txt");
        };
        return {
            {"colour",
             [=](DefaultSkinDialogsTest& t) {
                 return t.form.OpenColourForTour("skin_color_choice.ini", {}, colourFile(t));
             }},
            {"extended colour",
             [=](DefaultSkinDialogsTest& t) {
                 return t.form.OpenColourForTour("skin_colorEx_choice.ini", {}, colourFile(t));
             }},
            {"profile manager",
             [](DefaultSkinDialogsTest& t) {
                 return t.form.OpenProfileManagerForTour("skin_profile_manager.ini", {},
                                                         t.profileHost);
             }},
            {"launch",
             [](DefaultSkinDialogsTest& t) {
                 return t.form.OpenEditForTour("skin_lanuch_program.ini", u"", t.English(178),
                                               t.English(169), t.English(76));
             }},
            {"text",
             [](DefaultSkinDialogsTest& t) {
                 return t.form.OpenEditForTour("skin_send_string.ini", u"", t.English(178),
                                               t.English(170), t.English(101));
             }},
            {"lighting synchronisation",
             [](DefaultSkinDialogsTest& t) {
                 return t.form.OpenLightSyncForTour("skin_synchronize.ini",
                                                    DefaultLightSyncBlock());
             }},
        };
    }

    // Answers the profile manager's request by returning the selection unchanged, so the dialog
    // gets a valid host that alters nothing.
    class NoProfileHost : public ProfileManagerHost {
      public:
        int OpenProfileManager(int, ProfileManagerData& block) override {
            return block.selectedProfile;
        }
    } profileHost;
};

TEST_F(DefaultSkinDialogsTest, EveryDialogsShapeCoversWhatItDraws) {
    for (const Opener& o : Openers()) {
        SCOPED_TRACE(o.name);
        ASSERT_TRUE(o.open(*this));
        const QRegion shape = form.mask();
        const QRect window(QPoint(0, 0), form.size());
        // Only the rounded corners of the outline are cut away.
        EXPECT_EQ(shape.boundingRect(), window);
        EXPECT_GT(Area(shape), window.width() * window.height() * 95 / 100);
        for (const auto& e : form.Skin()->Elements()) {
            const QRect r(e->bounds.left, e->bounds.top, e->bounds.Width(), e->bounds.Height());
            // An element whose centre lies outside the mask would be drawn but neither seen nor
            // clickable there.
            EXPECT_TRUE(shape.contains(r.center())) << std::string(e->name.begin(), e->name.end());
        }
        form.CloseForTour();
    }
}

TEST_F(DefaultSkinDialogsTest, EscapeCancelsAndEnterConfirmsEveryDialog) {
    // Each function builds its own request or block when called, so a run that ends with Enter
    // cannot change what the next run starts from.
    const std::function<int()> shows[] = {
        [&] {
            ColourRequest request;
            return form.ShowColourDialog(nullptr, "skin_color_choice.ini", request,
                                         config.File("customDefineColor.txt"));
        },
        [&] {
            ProfileManagerData block;
            return form.ShowProfileManager("skin_profile_manager.ini", block, {}, profileHost);
        },
        [&] {
            return form.ShowEditDialog("skin_lanuch_program.ini", {}, u"/usr/bin/true",
                                       English(178), English(169), English(169));
        },
        [&] {
            LightSyncBlock block = DefaultLightSyncBlock();
            return form.ShowLightSyncDialog("skin_synchronize.ini", block);
        },
    };
    struct Key {
        Qt::Key key;
        // Value the dialog returns: 2 as for Cancel, 1 as for Ok. Qt reports the main Enter key as
        // Key_Return and the keypad's as Key_Enter, so both are listed.
        int result;
    } keys[] = {{Qt::Key_Escape, 2}, {Qt::Key_Return, 1}, {Qt::Key_Enter, 1}};
    for (const auto& show : shows) {
        for (const Key& k : keys) {
            // Sent where the focus is: an edit of the dialog when it has one. The profile
            // manager's name and path fields keep Enter and Escape for themselves (storing or
            // restoring the text), so there the keys go to the dialog outside its fields.
            env.script = [&] {
                QWidget* target = &form;
                const bool fieldsKeepKeys = form.CurrentMode() == TFormEdit::Mode::ProfileManager;
                // The first visible edit gets the key; a mode that shows none of the three leaves
                // the form itself as the target.
                for (QWidget* edit : {static_cast<QWidget*>(form.NameEdit()),
                                      static_cast<QWidget*>(form.PathEdit()),
                                      static_cast<QWidget*>(form.ChannelEdit(0))}) {
                    if (edit->isVisible() && !fieldsKeepKeys) {
                        target = edit;
                        break;
                    }
                }
                QTest::keyClick(target, k.key);
            };
            EXPECT_EQ(show(), k.result) << "mode " << &show - shows << ", key " << k.key;
            // The key alone has to end the dialog. A dialog still open when the script was over
            // would be a failure even if the result were right.
            EXPECT_TRUE(env.finishedWhenScriptEnded);
            EXPECT_FALSE(host.ModalWindowOpen());
        }
    }
}

TEST_F(DefaultSkinDialogsTest, TourPicturesEveryModeAndTheWholeSecondHint) {
    const auto images = RenderEditDialogsForTour(form, host);
    std::vector<std::string> names;
    for (const auto& [name, image] : images) names.push_back(name);
    // The order matters as well as the names: index 3, 4 and 5 below are taken to be the launch
    // dialog, its hint and the text dialog.
    EXPECT_EQ(names, (std::vector<std::string>{"skin_color_choice", "skin_colorEx_choice",
                                               "skin_profile_manager", "skin_lanuch_program",
                                               "skin_lanuch_program-hint", "skin_send_string",
                                               "skin_synchronize"}));
    ASSERT_EQ(images.size(), names.size());
    const QImage& hint = images[4].second;
    ASSERT_FALSE(hint.isNull());
    // Hint 178 does not fit on one line of the element: shown whole, it takes two.
    QFont font;
    font.setPointSize(14);
    const int lineHeight = QFontMetrics(font).height();
    const auto [first, last] = LightRows(hint, hint.rect());
    ASSERT_GE(first, 0);
    // One and a half line heights is more than one line can fill and less than two lines take.
    // With a line of 22 pixels, for example, the light rows must span more than 33.
    EXPECT_GT(last - first + 1, lineHeight * 3 / 2);
    // And in the dialog's own picture, at the element's place.
    const QImage& launch = images[3].second;
    ASSERT_TRUE(form.OpenEditForTour("skin_lanuch_program.ini", u"", English(178), English(169),
                                     English(76)));
    // The dialog is opened again only to learn where the element lies. The rectangle is copied out
    // before CloseForTour, and the element is not used after that.
    const TSkinButton* e = form.Skin()->FindElement(u"Hint1 Caption");
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->truncated);
    const QRect area(e->bounds.left, e->bounds.top, e->bounds.Width(), e->bounds.Height());
    form.CloseForTour();
    // Compares pixel for pixel, so the hint picture must be exactly this part of the dialog's
    // picture.
    EXPECT_EQ(launch.copy(area), hint);
    // The text dialog shows the same hint.
    const QImage& text = images[5].second;
    // Uses the rectangle measured in the launch dialog, so both skins need the hint at the same
    // place.
    const auto [textFirst, textLast] = LightRows(text, area);
    EXPECT_GT(textLast - textFirst + 1, lineHeight * 3 / 2);
}

TEST_F(DefaultSkinDialogsTest, SecondHintFitsWrappedInEveryLanguage) {
    const std::array<std::u16string_view, kLanguageTableSize>* tables[] = {
        &language_data::kEnglishTexts, &language_data::kSimplifiedChineseTexts,
        &language_data::kTraditionalChineseTexts};
    for (const char* ini : {"skin_lanuch_program.ini", "skin_send_string.ini"}) {
        for (int language = 0; language < 3; ++language) {
            // The text is taken from the language's table and handed to the dialog directly, so
            // the host's own text source stays English throughout.
            const std::u16string hint((*tables[language])[178]);
            ASSERT_TRUE(form.OpenEditForTour(ini, u"", hint, u"", u""));
            const TSkinButton* e = form.Skin()->FindElement(u"Hint1 Caption");
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->caption, hint);
            // Measured as drawn, word-wrapped: the text does not run past its rectangle.
            EXPECT_FALSE(e->truncated) << ini << ", language " << language;
            form.CloseForTour();
        }
    }
}

TEST_F(DefaultSkinDialogsTest, StandardColoursAreTheCellsTheSkinDraws) {
    ASSERT_TRUE(form.OpenColourForTour("skin_color_choice.ini", {}, config.File("c.txt")));
    for (int i = 0; i < kStandardColourCells; ++i) {
        // Row and column become single digits, which holds while there are fewer than ten rows:
        // cell 21 is "[2][5]".
        const std::u16string name =
            u"[" + std::u16string(1, u'0' + i / 8) + u"][" + std::u16string(1, u'0' + i % 8) + u"]";
        const TSkinButton* cell = form.Skin()->FindElement(name);
        ASSERT_NE(cell, nullptr);
        // The cell's middle in the Normal image (JPEG: a few levels off at most).
        const uint32_t drawn = cell->backColour;
        for (int ch = 0; ch < 3; ++ch) {
            // Channel 0 is the low byte, red. The channels are compared one at a time, because a
            // small difference in blue would be a large one in the whole number.
            const int want = (kStandardColours[i] >> (8 * ch)) & 0xFF;
            const int got = (drawn >> (8 * ch)) & 0xFF;
            EXPECT_LE(std::abs(want - got), 8) << "cell " << i << " channel " << ch;
        }
    }
    form.CloseForTour();
}

// A folder with a program ("tool", executable), a plain file ("notes.txt") and a folder ("games").
void WriteProgramFolder(const TempFolder& dir) {
    WriteText(dir.File("tool"), "#!/bin/sh\n");
    WriteText(dir.File("notes.txt"), "text");
    // Adds the owner's execute bit and keeps the other permissions; this bit is what tells "tool"
    // from "notes.txt".
    std::filesystem::permissions(dir.File("tool"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::create_directory(dir.File("games"));
}

TEST(ProgramFileDialogTest, ProgramsAreFoldersAndExecutableFiles) {
    TempFolder dir;
    WriteProgramFolder(dir);
    struct Case {
        std::string name;
        // Folders count as programs so that the user can still walk through them with the filter
        // on. A path that does not exist does not count.
        bool program;
    } cases[] = {{"tool", true}, {"notes.txt", false}, {"games", true}, {"missing", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsProgramEntry(QFileInfo(QString::fromStdString(dir.File(c.name)))), c.program)
            << c.name;
}

#ifndef Q_OS_WIN
// On this platform a program has no fixed extension, so an added suffix would change the name the
// user typed. The programs filter comes first and is the one selected.
TEST(ProgramFileDialogTest, LinuxDialogOffersProgramsThenAllFilesAndAddsNoSuffix) {
    EXPECT_EQ(ProgramFileSuffix(), QString());
    QFileDialog dialog;
    SetUpOpenFileDialog(dialog, ProgramFileFilter(), ProgramFileSuffix(), "/usr/bin/true");
    ASSERT_EQ(dialog.nameFilters().size(), 2);
    EXPECT_TRUE(dialog.nameFilters()[1].contains("(*)"));
    EXPECT_EQ(dialog.selectedNameFilter(), dialog.nameFilters()[0]);
    EXPECT_EQ(dialog.defaultSuffix(), QString());
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
}

TEST(ProgramFileDialogTest, ProgramsFilterHidesFilesThatCannotRun) {
    TempFolder dir;
    WriteProgramFolder(dir);
    const QString folder = QFileInfo(QString::fromStdString(dir.Path())).absoluteFilePath();
    QFileDialog dialog;
    SetUpOpenFileDialog(dialog, ProgramFileFilter(), ProgramFileSuffix(), {});
    dialog.setDirectory(folder);
    // The filter works in a proxy on top of the file system model: the source keeps all three
    // entries, and what the dialog lists is read from the proxy.
    QAbstractProxyModel* proxy = dialog.proxyModel();
    ASSERT_NE(proxy, nullptr);
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    ASSERT_NE(files, nullptr);
    const QModelIndex root = files->index(folder);
    // The file system model reads the folder on its own thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->rowCount(root) == 3; }, 10000));
    // Maps the folder into the proxy on every call, because a change of filter can make an earlier
    // proxy index stale. The names are sorted so that the result does not depend on the order of
    // the rows.
    const auto shown = [&] {
        QStringList names;
        const QModelIndex at = proxy->mapFromSource(root);
        for (int r = 0; r < proxy->rowCount(at); ++r)
            names << proxy->index(r, 0, at).data().toString();
        names.sort();
        return names;
    };
    EXPECT_EQ(shown(), QStringList({"games", "tool"}));
    // Choosing the second filter must bring "notes.txt" back in the same dialog, without setting
    // the folder again.
    dialog.selectNameFilter(dialog.nameFilters()[1]);
    EXPECT_EQ(shown(), QStringList({"games", "notes.txt", "tool"}));
}
#endif

}  // namespace
}  // namespace kt57::gui::test
