#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "device/HeadlessHostServices.h"

namespace kt57::cli {

// The host of a kt57ctl run: HeadlessHostServices with the English language texts, whose update
// status, progress and message boxes are told on stderr. A progress bar is drawn only when stderr
// is a terminal (a log gets the status lines alone). Questions are answered yes with --yes,
// otherwise by a line read from the input; without input they are answered no.
class CliHostServices : public HeadlessHostServices {
  public:
    CliHostServices(platform::EventLoop& loop, std::ostream& err, bool errIsTerminal,
                    std::istream* in);

    // Every question is answered yes without reading the input (--yes).
    void SetAssumeYes(bool yes) { assumeYes_ = yes; }
    int QuestionsAsked() const { return questions_; }
    // Whether a notice with this language text was shown (for example kTextFirmwareFileError).
    bool NoticeShown(int languageIndex) const;
    // Ends a progress bar still open on the terminal with a line break.
    void EndProgressLine();

    // ---- HostServices --------------------------------------------------------------------
    void SetProgressRange(int minimum, int maximum) override;
    void SetProgressPosition(int position) override;
    void FillProgress() override;
    void ShowUpdateStatus(int languageIndex) override;
    int ShowMessageBox(const std::string& skinIni, const std::u16string& text,
                       const std::u16string& caption, int buttons) override;

  private:
    void DrawProgress();
    bool AnswerQuestion();

    std::ostream& err_;
    bool errIsTerminal_;
    std::istream* in_;
    bool assumeYes_ = false;
    int questions_ = 0;
    std::vector<std::u16string> notices_;
    int minimum_ = 0;
    int maximum_ = 0;
    int position_ = 0;
    int drawnPercent_ = -1;
    bool barOpen_ = false;
};

}  // namespace kt57::cli
