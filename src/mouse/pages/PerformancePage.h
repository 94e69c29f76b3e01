#pragma once

#include "mouse/pages/PageContext.h"

namespace kt57::gui {

// Conversions between the Performance page's track bars and the profile.
int DoubleClickTimeOfPosition(int position);  // ms
int PositionOfDoubleClickTime(int ms);
int CursorSpeedOfPosition(int position);  // 1 … 20
int PositionOfCursorSpeed(int speed);
int ReportRateOfPosition(int position);  // polling interval in ms: 8, 4, 2, 1
int PositionOfReportRate(int reportRate);

// Page 0: double-click time, cursor speed and acceleration (kept on the PC) and the report rate.
// Nothing here is previewed: it reaches the mouse and the system on Apply.
class PerformancePage {
  public:
    explicit PerformancePage(PageContext& context) : ctx_(context) {}

    void Attach(TSkin* skin) { skin_ = skin; }
    TSkin* Skin() const { return skin_; }

    void Prepare();
    void ApplyLanguage();
    // The report-rate track bar and its caption.
    void RedrawReportRate();
    // Double click, cursor speed and acceleration from the profile's host settings.
    void RedrawHostSettings();
    void OnElement(TSkinButton& element);

  private:
    void CheckRateCaption(int position);
    // The double-click time and the pointer speed as numbers beside their sliders.
    void ShowHostValues();

    PageContext& ctx_;
    TSkin* skin_ = nullptr;
};

}  // namespace kt57::gui
