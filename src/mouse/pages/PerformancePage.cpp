/*
 * Converts between the Performance page's slider positions and the values in the shown profile,
 * and keeps sliders, captions and profile in step. Prepare sets up the elements once,
 * ApplyLanguage fills in the texts, and the Redraw methods carry the profile to the skin.
 * OnElement goes the other way and writes the user's change straight into the profile record. The
 * methods that need a skin or a record do nothing while it is missing.
 */
#include "mouse/pages/PerformancePage.h"

#include "mouse/pages/PageText.h"
#include "support/LanguageTextIds.h"

namespace kt57::gui {

namespace {

// The index is also the position of the report-rate track bar, so this order must match kRateTexts
// and ReportRateOfPosition.
constexpr const char16_t* kRateCaptions[4] = {
    u"Report Rate 125 Caption", u"Report Rate 250 Caption", u"Report Rate 500 Caption",
    u"Report Rate 1000 Caption"};
constexpr const char16_t* kRateTexts[4] = {u"125", u"250", u"500", u"1000"};
constexpr int kRateGroup = 1;

}  // namespace

// Eleven positions cover 200 to 900 ms in steps of 70, so position 3 gives 410 ms. Positions
// outside the range are held at the ends.
int DoubleClickTimeOfPosition(int position) {
    if (position <= 0) return 200;
    if (position >= 10) return 900;
    return 200 + 70 * position;
}

// Times between two steps go to the lower position: 500 ms gives 300 / 70 = 4, which stands for
// 480 ms.
int PositionOfDoubleClickTime(int ms) {
    if (ms <= 200) return 0;
    if (ms >= 900) return 10;
    return (ms - 200) / 70;
}

int CursorSpeedOfPosition(int position) {
    // Position -5 needs its own case, because the formula would give 0 where the lowest speed is
    // 1. Position -4 gives 2.
    if (position < -4) return 1;
    if (position >= 5) return 20;
    return 10 + 2 * position;
}

int PositionOfCursorSpeed(int speed) {
    // Speed 1 is handled apart, since (1 - 10) / 2 would give -4 and the slider would miss its
    // end.
    if (speed <= 1) return -5;
    if (speed >= 20) return 5;
    // Odd speeds therefore land on the step nearer the middle: 9 and 11 both give 0, and 3 gives
    // -3, the position of speed 4.
    return (speed - 10) / 2;  // C++ division rounds toward zero
}

// The result is an interval, so a higher position gives a smaller number: position 0 is 8 ms, or
// 125 reports a second, and position 3 is 1 ms, or 1000.
int ReportRateOfPosition(int position) {
    switch (position) {
        case 1:
            return 4;
        case 2:
            return 2;
        case 3:
            return 1;
        default:
            return 8;
    }
}

int PositionOfReportRate(int reportRate) {
    switch (reportRate) {
        case 1:
            return 3;
        case 2:
            return 2;
        case 4:
            return 1;
        // An interval that is not one of the four, such as 0 or 3, is shown like 8 ms, at position
        // 0.
        default:
            return 0;
    }
}

void PerformancePage::Prepare() {
    if (!skin_) return;
    TSkin& s = *skin_;
    StyleText(s, u"Page Caption", 18, kWhite, -1);
    for (const char16_t* name :
         {u"Double Click Caption", u"Cursor Speed Caption", u"Report Rate Caption"})
        StyleText(s, name, 12, kWhite, -1);
    for (const char16_t* name : {u"Click Fast Caption", u"Click Slow Caption",
                                 u"Cursor Speed Fast Caption", u"Cursor Speed Slow Caption"})
        StyleText(s, name, 12, kLightGrey);
    // The values the double-click and pointer-speed sliders stand for, right-aligned.
    for (const char16_t* name : {u"Click Value Caption", u"Cursor Speed Value Caption"})
        StyleText(s, name, 12, kHighlight, 2);
    s.MakeToggle(u"Cursor Acceleration", -1, false);
    StyleText4(s, u"Cursor Acceleration", 12, {kLightGrey, kWhite, kWhite, kDarkGrey}, -1);
    for (int i = 0; i < 4; ++i) {
        s.MakeToggle(kRateCaptions[i], kRateGroup, false);
        StyleText4(s, kRateCaptions[i], 11, {kLightGrey, kWhite, kWhite, kDarkGrey});
        // These captions are plain numbers, so they are set once here and ApplyLanguage leaves
        // them out.
        s.SetText(kRateCaptions[i], kRateTexts[i]);
    }
    // The three ranges must agree with the conversion functions above. The starting position 0
    // holds only until the Redraw methods set the profile's values.
    s.MakeTrackBar(u"Click TrackBar", 0, 10, 0, false, true, false, {}, false);
    s.MakeTrackBar(u"Cursor Speed TrackBar", -5, 5, 0, false, true, false, {}, false);
    s.MakeTrackBar(u"Report Rate TrackBar", 0, 3, 0, false, true, false, {}, false);
}

void PerformancePage::ApplyLanguage() {
    if (!skin_) return;
    TSkin& s = *skin_;
    s.SetText(u"Page Caption", ctx_.Text(kTextPerformance));
    s.SetText(u"Double Click Caption", ctx_.Text(kTextDoubleClickSpeed));
    s.SetText(u"Click Fast Caption", ctx_.Text(kTextFast));
    s.SetText(u"Click Slow Caption", ctx_.Text(kTextSlow));
    s.SetText(u"Cursor Speed Caption", ctx_.Text(kTextCursorSpeed));
    s.SetText(u"Cursor Speed Fast Caption", ctx_.Text(kTextFast));
    s.SetText(u"Cursor Speed Slow Caption", ctx_.Text(kTextSlow));
    s.SetText(u"Cursor Acceleration", ctx_.Text(kTextMouseAcceleration));
    s.SetText(u"Report Rate Caption", ctx_.Text(kTextReportRate));
    // The milliseconds text comes from the language too, so the value captions have to be rebuilt
    // with it.
    ShowHostValues();
}

void PerformancePage::ShowHostValues() {
    const ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    const HostSettings& h = record->hostSettings;
    std::u16string ms = ctx_.Text(kTextMilliseconds);
    // Only the first "%d" is replaced: with 410 ms stored, "%d ms" would become "410 ms". A text
    // without the mark is shown unchanged.
    if (const size_t at = ms.find(u"%d"); at != std::u16string::npos)
        ms.replace(at, 2, Decimal(h.DoubleClickTime()));
    skin_->SetText(u"Click Value Caption", ms);
    skin_->SetText(u"Cursor Speed Value Caption", Decimal(h.CursorSpeed()));
}

void PerformancePage::CheckRateCaption(int position) {
    // The range test protects the array index, as OnElement passes the slider's position on
    // unchecked. The callers have already made sure that there is a skin.
    if (position >= 0 && position < 4) skin_->SetChecked(kRateCaptions[position], true);
}

void PerformancePage::RedrawReportRate() {
    const ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    const int position = PositionOfReportRate(record->performance.reportRate);
    skin_->SetTrackBarPosition(u"Report Rate TrackBar", position);
    CheckRateCaption(position);
}

void PerformancePage::RedrawHostSettings() {
    const ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    const HostSettings& h = record->hostSettings;
    skin_->SetTrackBarPosition(u"Click TrackBar", PositionOfDoubleClickTime(h.DoubleClickTime()));
    skin_->SetTrackBarPosition(u"Cursor Speed TrackBar", PositionOfCursorSpeed(h.CursorSpeed()));
    skin_->SetChecked(u"Cursor Acceleration", h.pointerPrecision != 0);
    ShowHostValues();
}

void PerformancePage::OnElement(TSkinButton& e) {
    ProfileRecord* record = ctx_.Shown();
    if (!skin_ || !record) return;
    HostSettings& h = record->hostSettings;
    if (e.name == u"Click TrackBar") {
        h.SetDoubleClickTime(DoubleClickTimeOfPosition(e.position));
        // Must follow the setter, because the caption is read back from the record.
        ShowHostValues();
    } else if (e.name == u"Cursor Speed TrackBar") {
        h.SetCursorSpeed(CursorSpeedOfPosition(e.position));
        ShowHostValues();
    } else if (e.name == u"Cursor Acceleration") {
        h.pointerPrecision = e.checked ? 1 : 0;
    } else if (e.name == u"Report Rate TrackBar") {
        record->performance.reportRate = static_cast<uint8_t>(ReportRateOfPosition(e.position));
        // Slider and captions show the same setting, so a change of one updates the other; the
        // caption branch below moves the slider.
        CheckRateCaption(e.position);
    } else {
        for (int i = 0; i < 4; ++i) {
            // An element that matches none of the four names leaves the profile as it is. A click
            // on the "500" caption has index 2, stores 2 ms and moves the slider to position 2.
            if (e.name != kRateCaptions[i]) continue;
            record->performance.reportRate = static_cast<uint8_t>(ReportRateOfPosition(i));
            skin_->SetTrackBarPosition(u"Report Rate TrackBar", i);
        }
    }
}

}  // namespace kt57::gui
