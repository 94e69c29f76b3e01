/*
 * Turns images into the bytes of BMP, JPEG and ICO files and writes such bytes to disk. The
 * encoders work in memory and touch no file; WriteFileAtomically takes a finished byte vector.
 * Each encoder first converts its source to one fixed pixel format, because the code after it
 * reads raw rows and depends on that byte order. BMP and ICO fields go through Put16 and Put32,
 * which fix the byte order regardless of the machine.
 */
#include "ImageWriters.h"

#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kt57::gui::skingen {

namespace {

// Appends the low byte first, as BMP and ICO require: 0x1234 becomes 34 12.
void Put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void Put32(std::vector<unsigned char>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// Writes the 40-byte header shared by EncodeBmp24 and EncodeIco. The positive height announces
// rows from bottom to top, so callers must append them in that order.
void PutInfoHeader(std::vector<unsigned char>& b, int width, int height, int bits,
                   uint32_t imageBytes) {
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(width));
    Put32(b, static_cast<uint32_t>(height));
    Put16(b, 1);
    Put16(b, static_cast<unsigned>(bits));
    Put32(b, 0);  // BI_RGB
    Put32(b, imageBytes);
    Put32(b, 3780);  // 96 dpi
    Put32(b, 3780);
    Put32(b, 0);
    Put32(b, 0);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                         std::string& error) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code ec;
    // An error here is not checked on its own: if the folder is missing, opening the temporary
    // file fails below.
    fs::create_directories(target.parent_path(), ec);
    const fs::path temp = target.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create " + temp.string();
            return false;
        }
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Flushing first makes errors of the buffered data show in the stream state before the
        // rename.
        out.flush();
        if (!out) {
            error = "cannot write " + temp.string();
            out.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        // The message must be built before the removal, which overwrites ec.
        error = "cannot rename " + temp.string() + " to " + path + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::vector<unsigned char> EncodeBmp24(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    const int w = image.width();
    const int h = image.height();
    // Rows are padded to a multiple of 4 bytes: 5 pixels need 15 bytes and take 16.
    const int rowBytes = (w * 3 + 3) & ~3;
    const uint32_t pixelBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(h);
    std::vector<unsigned char> b;
    b.reserve(54 + pixelBytes);
    b.push_back('B');
    b.push_back('M');
    Put32(b, 54 + pixelBytes);
    Put32(b, 0);
    Put32(b, 54);
    PutInfoHeader(b, w, h, 24, pixelBytes);
    for (int y = h - 1; y >= 0; --y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            b.push_back(row[x * 3 + 2]);
            b.push_back(row[x * 3 + 1]);
            b.push_back(row[x * 3 + 0]);
        }
        for (int pad = w * 3; pad < rowBytes; ++pad) b.push_back(0);
    }
    return b;
}

std::vector<unsigned char> EncodeMaskBmp8(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    const int rowBytes = (w + 3) & ~3;
    const uint32_t pixelBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(h);
    // The pixels start after 14 + 40 header bytes and two palette entries of 4 bytes, at 62.
    const uint32_t offset = 54 + 2 * 4;
    std::vector<unsigned char> b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, offset + pixelBytes);
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(w));
    Put32(b, static_cast<uint32_t>(h));
    Put16(b, 1);
    Put16(b, 8);
    Put32(b, 0);
    Put32(b, pixelBytes);
    Put32(b, 3780);
    Put32(b, 3780);
    Put32(b, 2);  // colours used
    Put32(b, 2);
    Put32(b, 0x00000000);  // index 0: black (inside)
    Put32(b, 0x00FFFFFF);  // index 1: white (outside)
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The AND drops the unused top byte. Only exact white becomes 1; a nearly white pixel such
        // as 0xFEFEFE counts as inside.
        for (int x = 0; x < w; ++x) b.push_back((row[x] & 0xFFFFFF) == 0xFFFFFF ? 1 : 0);
        for (int pad = w; pad < rowBytes; ++pad) b.push_back(0);
    }
    return b;
}

bool EncodeJpeg(const QImage& source, int quality, std::vector<unsigned char>& out,
                std::string& error) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    tjhandle handle = tjInitCompress();
    if (!handle) {
        error = "the JPEG encoder cannot be initialised";
        return false;
    }
    // A null buffer makes tjCompress2 allocate one itself, which is why tjFree must release it
    // after the copy.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, image.constBits(), image.width(),
                               static_cast<int>(image.bytesPerLine()), image.height(), TJPF_RGB,
                               &jpeg, &size, TJSAMP_444, quality, TJFLAG_ACCURATEDCT);
    if (rc != 0) {
        // The error text is fetched while the handle still exists.
        error = std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle);
        tjDestroy(handle);
        return false;
    }
    out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return true;
}

std::vector<unsigned char> EncodeIco(const std::vector<QImage>& images) {
    std::vector<std::vector<unsigned char>> entries;
    for (const QImage& source : images) {
        // Icon pixels are stored with colour not multiplied by alpha, hence not the premultiplied
        // format.
        const QImage img = source.convertToFormat(QImage::Format_ARGB32);
        const int w = img.width();
        const int h = img.height();
        // One bit per pixel, padded to 4 bytes: 16 pixels take 4 bytes, 48 take 8.
        const int maskRow = ((w + 31) / 32) * 4;
        std::vector<unsigned char> e;
        // The header height counts the colour rows and the mask rows together, so a 16 x 16 image
        // is entered with 32 and 1024 + 64 image bytes.
        PutInfoHeader(e, w, h * 2, 32, static_cast<uint32_t>(w * h * 4 + maskRow * h));
        for (int y = h - 1; y >= 0; --y) {
            const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                e.push_back(static_cast<unsigned char>(qBlue(row[x])));
                e.push_back(static_cast<unsigned char>(qGreen(row[x])));
                e.push_back(static_cast<unsigned char>(qRed(row[x])));
                e.push_back(static_cast<unsigned char>(qAlpha(row[x])));
            }
        }
        for (int y = h - 1; y >= 0; --y) {
            const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            std::vector<unsigned char> bits(static_cast<size_t>(maskRow), 0);
            for (int x = 0; x < w; ++x) {
                // A set bit marks a fully transparent pixel, highest bit first: x = 10 sets 0x20
                // in byte 1.
                if (qAlpha(row[x]) == 0) bits[static_cast<size_t>(x / 8)] |= 0x80 >> (x % 8);
            }
            e.insert(e.end(), bits.begin(), bits.end());
        }
        entries.push_back(std::move(e));
    }
    std::vector<unsigned char> b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, static_cast<unsigned>(entries.size()));
    // Image data starts after the 6-byte header and 16 bytes per directory entry, at 54 for three
    // images. The final loop must append the entries in the same order as the offsets are counted
    // here.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        // The field is one byte, so 256 is written as 0.
        b.push_back(static_cast<unsigned char>(w >= 256 ? 0 : w));
        b.push_back(static_cast<unsigned char>(h >= 256 ? 0 : h));
        b.push_back(0);
        b.push_back(0);
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, static_cast<uint32_t>(entries[i].size()));
        Put32(b, offset);
        offset += static_cast<uint32_t>(entries[i].size());
    }
    for (const auto& e : entries) b.insert(b.end(), e.begin(), e.end());
    return b;
}

}  // namespace kt57::gui::skingen
