/*
 * Restyles a named skin element, with the one-colour form repeating its colour for all four states
 * and handing on to the four-colour form.
 */
#include "mouse/pages/PageContext.h"

namespace kt57::gui {

void StyleText(TSkin& skin, std::u16string_view name, int size, uint32_t colour, int alignment) {
    StyleText4(skin, name, size, {colour, colour, colour, colour}, alignment);
}

void StyleText4(TSkin& skin, std::u16string_view name, int size,
                const std::array<uint32_t, 4>& colours, int alignment) {
    const TSkinButton* e = skin.FindElement(name);
    if (!e) return;
    // The call takes a whole layout, so the element's present caption, enabled state, wrapping and
    // fitting are read back and passed on unchanged.
    skin.SetTextLayoutColours(name, e->caption,
                              {.alignment = alignment,
                               .size = size,
                               .normal = colours[0],
                               .over = colours[1],
                               .down = colours[2],
                               .disabledColour = colours[3],
                               .disabled = !e->enabled,
                               .wordWrap = e->wordWrap,
                               .fitText = e->fitText});
}

}  // namespace kt57::gui
