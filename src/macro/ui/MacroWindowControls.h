#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QLineEdit;
class QWidget;

namespace kt57 {
class HostServices;
}

namespace kt57::gui {

class TSkin;

// Pieces the parts of the macro window share: its pages, its lists and its fields.

// Toggle groups of the macro skins.
inline constexpr int kGroupDelay = 1;
inline constexpr int kGroupRecordSide = 2;
inline constexpr int kGroupRepeat = 3;

// The hints of the skin's icon-only buttons, in the current language.
void AttachIconHints(TSkin* skin, std::string_view ini, HostServices& host);

// A control on an element's bounds, in the skin's font.
void PlaceOn(QWidget* control, const TSkin& skin, std::u16string_view element);

// A caption of the macro skins: bold, light grey, white under the pointer. alignment as the
// skin's text layouts take it: -1 left (labels), 0 centred (buttons).
void SetMacroCaption(TSkin& skin, std::u16string_view element, const std::u16string& text,
                     int size = 10, int alignment = -1);

// A numeric field's text read and clamped; empty or not a number gives the minimum.
int ClampedNumber(const QString& text, int minimum, int maximum);

// A frameless, centred field for digits only, hidden.
QLineEdit* MakeNumberEdit(QWidget* parent, int maxLength);

// Keeps a number field between minimum and maximum while the user types: any other text is
// replaced at once by ClampedNumber's value, and onValue gets every value the field takes.
// Changes made while `filling` is set (the program filling its fields) are left alone.
void ClampWhileTyping(QLineEdit* edit, int minimum, int maximum, const bool& filling,
                      std::function<void(int)> onValue = {});

// The row a navigation key of a list box moves the focus to (Up, Down, PageUp, PageDown by a page
// that keeps one row of overlap, Home, End); −1 when the key is none of them or the list is
// empty. Without a focused row every key but End starts at the first row.
int NavigationTarget(int key, int focus, int count, int visibleRows);

// The part of the skin's window picture under an element (for the lists drawn on it).
QImage SkinBackground(TSkin& skin, std::u16string_view element);

// The delay group (on, off, fixed) and the delay toggle of a skin from recording flags, and the
// flags from the group's element that was clicked.
void ShowDelayGroup(TSkin& skin, uint8_t flags);
void SetRecordFlagsFromDelayGroup(uint8_t& flags, std::u16string_view element);

}  // namespace kt57::gui
