#include "cli/FirmwareCommands.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>

#include "cli/CliApplication.h"
#include "device/FirmwareFileName.h"
#include "mouse/Kt57Identity.h"
#include "update/BuiltInFirmware.h"
#include "update/FirmwareImage.h"
#include "update/FirmwareUpdater.h"

namespace kt57::cli {

namespace {

// The mask keeps the number to four digits, so the text with its end mark takes 7 of the 8 bytes.
// 0x499 gives "0x0499".
std::string Hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFu);
    return buf;
}

std::string VersionText(int version) {
    // The user-facing form: four hexadecimal digits, a point after the second, no leading 0.
    char buf[8];
    // The digits are printed as they stand in hexadecimal, not converted to decimal: 0x0499 gives
    // "4.99", 0x1234 gives "12.34" and 0x0005 gives "0.05". From 0x1000 up the first digit is not
    // zero, and the longer form is used.
    const unsigned v = static_cast<unsigned>(version) & 0xFFFFu;
    if (v >= 0x1000)
        std::snprintf(buf, sizeof buf, "%X%X.%X%X", v >> 12, (v >> 8) & 0xF, (v >> 4) & 0xF,
                      v & 0xF);
    else
        std::snprintf(buf, sizeof buf, "%X.%X%X", (v >> 8) & 0xF, (v >> 4) & 0xF, v & 0xF);
    return buf;
}

// One JSON document on a line; bytes that are no UTF-8 (a file name) come out as U+FFFD.
std::string JsonLine(const nlohmann::ordered_json& doc) {
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The checks the update makes before anything is sent: the HEX records, the name (version and
// image sum) and the image's header for the KT57. False with the reason in error.
bool CheckFirmwareFile(const std::string& path, FirmwareImage& image, int& version,
                       std::string& error) {
    // Loading comes first because the sum and the header are taken from the loaded image.
    if (!image.LoadFirmwareFile(path, nullptr, nullptr, 0, error)) return false;
    const std::string name(FirmwareFileBaseName(path));
    // Stays negative when the name carries no sum. Such a file is refused, because there would be
    // nothing to compare the image with.
    int nameSum = -1;
    if (!ParseFirmwareFileName(kKt57FirmwareNamePrefix, name, version, nameSum) || nameSum < 0) {
        error = "the file name does not follow " + std::string(kKt57FirmwareFilePattern) + ".hex";
        return false;
    }
    if (nameSum != image.ImageSum()) {
        error = "the image sum " + Hex4(image.ImageSum()) + " differs from " +
                Hex4(static_cast<unsigned>(nameSum)) + " in the file name";
        return false;
    }
    // The header is checked against the version taken from the file name, so name and content have
    // to agree. The callers use version only after this function returned true.
    return image.CheckFirmwareImage(kKt57FirmwareNamePrefix, static_cast<uint16_t>(version),
                                    &error);
}

// "PATH: why", unless the reason names the file itself already.
std::string AboutFile(const std::string& path, const std::string& error) {
    if (error.find(path) != std::string::npos) return error;
    return path + ": " + error;
}

// Why the update refuses a well-formed file of this version for the KT57 (empty when it takes
// it): the same rule the update applies with the device's supported range.
std::string Kt57UnsupportedReason(int version) {
    return UnsupportedFirmwareReason(version, kKt57LowestSupportedFirmware,
                                     kKt57HighestSupportedFirmware);
}

int FirmwareCheck(const CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() != 2) {
        ctx.err << "kt57ctl: usage: firmware check FILE.hex\n";
        return kExitUsage;
    }
    const std::string& path = args[1];
    FirmwareImage image;
    std::string error;
    int version = -1;
    if (!CheckFirmwareFile(path, image, version, error)) {
        ctx.err << "kt57ctl: firmware check: " << AboutFile(path, error) << ".\n";
        return kExitBadInput;
    }

    // A well-formed file is still refused by the update when the KT57 does not support its
    // version; the verdict says so and why.
    const std::string refused = Kt57UnsupportedReason(version);
    const unsigned end = image.EndAddress();
    if (ctx.options.json) {
        nlohmann::ordered_json doc = {{"file", path},
                                      {"version", version},
                                      {"versionText", VersionText(version)},
                                      {"imageSum", image.ImageSum()},
                                      {"areaStart", 0x8000},
                                      {"areaEnd", end},
                                      {"areaSize", image.ApplicationSize()},
                                      {"valid", refused.empty()}};
        if (!refused.empty()) doc["reason"] = refused;
        ctx.out << JsonLine(doc);
    } else {
        ctx.out << "file       " << path << "\n"
                << "version    " << VersionText(version) << " (" << Hex4(version) << ")\n"
                << "image sum  " << Hex4(image.ImageSum()) << "\n"
                << "area       0x8000 .. " << Hex4(end) << ", " << image.ApplicationSize()
                << " bytes in " << (image.ApplicationSize() + 127) / 128 << " frames\n"
                << "verdict    "
                << (refused.empty() ? "valid firmware file" : "refused: " + refused) << "\n";
    }
    if (!refused.empty()) {
        ctx.err << "kt57ctl: firmware check: " << path << ": " << refused
                << "; firmware update refuses it.\n";
        return kExitBadInput;
    }
    return kExitOk;
}

// The update's file field without a window: the file named on the command line is "chosen".
class GivenFirmwareFile : public FirmwareFileField {
  public:
    explicit GivenFirmwareFile(std::string path) : path_(std::move(path)) {}
    void SetFieldEnabled(bool) override {}
    void ShowFieldText(const std::u16string&) override {}
    // The result holds a path whatever the argument says, so to the updater this never looks like
    // a choice the user cancelled.
    std::optional<std::string> ChooseFirmwareFile(const std::string&) override { return path_; }

  private:
    std::string path_;
};

// Why a download that was started did not end with the mouse back on the new firmware.
std::string DownloadFailure(DownloadOutcome outcome) {
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // out a new outcome. Succeeded can get here too, when the download ended well but the mouse is
    // not usable; it takes the general sentence at the end.
    switch (outcome) {
        case DownloadOutcome::DeviceUnusable:
            return "the KT57 cannot take a firmware download (it was lost, or its feature "
                   "reports are too short)";
        case DownloadOutcome::UnlockFailed:
            return "the KT57's boot loader did not open (unlock and begin frame)";
        case DownloadOutcome::WriteFailed:
            return "writing the firmware to the KT57 failed";
        case DownloadOutcome::VerifyFailed:
            return "verifying the firmware written to the KT57 failed";
        case DownloadOutcome::RestartFailed:
            return "the firmware was written and verified, but the KT57 did not come back after "
                   "its restart; unplug it and plug it in again";
        case DownloadOutcome::NotRun:
            return "the download did not run";
        case DownloadOutcome::Succeeded:
            break;
    }
    return "the KT57 did not come back with the new firmware";
}

int FirmwareUpdate(const CliContext& ctx, const std::vector<std::string>& args) {
    static const char* kUsage = "kt57ctl: usage: firmware update [FILE.hex | --built-in] [--yes]\n";
    bool yes = false;
    bool builtIn = false;
    std::string file;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--yes") {
            yes = true;
        } else if (arg == "--built-in") {
            builtIn = true;
        } else if (arg.rfind("--", 0) == 0 || !file.empty() || arg.empty()) {
            ctx.err << kUsage;
            return kExitUsage;
        } else {
            file = arg;
        }
    }
    if (builtIn && !file.empty()) {
        ctx.err << "kt57ctl: firmware update takes a FILE.hex or --built-in, not both.\n";
        return kExitUsage;
    }
    // Without a file the image built into the program is offered, as the update window does.
    if (file.empty()) builtIn = true;

    // A bad file is refused before the mouse is even looked for.
    int version = -1;
    if (!builtIn) {
        FirmwareImage image;
        std::string error;
        if (!CheckFirmwareFile(file, image, version, error)) {
            ctx.err << "kt57ctl: firmware update: " << AboutFile(file, error)
                    << "; nothing was sent to the mouse.\n";
            return kExitBadInput;
        }
        if (const std::string refused = Kt57UnsupportedReason(version); !refused.empty()) {
            ctx.err << "kt57ctl: firmware update: " << file << ": " << refused
                    << "; nothing was sent to the mouse.\n";
            return kExitBadInput;
        }
    }

    std::string error;
    // The whole update, from the attach to the mouse's restart, is one exchange with the mouse:
    // no other program of ours talks to it or rewrites the profile files meanwhile.
    std::shared_ptr<void> hold;
    if (const auto folder = CliConfigFolder(ctx, error)) {
        if (!HoldConfigFolder(ctx, *folder, "firmware update", hold)) return kExitDeviceFailed;
    }
    auto app = CliApplication::Create(ctx, error);
    if (!app || !app->StartDevices(error)) {
        ctx.err << "kt57ctl: firmware update: " << error << ".\n";
        return kExitDeviceFailed;
    }
    TClassDeviceKT57Mx* mouse = app->Mouse();
    if (mouse == nullptr || !mouse->IsUsable()) {
        ctx.err << "kt57ctl: firmware update: No KT57 found (USB id "
                << FormatUsbId(ctx.options.usbIds.vendorId) << ':'
                << FormatUsbId(ctx.options.usbIds.productId) << ").\n";
        return kExitDeviceFailed;
    }
    if (builtIn) version = mouse->builtInFirmwareVersion;

    CliHostServices& host = app->Host();
    host.SetAssumeYes(yes);
    FirmwareImage flash;
    std::string settingError;
    const UnlockBlocks unlock =
        ReadUnlockBlockSetting(app->Files().SettingsFilePath(), &settingError);
    if (!settingError.empty()) ctx.err << "kt57ctl: firmware update: " << settingError << ".\n";
    FirmwareUpdater updater(app->Loop(), host, flash, Kt57BuiltInFirmware(), unlock);
    GivenFirmwareFile field(file);
    // With the version shown the user is asked even for the built-in image (yes with --yes).
    const int result = updater.RunFirmwareUpdate(*mouse, builtIn ? nullptr : &field,
                                                 /*showVersion=*/true, builtIn, "", "", nullptr);
    host.EndProgressLine();
    const std::string source = builtIn ? "the built-in image" : file;

    if (result != 0) {
        if (host.NoticeShown(kTextFirmwareFileError)) {
            ctx.err << "kt57ctl: firmware update: " << source << ": " << updater.LastError()
                    << "; nothing was sent to the mouse.\n";
            return kExitBadInput;
        }
        if (host.QuestionsAsked() > 0 && updater.LastOutcome() == DownloadOutcome::NotRun) {
            ctx.err << "kt57ctl: firmware update: the update was not confirmed (answer yes, or "
                       "give --yes); nothing was sent to the mouse.\n";
            return kExitDeviceFailed;
        }
        const std::string why =
            updater.LastError().empty() ? "the update could not start" : updater.LastError();
        ctx.err << "kt57ctl: firmware update: " << why << "; nothing was sent to the mouse.\n";
        return kExitDeviceFailed;
    }

    // Success means the mouse is back and runs the version the image carries.
    const bool back = updater.LastOutcome() == DownloadOutcome::Succeeded && mouse->IsUsable();
    if (!back || mouse->firmwareVersion != version) {
        if (back)
            ctx.err << "kt57ctl: firmware update: the KT57 came back with firmware "
                    << VersionText(mouse->firmwareVersion) << " instead of " << VersionText(version)
                    << ".\n";
        else
            ctx.err << "kt57ctl: firmware update: " << DownloadFailure(updater.LastOutcome())
                    << ".\n";
        return kExitDeviceFailed;
    }
    // The emulated mouse keeps its new firmware only in its state file.
    if (const std::string unsaved = app->SaveFailure(); !unsaved.empty()) {
        ctx.err << "kt57ctl: firmware update: " << unsaved << "\n";
        return kExitDeviceFailed;
    }
    if (ctx.options.json) {
        ctx.out << JsonLine({{"done", "updated"},
                             {"source", source},
                             {"firmwareVersion", mouse->firmwareVersion},
                             {"firmware", VersionText(mouse->firmwareVersion)}});
    } else {
        ctx.out << "updated: the KT57 runs firmware " << VersionText(mouse->firmwareVersion)
                << " from " << source << "\n";
    }
    return kExitOk;
}

}  // namespace

// The whole word list is passed on, so in both functions args[0] is the subcommand and the file or
// options follow from index 1.
int RunFirmwareCommand(const CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "check") return FirmwareCheck(ctx, args);
    if (!args.empty() && args[0] == "update") return FirmwareUpdate(ctx, args);
    ctx.err << "kt57ctl: usage: firmware check FILE.hex | firmware update [FILE.hex | "
               "--built-in] [--yes]\n";
    return kExitUsage;
}

}  // namespace kt57::cli
