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
    return std::stoul(std::string(node.substr(6)));
}

}  // namespace

SysfsHidraw::SysfsHidraw(std::string root) : root_(std::move(root)) {}

std::string SysfsHidraw::NodeName(std::string_view path) {
    constexpr std::string_view kDev = "/dev/";
    if (path.substr(0, kDev.size()) == kDev) path.remove_prefix(kDev.size());
    constexpr std::string_view kPrefix = "hidraw";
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
    std::vector<uint8_t> bytes(static_cast<size_t>(kMaxDescriptorBytes) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), kMaxDescriptorBytes + 1);
    const std::streamsize got = in.gcount();
    if (in.bad() || got > kMaxDescriptorBytes) return std::nullopt;
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

std::string SysfsHidraw::Instance(std::string_view node) const {
    const std::string name = NodeName(node);
    if (name.empty()) return {};
    std::error_code ec;
    const fs::path target = fs::read_symlink(fs::path(root_) / name / "device", ec);
    if (ec) return {};
    return target.filename().string();
}

std::vector<std::string> SysfsHidraw::Nodes() const {
    std::vector<std::string> nodes;
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = NodeName(it->path().filename().string());
        if (!name.empty()) nodes.push_back(std::move(name));
    }
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        return NodeNumber(a) < NodeNumber(b);
    });
    return nodes;
}

std::vector<HidInterfaceInfo> CollectInterfaces(const std::vector<RawHidEntry>& entries,
                                                const SysfsHidraw& sysfs) {
    std::vector<HidInterfaceInfo> out;
    std::set<std::string> seen;
    for (const auto& entry : entries) {
        const std::string node = SysfsHidraw::NodeName(entry.path);
        if (node.empty() || !seen.insert(node).second) continue;
        HidInterfaceInfo info;
        info.path = entry.path;
        info.attributes = entry.attributes;
        info.productString = entry.productString;
        info.instance = sysfs.Instance(node);
        info.reportDescriptor = sysfs.ReportDescriptor(node).value_or(std::vector<uint8_t>{});
        out.push_back(std::move(info));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return NodeNumber(SysfsHidraw::NodeName(a.path)) <
               NodeNumber(SysfsHidraw::NodeName(b.path));
    });
    return out;
}

}  // namespace kt57::platform
