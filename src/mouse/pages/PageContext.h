#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/HostServices.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "skin/SkinHost.h"
#include "skin/TSkin.h"
#include "skin/TSkinView.h"
#include "skin/WidgetServices.h"

namespace kt57::gui {

enum PageIndex : int {
    kPerformancePage = 0,
    kDpiPage = 1,
    kBacklightPage = 2,
    kAssignmentPage = 3,
};

// Colours of the pages (0x00BBGGRR).
inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kLightGrey = 0xC0C0C0;
inline constexpr uint32_t kGrey = 0x808080;
inline constexpr uint32_t kDarkGrey = 0x323232;  // disabled captions, inactive stage colours
inline constexpr uint32_t kHighlight = 0xFBB720;

// What every page works with: the mouse (its shown profile and its page state), the host's
// services, the main window's widget services and the skin engine's host.
struct PageContext {
    TClassDeviceKT57Mx& mouse;
    HostServices& host;
    WidgetServices& widgets;
    SkinHost& skinHost;

    MouseStorage& Storage() const { return mouse.Storage(); }
    ProfileRecord* Shown() const { return mouse.Storage().RecordAt(mouse.shownProfile); }
    std::u16string Text(int index) const { return host.LanguageText(index); }
    bool MouseIsCurrent() const { return host.CurrentDevice() == &mouse; }
    // The page on screen: the requested one, or the current one when none is requested.
    int ShownPage() const {
        return mouse.requestedPage >= 0 ? mouse.requestedPage : mouse.currentPage;
    }
    bool PageOnScreen(int page) const { return MouseIsCurrent() && ShownPage() == page; }
    SkinView* View(int page) const {
        return page >= 0 && page < kPageSkinCount ? mouse.pageSkins[static_cast<size_t>(page)].get()
                                                  : nullptr;
    }
    // The skin of a page as this program's views hold it.
    TSkin* PageSkin(int page) const { return SkinOf(View(page)); }
    // Changes that are previewed reach the mouse 200 ms after the last one.
    void DeferredPreview() const { mouse.SendPreview(false, false, true); }
};

// A stored colour triple and the page colour value.
inline uint32_t ColourOf(uint8_t red, uint8_t green, uint8_t blue) {
    return MakeColour(red, green, blue);
}
inline uint32_t ColourOf(const uint8_t (&rgb)[3]) {
    return MakeColour(rgb[0], rgb[1], rgb[2]);
}
inline void StoreColour(uint32_t colour, uint8_t (&rgb)[3]) {
    rgb[0] = static_cast<uint8_t>(RedOf(colour));
    rgb[1] = static_cast<uint8_t>(GreenOf(colour));
    rgb[2] = static_cast<uint8_t>(BlueOf(colour));
}

// Text styles set once when a page skin is prepared; the caption stays as it is.
void StyleText(TSkin& skin, std::u16string_view name, int size, uint32_t colour, int alignment = 0);
void StyleText4(TSkin& skin, std::u16string_view name, int size,
                const std::array<uint32_t, 4>& colours, int alignment = 0);

}  // namespace kt57::gui
