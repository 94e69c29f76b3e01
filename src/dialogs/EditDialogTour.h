#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

#include "dialogs/TFormEdit.h"

namespace kt57::gui {

// Renders every mode of the editing window with example content, named after its skin file
// (without folder and extension); the launch dialog's second hint is also given alone as
// "skin_lanuch_program-hint". A skin that cannot be loaded is left out. The user colour
// file of the configuration folder is read, never written.
std::vector<std::pair<std::string, QImage>> RenderEditDialogsForTour(TFormEdit& form,
                                                                     HostServices& host);

}  // namespace kt57::gui
