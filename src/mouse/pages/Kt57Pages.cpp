/*
 * Joins the mouse object to the Qt widgets of its configuration pages. The mouse asks for page
 * skins through CreatePageSkin and owns the views it gets back, while the page objects keep plain
 * pointers to the same skins. Selecting a page comes back as ShowPageSkin, a click or slider move
 * as OnPageElement, and the end of a view as DetachPage, which clears the plain pointer.
 * PreparePages needs the skins to exist already, and it fills the LED flags that
 * LedSimulationShown reports.
 */
#include "mouse/pages/Kt57Pages.h"

#include <QEvent>

#include <algorithm>

#include "mouse/pages/PageText.h"
#include "skin/TSkinView.h"

namespace kt57::gui {

namespace {

constexpr int kLedCount = 6;
constexpr uint8_t kSwatchAlpha = 255;

// Builds the skin's element name from a zero-based index, so index 0 gives "Led Sim1" and index 5
// gives "Led Sim6".
std::u16string LedName(int i) {
    return u"Led Sim" + Decimal(i + 1);
}

// A live LED colour at the profile's brightness (percent; above 100 brightens, capped).
uint32_t AtBrightness(uint32_t colour, int percent) {
    // Multiplying before dividing keeps the integer precision: channel 200 at 50 percent gives
    // 100, and at 150 percent gives 300, which is capped to 255.
    const auto scale = [percent](int channel) { return std::min(255, channel * percent / 100); };
    return MakeColour(scale(RedOf(colour)), scale(GreenOf(colour)), scale(BlueOf(colour)));
}

// The folder goes first, so a dot in a folder name is not taken for the extension:
// "a.b/skin_dpi.ini" becomes "skin_dpi". Both slash styles are accepted, and a name without slash
// or dot stays whole.
std::string TourName(const std::string& iniName) {
    std::string name = iniName;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// Tells the mouse when its main window may show the LEDs again (shown, brought to the front,
// restored): the LED poll lets its timer sleep while the window cannot.
class MainWindowWatch : public QObject {
  public:
    explicit MainWindowWatch(TClassDeviceKT57Mx& mouse) : mouse_(mouse) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::WindowActivate:
            case QEvent::WindowStateChange:
                mouse_.WakePoll();
                break;
            default:
                break;
        }
        // The base filter returns false, so the window still handles the event itself; this class
        // only listens.
        return QObject::eventFilter(watched, event);
    }

  private:
    TClassDeviceKT57Mx& mouse_;
};

}  // namespace

Kt57Pages::Kt57Pages(TClassDeviceKT57Mx& mouse, HostServices& host, WidgetServices& widgets,
                     SkinHost& skinHost, QWidget* pageParent)
    : ctx_{mouse, host, widgets, skinHost}, pageParent_(pageParent) {
    mouse.SetPageView(this);
    if (pageParent_) {
        windowWatch_ = std::make_unique<MainWindowWatch>(mouse);
        // window() is resolved once, here, so the page parent must already sit inside its main
        // window. Qt drops the filter by itself when the watch is destroyed.
        pageParent_->window()->installEventFilter(windowWatch_.get());
    }
}

Kt57Pages::~Kt57Pages() {
    // Another view may have been attached since, and that one must stay in place.
    if (ctx_.mouse.PageView() == this) ctx_.mouse.SetPageView(nullptr);
    // The page skins call back into this object; they cannot outlive it.
    ctx_.mouse.FreePageSkins();
}

// The corner is read only when a skin is created, so a later call does not move skins that already
// exist.
void Kt57Pages::SetPagePosition(int left, int top) {
    pageLeft_ = left;
    pageTop_ = top;
}

// Returns null for a page out of range, a missing parent widget or a skin that could not be
// created; in these cases no page object has been touched.
std::unique_ptr<kt57::SkinView> Kt57Pages::CreatePageSkin(int page, const std::string& skinsFolder,
                                                          const std::string& iniName,
                                                          kt57::SkinView*) {
    if (page < 0 || page >= kPageSkinCount || !pageParent_) return nullptr;
    auto skin = TSkin::CreateSkin(
        ctx_.skinHost, skinsFolder, iniName, pageParent_, nullptr,
        [this, page](TSkin&, TSkinButton& e) { OnPageElement(page, e); }, pageLeft_, pageTop_);
    if (!skin) return nullptr;
    // The plain pointer stays valid after the skin moves into the view below, since only the
    // ownership changes hands. The page may use it until onDestroy runs.
    TSkin* raw = skin.get();
    // Nothing shows until the mouse selects a page.
    if (raw->ImageControl()) raw->ImageControl()->hide();
    switch (page) {
        case kPerformancePage:
            performance_.Attach(raw);
            break;
        case kDpiPage:
            dpi_.Attach(raw);
            break;
        case kBacklightPage:
            backlight_.Attach(raw);
            break;
        default:
            assignment_.Attach(raw);
            break;
    }
    TSkinView::Options view;
    view.pictures = TSkinView::Pictures::kSkinFolder;
    view.onShow = [this, page] { ShowPageSkin(page); };
    view.onDestroy = [this, page] { DetachPage(page); };
    return std::make_unique<TSkinView>(std::move(skin), std::move(view));
}

// Gives null for an unknown page as well as for one whose skin is not attached, so callers have to
// test the result.
TSkin* Kt57Pages::PageSkin(int page) const {
    switch (page) {
        case kPerformancePage:
            return performance_.Skin();
        case kDpiPage:
            return dpi_.Skin();
        case kBacklightPage:
            return backlight_.Skin();
        case kAssignmentPage:
            return assignment_.Skin();
        default:
            return nullptr;
    }
}

// Runs when the mouse destroys a page's view. The edit fields and colour controls are children of
// the form, not of the skin, so they would stay on screen unless hidden here.
void Kt57Pages::DetachPage(int page) {
    switch (page) {
        case kPerformancePage:
            performance_.Attach(nullptr);
            break;
        case kDpiPage:
            dpi_.HideEditFields();
            dpi_.Attach(nullptr);
            break;
        case kBacklightPage:
            backlight_.HideControls();
            backlight_.Attach(nullptr);
            break;
        default:
            assignment_.Attach(nullptr);
            break;
    }
    ledShown_[static_cast<size_t>(page)] = false;
    if (visiblePage_ == page) visiblePage_ = -1;
}

bool Kt57Pages::PreparePages() {
    if (!pageParent_) return false;
    // The overlay controls come first; if they cannot be made, the function gives up before any
    // skin has been prepared.
    if (!dpi_.CreateEditFields(pageParent_) || !backlight_.CreateControls(pageParent_))
        return false;
    performance_.Prepare();
    dpi_.Prepare();
    backlight_.Prepare();
    assignment_.Prepare();
    for (int page = 0; page < kPageSkinCount; ++page) {
        TSkin* skin = PageSkin(page);
        bool shown = false;
        // A page without a skin fails the loop condition at once and is recorded as having no
        // LEDs. One LED element found is enough to set the flag.
        for (int i = 0; skin && i < kLedCount; ++i) {
            const std::u16string name = LedName(i);
            if (!skin->FindElement(name)) continue;
            shown = true;
            skin->MakeColourSwatch(name, false);
            // The squares stay hidden until PaintLedSimulation has a colour for them.
            skin->SetVisible(name, false);
        }
        ledShown_[static_cast<size_t>(page)] = shown;
    }
    return true;
}

void Kt57Pages::ApplyPageLanguage() {
    performance_.ApplyLanguage();
    dpi_.ApplyLanguage();
    backlight_.ApplyLanguage();
    assignment_.ApplyLanguage();
}

void Kt57Pages::RedrawPages() {
    RedrawPerformancePage();
    ctx_.mouse.ReadLiveColours();
    performance_.RedrawHostSettings();
    backlight_.Redraw(true);
    assignment_.RedrawComboKey();
    assignment_.RebuildButtonTexts();
}

// Reaches beyond its own page: the DPI stages and the backlight's stored colour are brought up to
// date here too, and RedrawPages relies on that.
void Kt57Pages::RedrawPerformancePage() {
    performance_.RedrawReportRate();
    dpi_.RedrawStages(true);
    backlight_.MatchStoredColour();
}

void Kt57Pages::BuildDpiPage() {
    dpi_.Build();
}

void Kt57Pages::RedrawDpiStages(bool withEditFields) {
    dpi_.RedrawStages(withEditFields);
}

void Kt57Pages::RedrawBacklightPage() {
    backlight_.Redraw(true);
}

bool Kt57Pages::LedSimulationShown(int page) const {
    return page >= 0 && page < kPageSkinCount && ledShown_[static_cast<size_t>(page)];
}

void Kt57Pages::PaintLedSimulation(int page, const std::array<uint32_t, 6>& colours,
                                   int brightnessPercent) {
    TSkin* skin = PageSkin(page);
    if (!skin) return;
    // The poll reads the LEDs many times a second and they seldom change: a square that shows
    // its colour already is left alone, and only the squares drawn anew reach the screen.
    for (int i = 0; i < kLedCount; ++i) {
        const std::u16string name = LedName(i);
        const TSkinButton* led = skin->FindElement(name);
        if (!led) continue;
        const uint32_t colour = AtBrightness(colours[static_cast<size_t>(i)], brightnessPercent);
        // The comparison uses the scaled colour, so a change of brightness alone also redraws the
        // square. A hidden square fails the first test and is therefore drawn and shown on the
        // next paint.
        if (led->visible && led->kind == kColourSwatch && led->colour == colour && !led->rainbow &&
            led->tintAlpha == kSwatchAlpha)
            continue;
        skin->SetElementColour(name, colour, kSwatchAlpha, false);
        skin->SetVisible(name, true);
    }
    skin->Repaint(false);
}

bool Kt57Pages::IsMainWindowForeground() const {
    return pageParent_ && ctx_.skinHost.IsForeground(pageParent_->window());
}

bool Kt57Pages::IsLeftMouseButtonDown() const {
    return ctx_.skinHost.PrimaryButtonDown();
}

// Reached through the view's onShow callback. Pages without a skin or an image control are
// skipped, and the others are hidden except the requested one.
void Kt57Pages::ShowPageSkin(int page) {
    for (int p = 0; p < kPageSkinCount; ++p) {
        TSkin* skin = PageSkin(p);
        if (!skin || !skin->ImageControl()) continue;
        skin->ImageControl()->setVisible(p == page);
        if (p == page) {
            skin->BringToFront();
            skin->Repaint(true);
        }
    }
    // The controls laid over a page belong to it alone.
    if (page != kDpiPage) dpi_.HideEditFields();
    if (page != kBacklightPage) backlight_.HideControls();
    visiblePage_ = page;
}

// The two SkinEventNesting calls must stay paired. Every case leaves the switch with break to
// reach the second one; a return inside a case would skip it.
void Kt57Pages::OnPageElement(int page, TSkinButton& element) {
    ctx_.host.SkinEventNesting(true);
    switch (page) {
        case kPerformancePage:
            performance_.OnElement(element);
            break;
        case kDpiPage:
            dpi_.OnElement(element);
            break;
        case kBacklightPage:
            backlight_.OnElement(element);
            break;
        default:
            assignment_.OnElement(element);
            break;
    }
    ctx_.host.SkinEventNesting(false);
}

std::vector<std::pair<std::string, QImage>> Kt57Pages::RenderForTour() {
    std::vector<std::pair<std::string, QImage>> images;
    if (!pageParent_) return images;
    const int before = ctx_.mouse.currentPage;
    for (int page = 0; page < kPageSkinCount; ++page) {
        TSkin* skin = PageSkin(page);
        if (!skin || !skin->ImageControl()) continue;
        ctx_.mouse.SelectPage(page);
        const QRect area = skin->ImageControl()->geometry();
        // Grabbing the area from the parent instead of from the skin's own control also captures
        // the edit fields and colour controls laid over the page.
        images.emplace_back(TourName(kKt57PageSkinFiles[page]), pageParent_->grab(area).toImage());
    }
    ctx_.mouse.SelectPage(before);
    return images;
}

std::vector<std::pair<std::string, QImage>> RenderKt57PagesForTour(Kt57Pages& pages) {
    return pages.RenderForTour();
}

}  // namespace kt57::gui
