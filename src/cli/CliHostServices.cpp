/*
 * Tells on one text stream what a windowed host would show: progress as a bar redrawn in place,
 * statuses and notices as lines, questions as a prompt. An open bar leaves the cursor on its line,
 * so the other outputs call EndProgressLine before they write. ShowMessageBox tells questions from
 * notices by the skin alone and keeps the notices' texts for NoticeShown.
 */
#include "cli/CliHostServices.h"

#include <algorithm>

#include "support/LanguageTable.h"
#include "support/Utf16Field.h"

namespace kt57::cli {

namespace {

// The message box that asks (its first button goes on); every other skin only tells.
constexpr const char* kQuestionSkin = "skin_message.ini";
constexpr int kBarWidth = 40;

// A message box text on one line: its line breaks become blanks.
std::string OneLine(const std::u16string& text) {
    std::string line;
    // Going byte by byte is fine in UTF-8, where CR and LF do not occur inside a longer character.
    for (char c : Utf16ToUtf8(text)) {
        if (c == '\r') continue;
        if (c == '\n') {
            // A run of line breaks gives one blank and leading ones give none: "A\r\n\r\nB"
            // becomes "A B".
            if (!line.empty() && line.back() != ' ') line += ' ';
            continue;
        }
        line += c;
    }
    return line;
}

}  // namespace

CliHostServices::CliHostServices(platform::EventLoop& loop, std::ostream& err, bool errIsTerminal,
                                 std::istream* in)
    : HeadlessHostServices(loop), err_(err), errIsTerminal_(errIsTerminal), in_(in) {
    // An index outside the table yields a visible placeholder instead of a read past its end.
    SetTextSource([table = EnglishLanguageTable()](int index) -> std::u16string {
        if (index < 0) return u"[???]";
        if (index >= LanguageTable::size()) return Utf8ToUtf16("[" + std::to_string(index) + "]");
        return std::u16string(table.entries[static_cast<size_t>(index)]);
    });
}

// Compares whole texts, so a notice whose text was changed before it was shown is not found.
bool CliHostServices::NoticeShown(int languageIndex) const {
    const std::u16string text = LanguageText(languageIndex);
    return std::find(notices_.begin(), notices_.end(), text) != notices_.end();
}

void CliHostServices::EndProgressLine() {
    if (!barOpen_) return;
    err_ << '\n';
    err_.flush();
    barOpen_ = false;
    drawnPercent_ = -1;
}

void CliHostServices::SetProgressRange(int minimum, int maximum) {
    minimum_ = minimum;
    // Keeps the maximum from falling below the minimum, which std::clamp in SetProgressPosition
    // requires.
    maximum_ = std::max(minimum, maximum);
    position_ = minimum;
    EndProgressLine();
    DrawProgress();
}

void CliHostServices::SetProgressPosition(int position) {
    position_ = std::clamp(position, minimum_, maximum_);
    DrawProgress();
}

void CliHostServices::FillProgress() {
    position_ = maximum_;
    DrawProgress();
}

void CliHostServices::DrawProgress() {
    if (!errIsTerminal_) return;
    const long long span = maximum_ - minimum_;
    // Range 0 to 200 at position 50 gives 5000 / 200 = 25. An empty range counts as finished. The
    // product is taken in long long because a large position times 100 can exceed an int.
    const int percent =
        span > 0 ? static_cast<int>((static_cast<long long>(position_ - minimum_) * 100) / span)
                 : 100;
    // One redraw per percent keeps a slow terminal from becoming the bottleneck.
    if (barOpen_ && percent == drawnPercent_) return;
    // Rounds down: 33 percent gives 1320 / 100 = 13 marks and 27 dashes.
    const int filled = percent * kBarWidth / 100;
    std::string bar = "\r[";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '-');
    bar += "] " + std::to_string(percent) + "%";
    err_ << bar;
    err_.flush();
    drawnPercent_ = percent;
    barOpen_ = true;
}

void CliHostServices::ShowUpdateStatus(int languageIndex) {
    EndProgressLine();
    err_ << "firmware update: " << OneLine(LanguageText(languageIndex)) << '\n';
    err_.flush();
}

int CliHostServices::ShowMessageBox(const std::string& skinIni, const std::u16string& text,
                                    const std::u16string& caption, int buttons) {
    // Counted and kept by the headless host too; its fixed answer is not used here.
    HeadlessHostServices::ShowMessageBox(skinIni, text, caption, buttons);
    EndProgressLine();
    const std::string head = caption.empty() ? std::string() : OneLine(caption) + ": ";
    if (skinIni != kQuestionSkin) {
        // Stored before OneLine changes it, since NoticeShown looks for the original text.
        notices_.push_back(text);
        err_ << "kt57ctl: " << head << OneLine(text) << '\n';
        err_.flush();
        return kDialogOtherButton;
    }
    ++questions_;
    err_ << head << OneLine(text) << " [y/N] ";
    const bool yes = AnswerQuestion();
    err_.flush();
    return yes ? kDialogFirstButton : kDialogOtherButton;
}

bool CliHostServices::AnswerQuestion() {
    if (assumeYes_) {
        err_ << "yes (--yes)\n";
        return true;
    }
    err_.flush();
    std::string line;
    // A missing stream and the end of the input both count as no, so an unattended run does not go
    // on by accident.
    if (in_ == nullptr || !std::getline(*in_, line)) {
        err_ << "no (no answer on the input)\n";
        return false;
    }
    // Leading blanks are skipped and only the next character counts: "  Yes" is yes, an empty line
    // is no.
    const size_t first = line.find_first_not_of(" \t");
    const bool yes = first != std::string::npos && (line[first] == 'y' || line[first] == 'Y');
    // On a terminal the typed answer ended the line; a log gets the answer written out.
    if (!errIsTerminal_) err_ << (yes ? "yes\n" : "no\n");
    return yes;
}

}  // namespace kt57::cli
