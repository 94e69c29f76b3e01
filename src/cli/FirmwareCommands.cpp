#include "cli/FirmwareCommands.h"

#include <cstdio>
#include <ostream>

#include "update/FirmwareFileName.h"
#include "update/FirmwareImage.h"

namespace kt57::cli {

namespace {

std::string Hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFu);
    return buf;
}

std::string VersionText(int version) {
    // The user-facing form: four hexadecimal digits, a point after the second, no leading 0.
    char buf[8];
    const unsigned v = static_cast<unsigned>(version) & 0xFFFFu;
    if (v >= 0x1000)
        std::snprintf(buf, sizeof buf, "%X%X.%X%X", v >> 12, (v >> 8) & 0xF, (v >> 4) & 0xF,
                      v & 0xF);
    else
        std::snprintf(buf, sizeof buf, "%X.%X%X", (v >> 8) & 0xF, (v >> 4) & 0xF, v & 0xF);
    return buf;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

int FirmwareCheck(const CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() != 2) {
        ctx.err << "kt57ctl: usage: firmware check FILE.hex\n";
        return kExitUsage;
    }
    const std::string& path = args[1];
    auto bad = [&](const std::string& reason) {
        ctx.err << "kt57ctl: firmware check: " << path << ": " << reason << "\n";
        return kExitBadInput;
    };
    FirmwareImage image;
    std::string error;
    if (!image.LoadFirmwareFile(path, nullptr, nullptr, 0, error)) return bad(error);
    const std::string name(FirmwareFileBaseName(path));
    int version = -1, nameSum = -1;
    if (!ParseFirmwareFileName(kKt57FirmwareNamePrefix, name, version, nameSum) || nameSum < 0)
        return bad("the file name does not follow " + std::string(kKt57FirmwareFilePattern) +
                   ".hex");
    if (nameSum != image.ImageSum())
        return bad("the image sum " + Hex4(image.ImageSum()) + " differs from " +
                   Hex4(static_cast<unsigned>(nameSum)) + " in the file name");
    if (!image.CheckFirmwareImage(kKt57FirmwareNamePrefix, static_cast<uint16_t>(version), &error))
        return bad(error);

    const unsigned end = image.EndAddress();
    if (ctx.options.json) {
        ctx.out << "{\"file\": " << JsonString(path) << ", \"version\": " << version
                << ", \"versionText\": " << JsonString(VersionText(version))
                << ", \"imageSum\": " << image.ImageSum() << ", \"areaStart\": " << 0x8000
                << ", \"areaEnd\": " << end << ", \"areaSize\": " << image.ApplicationSize()
                << ", \"valid\": true}\n";
    } else {
        ctx.out << "file       " << path << "\n"
                << "version    " << VersionText(version) << " (" << Hex4(version) << ")\n"
                << "image sum  " << Hex4(image.ImageSum()) << "\n"
                << "area       0x8000 .. " << Hex4(end) << ", " << image.ApplicationSize()
                << " bytes in " << (image.ApplicationSize() + 127) / 128 << " frames\n"
                << "verdict    valid firmware file\n";
    }
    return kExitOk;
}

}  // namespace

int RunFirmwareCommand(const CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "check") return FirmwareCheck(ctx, args);
    if (!args.empty() && args[0] == "update") {
        // The update needs the KT57 device object and a host that shows the status texts; the
        // command-line application does not build either yet.
        ctx.err << "kt57ctl: firmware update is not available in this build yet\n";
        return kExitDeviceFailed;
    }
    ctx.err << "kt57ctl: usage: firmware check FILE.hex | firmware update [FILE.hex | "
               "--built-in] [--yes]\n";
    return kExitUsage;
}

}  // namespace kt57::cli
