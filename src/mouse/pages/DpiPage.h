#pragma once

#include <QLineEdit>
#include <QPointer>

#include <array>
#include <string>

#include "mouse/pages/PageContext.h"

namespace kt57::gui {

// The roles of a DPI stage's elements.
enum class DpiRole { kMode, kEnable, kColour, kTrackBar, kEdit, kUpDown };

// The three layouts are named after the stage counts they serve.
inline constexpr int kDpiLayouts[3] = {10, 6, 8};
// The layout that shows `stageCount` stages: 6, 8, or 10 for anything else.
int DpiLayoutOf(int stageCount);
// The element of stage n (1-based) in a layout, e.g. (6, kMode, 3) → "DPI1-3 Mode" and
// (6, kEdit, 3) → "DPI3-1 Edit".
std::u16string DpiElementName(int layout, DpiRole role, int stage);

// Page 1: the DPI stages of the current layout with their selectors, enabled boxes, colours,
// sliders, spin boxes and value fields, plus ten native edit fields for typing DPI values.
class DpiPage {
  public:
    explicit DpiPage(PageContext& context) : ctx_(context) {}
    ~DpiPage();

    void Attach(TSkin* skin) { skin_ = skin; }
    TSkin* Skin() const { return skin_; }

    // The ten edit fields (at most 5 characters each), created hidden on the given parent.
    bool CreateEditFields(QWidget* parent);
    QLineEdit* EditField(int stage) const;
    void HideEditFields();

    void Prepare();
    void ApplyLanguage();
    void Build();
    void RedrawStages(bool withEditFields);
    void OnElement(TSkinButton& element);
    void OnEditFieldChanged(int stage);
    bool Redrawing() const { return redrawing_; }

  private:
    // Stage (0-based) and role of an element of the current layout; false when it is none.
    bool FindStage(const std::u16string& name, int& stage, DpiRole& role) const;
    void SetStageCode(int stage, int code);

    PageContext& ctx_;
    TSkin* skin_ = nullptr;
    std::array<QPointer<QLineEdit>, kDpiStageCount> edits_;
    bool redrawing_ = false;  // edit-field changes are our own while set
};

}  // namespace kt57::gui
