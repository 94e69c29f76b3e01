#pragma once

namespace kt57 {
class TClassDevice;
class TClassDeviceKT57Mx;
struct ProfileRecord;

// Whether a profile (0 … 4) of the mouse holds edits that neither its profile file nor the mouse
// has: what reloading the profile files would throw away. A profile file that is missing or
// damaged would be replaced by the factory profile, so that is what the edits are measured
// against then. In the active profile, the settings the mouse reports back (report rate, current
// stage, light) are not lost where they equal what the mouse holds. Bytes derived from the
// settings (masks, button image, checksums, the backlight page's swatch match) are brought up to
// date on both sides first, so only real settings count.
bool ProfileHasUnsavedEdits(const TClassDeviceKT57Mx& mouse, int profile);
// The same measure against a record as a file held it (nullptr: a file that is missing or
// damaged, which a reload replaces by the factory profile).
bool ProfileDiffersFrom(const TClassDeviceKT57Mx& mouse, int profile, const ProfileRecord* stored);
// Any of the five profiles; false for a device that is no KT57 mouse (it keeps no profile files
// of its own here).
bool DeviceHasUnsavedEdits(const TClassDevice& device);

}  // namespace kt57
