/*
 * Ties elements of the skin INI files to the language-table indices of their hint texts. IconHints
 * hands out the fixed table, and IconHintApplies decides whether one of its rows belongs to a
 * given INI file. That test looks at the file alone, so code that walks the rows still has to
 * compare the element name itself. The table is constant and neither function keeps state, so
 * calls may come in any order.
 */
#include <array>

#include "support/LanguageTable.h"

namespace kt57 {

namespace {

// A name alone does not identify a row: Led Sim1 stands under four files, so file and name have to
// be taken together. The rows for Insert_Delay, Import and Export use kText indices that also
// serve as captions, so rewording one of those texts changes the hint as well.
constexpr IconHint kIconHints[] = {
    // Every window's close button.
    {"", u"Exit", kHintClose},
    // The main window.
    {"skin_main.ini", u"Prev Device Page", kHintPreviousDevice},
    {"skin_main.ini", u"Next Device Page", kHintNextDevice},
    {"skin_main.ini", u"Min", kHintMinimise},
    {"skin_main.ini", u"Help", kHintHelp},
    {"skin_main.ini", u"Web", kHintWebsite},
    // The lighting preview above every page.
    {"KT57Mx/skin_performance.ini", u"Led Sim1", kHintLedPreview},
    {"KT57Mx/skin_performance.ini", u"Led Sim2", kHintLedPreview},
    {"KT57Mx/skin_performance.ini", u"Led Sim3", kHintLedPreview},
    {"KT57Mx/skin_performance.ini", u"Led Sim4", kHintLedPreview},
    {"KT57Mx/skin_performance.ini", u"Led Sim5", kHintLedPreview},
    {"KT57Mx/skin_performance.ini", u"Led Sim6", kHintLedPreview},
    {"KT57Mx/skin_dpi.ini", u"Led Sim1", kHintLedPreview},
    {"KT57Mx/skin_dpi.ini", u"Led Sim2", kHintLedPreview},
    {"KT57Mx/skin_dpi.ini", u"Led Sim3", kHintLedPreview},
    {"KT57Mx/skin_dpi.ini", u"Led Sim4", kHintLedPreview},
    {"KT57Mx/skin_dpi.ini", u"Led Sim5", kHintLedPreview},
    {"KT57Mx/skin_dpi.ini", u"Led Sim6", kHintLedPreview},
    {"KT57Mx/skin_backlight.ini", u"Led Sim1", kHintLedPreview},
    {"KT57Mx/skin_backlight.ini", u"Led Sim2", kHintLedPreview},
    {"KT57Mx/skin_backlight.ini", u"Led Sim3", kHintLedPreview},
    {"KT57Mx/skin_backlight.ini", u"Led Sim4", kHintLedPreview},
    {"KT57Mx/skin_backlight.ini", u"Led Sim5", kHintLedPreview},
    {"KT57Mx/skin_backlight.ini", u"Led Sim6", kHintLedPreview},
    {"KT57Mx/skin_assignment.ini", u"Led Sim1", kHintLedPreview},
    {"KT57Mx/skin_assignment.ini", u"Led Sim2", kHintLedPreview},
    {"KT57Mx/skin_assignment.ini", u"Led Sim3", kHintLedPreview},
    {"KT57Mx/skin_assignment.ini", u"Led Sim4", kHintLedPreview},
    {"KT57Mx/skin_assignment.ini", u"Led Sim5", kHintLedPreview},
    {"KT57Mx/skin_assignment.ini", u"Led Sim6", kHintLedPreview},
    // The macro window's tools.
    {"skin_macro_manager.ini", u"BUTTON_New", kHintNewMacro},
    {"skin_macro_manager.ini", u"BUTTON_Delete", kHintDeleteMacro},
    {"skin_macro_manager.ini", u"BUTTON_Copy", kHintCopyMacro},
    {"skin_macro_manager.ini", u"BUTTON_ExportMacro", kHintExportMacro},
    {"skin_macro_manager.ini", u"BUTTON_ImportMacro", kHintImportMacro},
    {"skin_macro_manager.ini", u"Insert_Delay", kTextInsertDelay},
    {"skin_macro_manager.ini", u"Macro_Item_Delete", kHintDeleteStep},
    {"skin_macro_manager.ini", u"Macro_Item_Delete_All", kHintDeleteAllSteps},
    {"skin_macro_manager.ini", u"Macro_Item_Insert", kHintInsertStep},
    {"skin_macro_manager.ini", u"Macro_Item_Up", kHintStepUp},
    {"skin_macro_manager.ini", u"Macro_Item_Down", kHintStepDown},
    {"skin_macro_manager.ini", u"BUTTON_Record_Start", kHintRecordStart},
    {"skin_macro_manager.ini", u"BUTTON_Record_Stop", kHintRecordStop},
    {"skin_macro_manager.ini", u"BUTTON_Delay_ON_OFF", kHintRecordDelays},
    {"skin_macro_insert.ini", u"BUTTON_Delay_ON_OFF", kHintRecordDelays},
    // The editing dialogs.
    {"skin_color_choice.ini", u"AppendToUser", kHintAddUserColour},
    {"skin_color_choice.ini", u"Direction Left", kHintDirectionLeft},
    {"skin_color_choice.ini", u"Direction Right", kHintDirectionRight},
    {"skin_colorEx_choice.ini", u"AppendToUser", kHintAddUserColour},
    {"skin_colorEx_choice.ini", u"Direction Left", kHintDirectionLeft},
    {"skin_colorEx_choice.ini", u"Direction Right", kHintDirectionRight},
    {"skin_synchronize.ini", u"AppendToUser", kHintAddUserColour},
    {"skin_lanuch_program.ini", u"browser", kHintBrowse},
    {"skin_profile_manager.ini", u"browser", kHintBrowse},
    {"skin_profile_manager.ini", u"Import", kTextImport},
    {"skin_profile_manager.ini", u"Export", kTextExport},
    // The update windows.
    {"skin_update_exe.ini", u"Borwse", kHintBrowse},
    {"skin_update_hint.ini", u"Borwse", kHintBrowse},
};

}  // namespace

// The span views an array that lives as long as the program, so it can be kept without copying.
// Its length comes from the array, so a new row needs no count to be updated.
std::span<const IconHint> IconHints() {
    return kIconHints;
}

// Compares the whole relative path, case-sensitively, with both slash styles taken as equal: a row
// for KT57Mx/skin_dpi.ini applies to KT57Mx\skin_dpi.ini, but not to skin_dpi.ini without its
// folder.
bool IconHintApplies(const IconHint& hint, std::string_view ini) {
    // A row with no file name applies to every file, even to an empty ini.
    if (hint.ini.empty()) return true;
    // Swapping a slash never changes the length, so unequal sizes cannot match. This also keeps
    // hint.ini[i] in range, as the loop below counts by ini.size().
    if (hint.ini.size() != ini.size()) return false;
    for (size_t i = 0; i < ini.size(); ++i) {
        // Both sides are normalised, so either may hold backslashes.
        const char a = hint.ini[i] == '\\' ? '/' : hint.ini[i];
        const char b = ini[i] == '\\' ? '/' : ini[i];
        if (a != b) return false;
    }
    return true;
}

}  // namespace kt57
