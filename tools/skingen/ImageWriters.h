#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace kt57::gui::skingen {

// Every writer goes through a temporary file in the target folder that is renamed over the old
// file, so an interrupted build never leaves a half-written image behind.
bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                         std::string& error);

// A 24-bit bottom-up Windows bitmap (the format every skin image and mask of the engine reads).
std::vector<unsigned char> EncodeBmp24(const QImage& image);
// An 8-bit bottom-up bitmap with a two-colour palette: white where the image is white, black
// elsewhere (a window mask, a third of the 24-bit size).
std::vector<unsigned char> EncodeMaskBmp8(const QImage& image);
// A baseline JPEG with full-resolution colour (no chroma subsampling), so element edges copied
// from different state images line up.
bool EncodeJpeg(const QImage& image, int quality, std::vector<unsigned char>& out,
                std::string& error);
// A Windows icon with one 32-bit entry (BGRA rows and an AND mask) per image.
std::vector<unsigned char> EncodeIco(const std::vector<QImage>& images);

}  // namespace kt57::gui::skingen
