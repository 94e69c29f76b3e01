// Build-time tool: writes the starting inputs of the fuzz targets, one folder per target, with the
// program's own writers (profile files, macro library and exchange files, settings INI, lighting
// sync and user colour files, the emulator's state file and report descriptors, the built-in
// firmware image and, with the skin engine, the bitmap and JPEG writers of the skin generator).
//
//   kt57_fuzz_seeds OUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/LightSyncData.h"
#include "dialogs/UserColours.h"
#include "emulator/EmulatorState.h"
#include "emulator/Kt57ReportDescriptors.h"
#include "macro/MacroExchangeFile.h"
#include "macro/MacroLibrary.h"
#include "mouse/ProfileFiles.h"
#include "support/IniFile.h"
#include "support/SettingsFile.h"
#include "update/BuiltInFirmware.h"

#ifdef KT57_FUZZ_SEEDS_WITH_IMAGES
#include <QColor>
#include <QImage>

#include "ImageWriters.h"
#endif

namespace fs = std::filesystem;
using namespace kt57;

namespace {

// Clears the output folder and fills it with seed files, one step per kind of input. Writers that
// need a path work in a scratch folder inside the output, and their results are copied to the
// target folders; data already in memory is written there directly. Write, Copy and Check report a
// problem and set this shared flag instead of stopping, so later seeds are still attempted, and
// main turns the flag into the exit code at the end.
bool failed = false;

// The parent folder is made first because opening a stream does not create it. A failed open
// leaves the stream in a failed state, so the one test after the write catches that as well.
void Write(const fs::path& path, const void* data, size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "kt57_fuzz_seeds: cannot write %s\n", path.string().c_str());
        failed = true;
    }
}
void Write(const fs::path& path, const std::string& text) {
    Write(path, text.data(), text.size());
}
void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    Write(path, bytes.data(), bytes.size());
}
// Copying with an error code means a source that an earlier step did not produce is reported and
// flagged instead of ending the program with an exception.
void Copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "kt57_fuzz_seeds: cannot copy %s\n", from.string().c_str());
        failed = true;
    }
}
void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "kt57_fuzz_seeds: %s failed\n", what);
    failed = true;
}

// Intel HEX records of a part of an image: data records of 16 bytes under an extended linear
// address record, then the end record.
std::string HexRecords(const uint8_t* image, uint32_t start, uint32_t length) {
    // Builds one line from count, address, type, data and checksum. The end record, for example,
    // has count 0, address 0 and type 1, so its sum is 1 and the line is :00000001FF.
    auto record = [](uint8_t type, uint16_t address, const uint8_t* bytes, size_t count) {
        char buffer[16];
        std::string line = ":";
        // The sum covers both address bytes separately and keeps only its low 8 bits; the data
        // bytes are added as they are printed.
        uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF) + type);
        std::snprintf(buffer, sizeof buffer, "%02X%04X%02X", static_cast<unsigned>(count),
                      static_cast<unsigned>(address), static_cast<unsigned>(type));
        line += buffer;
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(bytes[i]));
            line += buffer;
            sum = static_cast<uint8_t>(sum + bytes[i]);
        }
        // The checksum brings the sum of the record's bytes to zero modulo 256. The address record
        // sums to 2 + 4 = 6 and gets FA. The mask matters for a sum of 0, where 0x100 would print
        // three digits.
        std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>((0x100 - sum) & 0xFF));
        return line + buffer + "\r\n";
    };
    const uint8_t upper[2] = {0, 0};
    std::string text = record(4, 0, upper, 2);
    // The image is indexed by the full address, so start is also the offset into it. The upper
    // address is fixed at 0 and the record holds 16 bits, so the range must end at or below
    // 0x10000. The last record is shorter when length is not a multiple of 16.
    for (uint32_t a = start; a < start + length; a += 16)
        text += record(0, static_cast<uint16_t>(a), image + a,
                       std::min<uint32_t>(16, start + length - a));
    return text + record(1, 0, nullptr, 0);
}

std::string HexText(const std::vector<uint8_t>& bytes) {
    std::string text = "# report descriptor\n";
    char buffer[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Every eighth byte ends its line without a comma. The longest piece is six characters,
        // which with the terminator fits the buffer of 8.
        std::snprintf(buffer, sizeof buffer, "0x%02x%s", bytes[i], (i % 8 == 7) ? "\n" : ", ");
        text += buffer;
    }
    return text;
}

// The four events get consecutive codes: a firstKey of 0x2015 gives 0x2015 to 0x2018.
MacroRecord SampleMacro(const char16_t* name, uint16_t firstKey) {
    MacroRecord macro = DefaultMacro();
    macro.SetName(name);
    for (size_t i = 0; i < 4; ++i)
        macro.assignment.SetEvent(i, static_cast<uint16_t>(firstKey + i));
    macro.assignment.eventCount = 4;
    return macro;
}

}  // namespace

int main(int argc, char** argv) {
    // Both folders are required, since one Intel HEX seed is copied from the test data. Wrong
    // usage exits with 2, a failed seed with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt57_fuzz_seeds OUT_DIR TEST_DATA_DIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path testData = argv[2];
    const fs::path scratch = out / ".scratch";
    std::error_code ec;
    // Everything already in OUT_DIR is deleted, so it must be a folder used for nothing else.
    fs::remove_all(out, ec);
    fs::create_directories(scratch);

    // Firmware: the built-in image's header and the start of its program, and the test file.
    const BuiltInFirmware& firmware = Kt57BuiltInFirmware();
    // 0x40 bytes make four data records and the 0x200 below make 32, each set between an address
    // record and an end record.
    Write(out / "intel_hex/header.hex", HexRecords(firmware.data, 0x8000, 0x40));
    Write(out / "intel_hex/program.hex", HexRecords(firmware.data, 0x8000, 0x200));
    Copy(testData / "update/QZ-VNB-PX4417Y-210713-1.00-0123-CE75.HEX", out / "intel_hex/test.hex");

    // Settings files as the program writes them.
    auto storage = std::make_unique<MouseStorage>();
    const fs::path config = scratch / "config";
    ProfileFiles files(*storage, config);
    files.LoadProfileFiles(-1);
    Check(files.WriteActiveProfile(3), "the active profile");
    Copy(files.SettingsFilePath(), out / "ini/Config_KT57Mx.ini");
    const fs::path mainIni = scratch / "config_main.ini";
    Write(
        mainIni,
        std::string("\xEF\xBB\xBF; settings\r\n[Main]\r\nLanguage=1\r\n\r\n[Other]\r\nx = 1\r\n"));
    // The first call changes a key the text already has; the second names a section it lacks and
    // stores a negative number.
    Check(WriteSettingInteger(mainIni, "Main", "Language", 2) &&
              WriteSettingInteger(mainIni, "Update", "LastCheck", -17),
          "config_main.ini");
    Copy(mainIni, out / "ini/config_main.ini");

    // Profile files: a whole default file, and patches (two bytes: offset / 64) of the entries,
    // the performance block and the host settings.
    Copy(files.ProfileFilePath(0), out / "profile/Default1.KT57Mx");
    // Profile 1 is changed in memory only, so the patches below carry a macro while the whole-file
    // seed comes from profile 0.
    storage->profiles[1].Entry(2).assignment = SampleMacro(u"Seed", 0x2004).assignment;
    for (const auto& [name, offset] : {std::pair{"entries", 1084}, std::pair{"performance", 43324},
                                       std::pair{"host", 43396}, std::pair{"name", 0}}) {
        // The block number is stored low byte first. For offset 43324 it is 676, or 0x2A4, giving
        // the bytes A4 02.
        std::vector<uint8_t> patch = {static_cast<uint8_t>(offset / 64),
                                      static_cast<uint8_t>(offset / 64 >> 8)};
        // Dividing and multiplying again rounds down to a block start: 43324 becomes 43264, so the
        // wanted field begins 60 bytes into the patch. The highest patch, host, reads up to byte
        // 43904 of the record.
        const uint8_t* record = storage->profiles[1].Bytes() + offset / 64 * 64;
        patch.insert(patch.end(), record, record + 512);
        Write(out / "profile" / (std::string("patch-") + name), patch);
    }

    // The macro library and an exchange file.
    MacroLibrary library(config);
    library.Load(true);
    for (const auto& [name, key] :
         {std::pair{u"Reload", 0x2015}, std::pair{u"Jump", 0x202C}, std::pair{u"", 0x2004}}) {
        const int index = library.NewMacro(name);
        MacroRecord macro = SampleMacro(name, static_cast<uint16_t>(key));
        // Only the assignment is replaced; the name stays as NewMacro left it.
        library.CurrentMacro().assignment = macro.assignment;
        Check(index >= 0 && library.StoreCurrentMacro(index), "a macro");
    }
    Check(library.Save(), "macro.orb");
    Copy(library.FilePath(), out / "macro_orb/macro.orb");
    Check(WriteMacroFile(scratch / "Reload.macro", SampleMacro(u"Reload", 0x2015)), "a .macro");
    Copy(scratch / "Reload.macro", out / "macro_file/Reload.macro");

    // Lighting sync and user colours.
    LightSyncFile sync(config);
    LightSyncBlock block = DefaultLightSyncBlock();
    Check(sync.SaveLightSync(block), "lightSyncData.bin");
    // Both saves go to the same path, so this seed must be copied before the second save replaces
    // it.
    Copy(sync.Path(), out / "light_sync/lightSyncData.bin");
    block.effect = kSyncLightTrails;
    block.syncUserColours[2] = 0x00FF80;
    Check(sync.SaveLightSync(block), "lightSyncData.bin");
    Copy(sync.Path(), out / "light_sync/trails.bin");
    UserColours colours;
    colours.SetUserColour(0, 0x123456);
    colours.SetUserColour(8, kEmptyUserColour);
    Check(colours.SaveUserColours(scratch / UserColours::kFileName), "customDefineColor.txt");
    Copy(scratch / UserColours::kFileName, out / "user_colours/customDefineColor.txt");

    // The emulator's state file, without and with memory.
    EmulatorState state;
    Write(out / "emulator_state/empty.json", state.ToJson());
    const ProfileRecord factory = FactoryProfile(0);
    // The lengths are literals and the fields are copied as raw bytes, so a change to either
    // field's size must be matched here. The button image fills 0xE400 up to 0xF400.
    state.memory.Write(0x7E00, reinterpret_cast<const uint8_t*>(&factory.performance), 72);
    state.memory.Write(0xE400, reinterpret_cast<const uint8_t*>(factory.buttonImage), 4096);
    Write(out / "emulator_state/factory.json", state.ToJson());

    // The emulated mouse's report descriptors, as bytes and as text.
    Write(out / "hid_descriptor/vendor.bin", Kt57VendorReportDescriptor());
    Write(out / "hid_descriptor/pointer.bin", Kt57PointerReportDescriptor());
    Write(out / "hid_descriptor/vendor.txt", HexText(Kt57VendorReportDescriptor()));

#ifdef KT57_FUZZ_SEEDS_WITH_IMAGES
    // Small pictures through the skin generator's writers.
    QImage picture(7, 5, QImage::Format_RGB32);
    // The factors keep each channel below 256: at most 6 * 36 = 216, 4 * 60 = 240 and 10 * 20 =
    // 200.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x * 36, y * 60, (x + y) * 20));
    // Seven pixels take 21 bytes, so each bitmap row needs padding to 24.
    const auto bmp = kt57::gui::skingen::EncodeBmp24(picture);
    Write(out / "bmp/picture.bmp", bmp.data(), bmp.size());
    QImage mask(9, 4, QImage::Format_RGB32);
    mask.fill(Qt::white);
    // Black pixels 2 to 6 split row 1 into two white stretches of two pixels each.
    for (int x = 2; x < 7; ++x) mask.setPixelColor(x, 1, Qt::black);
    const auto maskBmp = kt57::gui::skingen::EncodeMaskBmp8(mask);
    Write(out / "bmp/mask.bmp", maskBmp.data(), maskBmp.size());
    std::vector<unsigned char> jpeg;
    std::string error;
    QImage photo = picture.scaled(16, 8);
    Check(kt57::gui::skingen::EncodeJpeg(photo, 80, jpeg, error), "a JPEG");
    Write(out / "jpeg/picture.jpg", jpeg.data(), jpeg.size());
#endif

    // This comes last because the copies above read from the scratch folder, which would otherwise
    // remain among the seed folders.
    fs::remove_all(scratch, ec);
    return failed ? 1 : 0;
}
