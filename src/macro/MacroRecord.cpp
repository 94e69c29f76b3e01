#include "macro/MacroRecord.h"

namespace kt57 {

AssignmentCode MacroTemplate() {
    // The menu's template also carries bytes beyond eventCount; a new macro starts from them
    // so that its device part equals what the assignment menu would copy.
    if (const AssignmentCode* tmpl = AssignmentTemplate(kTemplateAssignMacro)) return *tmpl;
    AssignmentCode code{};
    code.type = kKindMacro;
    code.subtype = kSubtypeAssignMacro;
    code.repeatCount = 1;
    return code;
}

void ResetMacro(MacroRecord& record) {
    std::memset(&record, 0, sizeof record);
    record.assignment = MacroTemplate();
    record.repeatTimesMode = 1;
    record.recordFlags = kDefaultRecordFlags;
    record.SetFixedDelay(kDefaultFixedDelay);
    record.repeatValue = 1;
}

MacroRecord DefaultMacro() {
    MacroRecord record;
    ResetMacro(record);
    return record;
}

}  // namespace kt57
