#pragma once

#include <functional>
#include <string>

class QLineEdit;
class QWidget;

namespace kt57 {
class HostServices;
class MacroEditor;
class MacroLibrary;
class MacroRecorder;
}  // namespace kt57

namespace kt57::gui {

class SkinHost;
class TSkin;
class TSkinButton;

// What the macro manager hands its insert page while the manager is open. Everything lives as
// long as the window is open (from Open to Close).
struct MacroInsertPageContext {
    HostServices& host;
    SkinHost& skinHost;
    TSkin& skin;    // the manager's skin; the page lies over its "Page Insert Option"
    QWidget& form;  // the macro window: parent for the page's panels
    MacroLibrary& library;
    MacroEditor& editor;
    MacroRecorder& recorder;
    std::string skinsFolder;  // with a trailing separator

    // What the window does for the page.
    // The handler of the page's skins: the window finishes its own edits, then gives the click
    // to ElementClicked.
    std::function<void(TSkin& skin, TSkinButton& element)> elementClicked;
    // A recording was started or stopped from the page; the state it had before.
    std::function<void(bool wasRecording)> recordingChanged;
    // The window's buttons and controls (the page's with them) enabled as the state allows.
    std::function<void()> updateEnabling;
    // The manager's own playback fields, which the open page covers, shown again or hidden.
    std::function<void(bool shown)> showPlaybackFields;
    // The insert mode menu under the skin's "Insert Mode Select".
    std::function<void(TSkin& skin)> chooseInsertMode;
    // The lists and fields of the window from the model again, and the focus on the step list.
    std::function<void()> refresh;
    std::function<void()> focusSteps;
};

// The macro manager's insert page: a record page ("insert record") and a delay page over it
// ("insert delay") in the manager's "Page Insert Option", with their own skins, fields and
// buttons. While it is open the manager's playback panel and its step buttons rest; its "Ok"
// commits what was inserted, its "Cancel" brings back the steps from before. The insert mode
// (record before or after, delay before or after) and the page's recording settings stay from
// one opening of the window to the next.
class MacroWindowInsertPage {
  public:
    virtual ~MacroWindowInsertPage() = default;

    // The manager's skin is loaded and its controls are made: load the page's skins, set their
    // texts and kinds and make the fields, all hidden. False when the manager has no place for
    // the page or a page skin is missing: the page is then not offered (IsLoaded).
    virtual bool Open(MacroInsertPageContext& context) = 0;
    virtual bool IsLoaded() const = 0;

    // 0 closes the page, 1 shows the record page, 2 the delay page. Only while loaded.
    virtual void Show(int variant) = 0;
    virtual int Variant() const = 0;

    // 0 record before, 1 record after, 2 delay before, 3 delay after.
    virtual int InsertMode() const = 0;
    virtual void SetInsertMode(int mode) = 0;

    // A click on an element of one of the page's skins.
    virtual void ElementClicked(TSkin& skin, TSkinButton& element) = 0;
    // The page's buttons and fields enabled as the recording and the steps allow.
    virtual void UpdateEnabling() = 0;
    // No recording runs any more: the macro gets back its own recording settings if a
    // recording from the page had replaced them.
    virtual void RecordingEnded() = 0;
    // Escape (cancel) or Enter while the page is shown: its Cancel or Ok, if usable.
    virtual void DialogKey(bool cancel) = 0;

    // The window is closing: the skins and the fields go. The context must not be used
    // afterwards.
    virtual void Close() = 0;

    // The page's skins and fields (none while not loaded), for tests and the screenshot tour.
    virtual TSkin* RecordSkin() const = 0;
    virtual TSkin* DelaySkin() const = 0;
    virtual QLineEdit* FixedDelayEdit() const = 0;
    virtual QLineEdit* DelayEdit() const = 0;
};

}  // namespace kt57::gui
