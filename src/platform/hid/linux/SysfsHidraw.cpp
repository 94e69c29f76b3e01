/*
 * Reads what sysfs tells about hidraw nodes and merges it into the library's device listing. Each
 * lookup first reduces its argument to a checked node name, then reads a file or link below the
 * root; missing data gives an empty result instead of an exception. CollectInterfaces combines the
 * lookups in two passes: it builds one interface per node, then fills in missing version numbers,
 * which may need the other interfaces of the same device. Nothing is cached, so each call sees the
 * current state of sysfs.
 */
#include "platform/hid/linux/SysfsHidraw.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace kt57::platform {

namespace {

namespace fs = std::filesystem;

// The kernel caps report descriptors at 4 KiB; anything much larger is not one.
constexpr std::streamsize kMaxDescriptorBytes = 64 * 1024;

// Number of a valid node name, for ordering hidraw2 before hidraw10.
unsigned long NodeNumber(std::string_view node) {
    // Skips the six letters of "hidraw". The argument must have passed NodeName: it then has one
    // to six digits, so stoul can neither throw nor overflow.
    return std::stoul(std::string(node.substr(6)));
}

}  // namespace

SysfsHidraw::SysfsHidraw(std::string root) : root_(std::move(root)) {}

std::string SysfsHidraw::NodeName(std::string_view path) {
    constexpr std::string_view kDev = "/dev/";
    if (path.substr(0, kDev.size()) == kDev) path.remove_prefix(kDev.size());
    constexpr std::string_view kPrefix = "hidraw";
    // At least one and at most six digits may follow the prefix: "hidraw12" passes, "hidraw" and
    // "hidraw1234567" do not.
    if (path.size() <= kPrefix.size() || path.size() > kPrefix.size() + 6 ||
        path.substr(0, kPrefix.size()) != kPrefix)
        return {};
    for (char ch : path.substr(kPrefix.size()))
        if (ch < '0' || ch > '9') return {};
    return std::string(path);
}

std::optional<std::vector<uint8_t>> SysfsHidraw::ReportDescriptor(std::string_view node) const {
    const std::string name = NodeName(node);
    if (name.empty()) return std::nullopt;
    std::ifstream in(fs::path(root_) / name / "device" / "report_descriptor", std::ios::binary);
    if (!in) return std::nullopt;
    // One byte more than the limit, so an oversized file shows itself by filling the buffer: 65536
    // bytes are accepted, 65537 are not.
    std::vector<uint8_t> bytes(static_cast<size_t>(kMaxDescriptorBytes) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), kMaxDescriptorBytes + 1);
    const std::streamsize got = in.gcount();
    // A file shorter than the buffer sets the stream's fail and end flags, which is the normal
    // case here; bad alone means a read error. An empty file gives an empty vector, not nullopt.
    if (in.bad() || got > kMaxDescriptorBytes) return std::nullopt;
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

std::string SysfsHidraw::Instance(std::string_view node) const {
    const std::string name = NodeName(node);
    if (name.empty()) return {};
    std::error_code ec;
    // Reads the link itself without following it; the last part of its target is the device name.
    const fs::path target = fs::read_symlink(fs::path(root_) / name / "device", ec);
    if (ec) return {};
    return target.filename().string();
}

std::vector<std::string> SysfsHidraw::Nodes() const {
    std::vector<std::string> nodes;
    std::error_code ec;
    // The error_code overloads keep a missing root from throwing. If the walk fails midway, the
    // nodes found so far are still returned.
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = NodeName(it->path().filename().string());
        if (!name.empty()) nodes.push_back(std::move(name));
    }
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        return NodeNumber(a) < NodeNumber(b);
    });
    return nodes;
}

std::optional<uint16_t> SysfsHidraw::InputVersion(std::string_view node) const {
    const std::string name = NodeName(node);
    if (name.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path inputs = fs::path(root_) / name / "device" / "input";
    std::vector<fs::path> found;
    for (fs::directory_iterator it(inputs, ec), end; !ec && it != end; it.increment(ec))
        found.push_back(it->path());
    // Directory order is unspecified, so sorting makes the choice repeatable. The order is by
    // text, which puts input10 before input9; the first input with a valid version wins.
    std::sort(found.begin(), found.end());
    for (const fs::path& input : found) {
        std::ifstream in(input / "id" / "version");
        std::string text;
        // At most four characters, so that the hexadecimal value fits in 16 bits.
        if (!(in >> text) || text.empty() || text.size() > 4) continue;
        uint16_t value = 0;
        bool ok = true;
        for (char ch : text) {
            const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                       : -1;
            if (digit < 0) ok = false;
            // Shifts in one hex digit at a time: "0111" goes 0, 1, 17, 273, which is 0x0111. After
            // a bad digit the value is discarded and the next input device is tried.
            value = static_cast<uint16_t>(value * 16 + (digit < 0 ? 0 : digit));
        }
        if (ok) return value;
    }
    return std::nullopt;
}

std::string SysfsHidraw::Location(std::string_view node) const {
    const std::string name = NodeName(node);
    if (name.empty()) return {};
    std::ifstream in(fs::path(root_) / name / "device" / "uevent");
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kKey = "HID_PHYS=";
        if (line.rfind(kKey, 0) != 0) continue;
        std::string phys = line.substr(kKey.size());
        const size_t slash = phys.rfind("/input");
        // The suffix is cut when at least one digit and nothing else follows "/input". The size
        // test is needed because all_of is true for an empty range, so a bare "/input" would be
        // cut as well.
        if (slash != std::string::npos && slash + 6 < phys.size() &&
            std::all_of(phys.begin() + static_cast<std::ptrdiff_t>(slash) + 6, phys.end(),
                        [](char ch) { return ch >= '0' && ch <= '9'; }))
            phys.erase(slash);
        return phys;
    }
    return {};
}

bool SysfsHidraw::IsEmulatorFront(std::string_view node) const {
    const std::string name = NodeName(node);
    if (name.empty()) return false;
    std::error_code ec;
    // Resolves every link, so the parent folders checked below are those of the real device tree:
    // the device must sit in misc/uhid.
    const fs::path device = fs::canonical(fs::path(root_) / name / "device", ec);
    if (ec) return false;
    const fs::path parent = device.parent_path();
    // Both tests must hold: the folders show a user-space device, and the location has to start
    // with the emulator's name.
    return parent.filename() == "uhid" && parent.parent_path().filename() == "misc" &&
           Location(name).rfind(kEmulatorFrontLocation, 0) == 0;
}

std::vector<HidInterfaceInfo> CollectInterfaces(const std::vector<RawHidEntry>& entries,
                                                const SysfsHidraw& sysfs) {
    std::vector<HidInterfaceInfo> out;
    std::vector<bool> versionFromKernel;
    std::set<std::string> seen;
    for (const auto& entry : entries) {
        const std::string node = SysfsHidraw::NodeName(entry.path);
        // The first listing of a node wins; later ones for the same node are dropped.
        if (node.empty() || !seen.insert(node).second) continue;
        HidInterfaceInfo info;
        info.path = entry.path;
        info.attributes = entry.attributes;
        info.productString = entry.productString;
        info.instance = sysfs.Instance(node);
        info.emulated = sysfs.IsEmulatorFront(node);
        info.reportDescriptor = sysfs.ReportDescriptor(node).value_or(std::vector<uint8_t>{});
        // Kept in step with out, one flag per interface, so out must not be sorted until the
        // second pass is done.
        versionFromKernel.push_back(!entry.usbInformation && entry.attributes.versionNumber == 0);
        out.push_back(std::move(info));
    }
    for (size_t i = 0; i < out.size(); ++i) {
        if (!versionFromKernel[i]) continue;
        const std::string node = SysfsHidraw::NodeName(out[i].path);
        std::optional<uint16_t> version = sysfs.InputVersion(node);
        const std::string location = sysfs.Location(node);
        // Runs when the node's own input devices gave no version. An empty location is excluded
        // because it would match every other interface whose location is unknown. The sibling's
        // version is read from sysfs, not from out, so the result does not depend on which
        // interface was filled in first. If none has one, the version stays 0.
        for (size_t j = 0; !version && !location.empty() && j < out.size(); ++j) {
            if (j == i || out[j].attributes.vendorId != out[i].attributes.vendorId ||
                out[j].attributes.productId != out[i].attributes.productId)
                continue;
            const std::string other = SysfsHidraw::NodeName(out[j].path);
            if (sysfs.Location(other) == location) version = sysfs.InputVersion(other);
        }
        if (version) out[i].attributes.versionNumber = *version;
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return NodeNumber(SysfsHidraw::NodeName(a.path)) <
               NodeNumber(SysfsHidraw::NodeName(b.path));
    });
    return out;
}

}  // namespace kt57::platform
