/*
 * Compares two listings of HID interfaces by content rather than position, so a mere reordering
 * counts as no change, and reports the differences as indexes into each list.
 */
#include "platform/hid/HidSystem.h"

#include <map>

namespace kt57::platform {

// The emulated flag and systemCollection do not take part, so a difference in those alone is no
// new connection.
bool SameConnection(const HidInterfaceInfo& a, const HidInterfaceInfo& b) {
    return a.path == b.path && a.instance == b.instance &&
           a.attributes.vendorId == b.attributes.vendorId &&
           a.attributes.productId == b.attributes.productId &&
           a.attributes.versionNumber == b.attributes.versionNumber &&
           a.productString == b.productString && a.reportDescriptor == b.reportDescriptor;
}

HidEnumerationChange CompareEnumerations(const std::vector<HidInterfaceInfo>& before,
                                         const std::vector<HidInterfaceInfo>& after) {
    HidEnumerationChange change;
    std::multimap<std::string, size_t> laterByPath;
    for (size_t i = 0; i < after.size(); ++i) laterByPath.emplace(after[i].path, i);
    std::vector<bool> kept(after.size(), false);
    for (size_t i = 0; i < before.size(); ++i) {
        bool found = false;
        auto [first, last] = laterByPath.equal_range(before[i].path);
        for (auto it = first; it != last; ++it) {
            // A later entry can be matched once: with the same interface twice before and once
            // after, the second earlier copy lands in removed.
            if (!kept[it->second] && SameConnection(before[i], after[it->second])) {
                kept[it->second] = true;
                found = true;
                break;
            }
        }
        if (!found) change.removed.push_back(i);
    }
    for (size_t i = 0; i < after.size(); ++i)
        if (!kept[i]) change.added.push_back(i);
    return change;
}

}  // namespace kt57::platform
