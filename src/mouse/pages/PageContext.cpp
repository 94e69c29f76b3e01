#include "mouse/pages/PageContext.h"

namespace kt57::gui {

void StyleText(TSkin& skin, std::u16string_view name, int size, uint32_t colour, int alignment) {
    StyleText4(skin, name, size, {colour, colour, colour, colour}, alignment);
}

void StyleText4(TSkin& skin, std::u16string_view name, int size,
                const std::array<uint32_t, 4>& colours, int alignment) {
    const TSkinButton* e = skin.FindElement(name);
    if (!e) return;
    skin.SetTextLayoutColours(name, e->caption, alignment, size, colours[0], colours[1], colours[2],
                              colours[3], 0, !e->enabled, e->wordWrap, e->fitText);
}

}  // namespace kt57::gui
