#pragma once

#include "mouse/pages/PageContext.h"

namespace kt57::gui {

// Page 3: what the eight buttons do on the normal or the FN layer. A click on a button opens
// the host's button-assignment menu for its entry, as long as another normal-layer button still
// does "Left Click".
class AssignmentPage {
  public:
    explicit AssignmentPage(PageContext& context) : ctx_(context) {}

    void Attach(TSkin* skin) { skin_ = skin; }
    TSkin* Skin() const { return skin_; }

    void Prepare();
    void ApplyLanguage();
    // The text of one entry's button when its layer is shown (all buttons for −1), then the FN
    // rules: FN buttons disabled on the FN layer, "Key FN PageSel" and its caption.
    void RebuildButtonTexts(int entry = -1);
    void RedrawComboKey();
    void OnElement(TSkinButton& element);

    bool FnLayerShown() const { return fnLayerShown_; }

  private:
    bool AnyFnButton() const;
    bool EntryIsFn(int entry) const;
    void ShowEntryText(int entry);

    PageContext& ctx_;
    TSkin* skin_ = nullptr;
    bool fnLayerShown_ = false;
};

}  // namespace kt57::gui
