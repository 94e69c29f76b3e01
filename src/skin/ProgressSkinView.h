#pragma once

#include <string>

#include "device/SkinView.h"

namespace kt57::gui {

// A SkinView that can also drive percentage displays. The firmware update shows its progress on
// one of those, so whoever hands a skin to HostServices::SetUpdateSkin hands one of these (the
// update window does, and so does the main window's skin view).
class ProgressSkinView : public SkinView {
  public:
    virtual void SetPercentageRange(const std::string& element, int minimum, int maximum,
                                    int value) = 0;
    virtual void SetPercentageValue(const std::string& element, int value) = 0;
    // The display's maximum; none when the element is missing or not a percentage display.
    virtual bool PercentageMaximum(const std::string& element, int& maximum) const = 0;
};

}  // namespace kt57::gui
