#pragma once

namespace kt57::gui {

class Kt57Application;
class ScreenshotTour;

// Adds the program's secondary windows to the screenshot tour: the configuration pages, the
// macro window in all of its modes, every mode of the editing dialog and the update window.
// Windows that are stand-ins (a test's) are left out.
void AddWindowsToTour(Kt57Application& app, ScreenshotTour& tour);

}  // namespace kt57::gui
