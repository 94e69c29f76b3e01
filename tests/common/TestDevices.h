#pragma once

// What the tests' own device classes are: each starts from TestDeviceDescriptor() and changes
// only what its tests look at.

#include "device/TClassDevice.h"

namespace kt57::test {

// "TestMouse": a mouse (lighting type 2) outside lighting synchronisation, commands on report id
// 4 and no other report, firmware 0x0500 … 0x0599 with no update, ".test" profile files, the
// three base pages.
inline DeviceDescriptor TestDeviceDescriptor() {
    DeviceDescriptor d;
    d.displayName = u"TestMouse";
    d.pictureFile = "Test\\Device_Image.bmp";
    d.lightingTypeBits = 2;
    d.commandReportId = 4;
    d.takesPartInLightingSync = false;
    d.profileFileExtension = ".test";
    d.profileFileFilterName = u"Test Profile";
    d.lowestSupportedFirmware = 0x0500;
    d.highestSupportedFirmware = 0x0599;
    d.firmwareFilePattern = "*.hex";
    d.firmwareNamePrefix = "TEST";
    return d;
}

}  // namespace kt57::test
