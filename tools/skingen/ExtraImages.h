#pragma once

#include <QImage>

#include <string>

#include "SkinDescription.h"

namespace kt57::gui::skingen {

// Renders one state ("" when the image has no states) of an extra image. window and background
// are the window the image belongs to and its rendered background (both none for shared
// images); images made for an element start from the background under that element, so they
// blend in when the window code copies them over the element. At scale 2 the image is drawn at
// twice its size (background is then the window's background at that scale).
bool RenderExtraImage(const ExtraImage& x, const std::string& state,
                      const WindowDescription* window, const QImage* background, int scale,
                      QImage& out, std::string& error);

// The program icon at size x size pixels (the "appicon" images), unplugged or not.
QImage AppIcon(int size, bool unplugged);

// The file name of one state of an extra image: "Dir/Base_state.bmp", or the file itself.
std::string ExtraImageFile(const ExtraImage& x, const std::string& state);

}  // namespace kt57::gui::skingen
