#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "macro/MacroRecord.h"
#include "macro/ui/MacroWindowInsertPage.h"

namespace kt57::gui {

// The language text of an insert mode (0 record before … 3 delay after): the captions of the
// insert mode menu and of the "Insert Mode Select" elements.
int InsertModeText(int insertMode);

// The insert page built from "skin_macro_insert.ini" (the record page) and
// "skin_macro_insert_delay.ini" (the delay page). A recording from the record page inserts at the
// selection with the page's recording settings, which replace the macro's own for that recording
// only; the delay page's "Ok" inserts one delay of its field's length.
class MacroInsertPage : public MacroWindowInsertPage {
  public:
    MacroInsertPage();
    ~MacroInsertPage() override;

    bool Open(MacroInsertPageContext& context) override;
    bool IsLoaded() const override { return recordSkin_ && delaySkin_; }
    void Show(int variant) override;
    int Variant() const override { return variant_; }
    int InsertMode() const override { return insertMode_; }
    void SetInsertMode(int mode) override { insertMode_ = mode; }
    void ElementClicked(TSkin& skin, TSkinButton& element) override;
    void UpdateEnabling() override;
    void RecordingEnded() override;
    void DialogKey(bool cancel) override;
    void Close() override;

    TSkin* RecordSkin() const override { return recordSkin_.get(); }
    TSkin* DelaySkin() const override { return delaySkin_.get(); }
    QLineEdit* FixedDelayEdit() const override { return fixedDelayEdit_; }
    QLineEdit* DelayEdit() const override { return delayEdit_; }

  private:
    void RecordClicked();
    void OkClicked();
    void CancelClicked();
    void SetCaption(TSkin& skin, std::u16string_view element, int textIndex, int size = 10,
                    int alignment = -1);

    MacroInsertPageContext* context_ = nullptr;
    std::unique_ptr<TSkin> recordSkin_;
    std::unique_ptr<TSkin> delaySkin_;
    QPointer<QWidget> recordPanel_;
    QPointer<QWidget> delayPanel_;
    QPointer<QLineEdit> fixedDelayEdit_;  // the record page's fixed delay
    QPointer<QLineEdit> delayEdit_;       // the delay page's delay to insert
    bool updatingFields_ = false;

    int insertMode_ = 1;
    int variant_ = 0;
    MacroRecord settings_{};  // the page's recording settings
    // The macro's own recording settings while the page's replace them for an insert-recording.
    bool overlay_ = false;
    uint8_t ownRecordFlags_ = 0;
    int32_t ownFixedDelay_ = 0;
};

}  // namespace kt57::gui
