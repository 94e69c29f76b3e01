#pragma once

// A device object with the KT57's firmware operations, a scripted boot loader on a fake HID
// device, and a host that records what the update shows. The boot loader here is deliberately
// small and controllable (faults on demand); the emulated mouse is used for the end-to-end runs.

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/FirmwareFileName.h"
#include "device/HeadlessHostServices.h"
#include "device/TClassDevice.h"
#include "mouse/TClassDeviceKT57Mx.h"
#include "platform/QueuedEventLoop.h"
#include "update/BuiltInFirmware.h"
#include "update/DownloadFrame.h"
#include "update/FirmwareUpdater.h"

namespace kt57::test {

// The mouse's descriptor and built-in firmware reset, without its settings exchange.
class TestKt57Device : public TClassDevice {
  public:
    TestKt57Device(platform::EventLoop& loop, HostServices& host, const BuiltInFirmware* image)
        : TClassDevice(loop, host, Kt57DeviceDescriptor(), 0x3A57, 0x5701), image_(image) {}

    int ResetFirmwareInformation() override { return ResetBuiltInFirmwareInformation(image_); }
    void DeleteOwnFiles() override {}

    // Attaches to a HID device the way the registry does for what the update needs.
    void AttachTo(platform::HidDevice* device) {
        hidDevice = device;
        ++connectionCount;
        SetAttachedFirmware(device->Attributes().versionNumber);
        ResetFirmwareInformation();
    }

  private:
    const BuiltInFirmware* image_;
};

// Records statuses, progress, questions and notices.
class RecordingHost : public HeadlessHostServices {
  public:
    explicit RecordingHost(platform::EventLoop& loop) : HeadlessHostServices(loop) {}

    void ShowUpdateStatus(int index) override { statuses.push_back(index); }
    void SetProgressRange(int minimum, int maximum) override {
        progress.push_back("range " + std::to_string(minimum) + " " + std::to_string(maximum));
    }
    void SetProgressPosition(int position) override {
        progress.push_back("pos " + std::to_string(position));
    }
    void FillProgress() override { progress.push_back("fill"); }
    void SetUpdateSkin(SkinView*, const std::string& state,
                       const std::string& progressName) override {
        updateSkin = state + "/" + progressName;
    }
    int ShowMessageBox(const std::string& skinIni, const std::u16string& text,
                       const std::u16string& caption, int buttons) override {
        boxes.push_back(skinIni);
        boxTexts.push_back(text);
        return HeadlessHostServices::ShowMessageBox(skinIni, text, caption, buttons);
    }

    std::vector<int> statuses;
    std::vector<std::string> progress;
    std::vector<std::string> boxes;
    std::vector<std::u16string> boxTexts;
    std::string updateSkin;
};

// A HID device speaking the download protocol with switchable faults.
class FakeBootLoader : public platform::HidDevice {
  public:
    explicit FakeBootLoader(platform::EventLoop& loop, uint16_t version = 0x0499)
        : loop_(loop), version_(version), memory_(0x10000, 0xFF) {}

    // --- faults ---
    int untouchedReplies = 0;        // the next N reads succeed without touching the buffer
    int verifyMismatches = 0;        // the next N verify replies carry one wrong data byte
    int unplugAfterFrames = -1;      // leaves the bus after this many frames (-1: never)
    bool refuseUnlockBlock = false;  // the 4th unlock block is refused
    bool comeBack = true;            // returns after a restart
    uint16_t newVersion = 0x0500;
    uint16_t featureLength = 135;

    // --- what happened ---
    std::vector<DownloadFrame> requests;
    int unlockBlocks = 0;
    int restarts = 0;
    const std::vector<uint8_t>& Memory() const { return memory_; }
    int Count(uint8_t command) const {
        int n = 0;
        for (const auto& f : requests) n += f.command() == command;
        return n;
    }

    void Unplug() { plugged_ = false; }

    std::string path = "emu:7";
    std::function<void(const DownloadFrame&)> onFrame;

    std::string Path() const override { return path; }
    uint64_t ConnectionId() const override { return connection_; }
    platform::HidAttributes Attributes() const override { return {0x3A57, 0x5701, version_}; }
    std::u16string ProductString() const override { return u"KT57"; }
    platform::HidCaps Caps() const override { return {0xFF19, 0xFF19, 64, 64, featureLength}; }
    std::vector<platform::HidValueCap> ValueCaps(platform::HidReportType) const override {
        return {};
    }
    bool IsPluggedIn() const override { return plugged_; }
    bool IsCheckedOut() const override { return true; }
    bool WriteFile(const uint8_t*, size_t, size_t&) override { return false; }

    bool SetFeature(const uint8_t* buffer, size_t length) override {
        if (!plugged_) return false;
        if (length == 8 && buffer[0] == 6) {
            ++unlockBlocks;
            // The fourth block of the sequence, recognised by its content.
            const UnlockBlock fourth = DefaultUnlockBlocks()[3];
            return !(refuseUnlockBlock && std::memcmp(buffer + 1, fourth.data() + 1, 7) == 0);
        }
        if (length != kDownloadFrameSize || buffer[0] != 5) return false;
        DownloadFrame frame;
        std::memcpy(frame.bytes.data(), buffer, length);
        if (FrameChecksum(frame) != frame.checksum()) return false;
        requests.push_back(frame);
        if (onFrame) onFrame(frame);
        if (unplugAfterFrames >= 0 && static_cast<int>(requests.size()) > unplugAfterFrames) {
            plugged_ = false;
            return false;
        }
        reply_ = frame;
        reply_.setStatus(0);
        switch (frame.command()) {
            case kDownloadWrite:
                std::memcpy(&memory_[frame.address()], frame.data(), frame.length());
                break;
            case kDownloadVerify:
                std::memcpy(reply_.data(), &memory_[frame.address()], frame.length());
                if (verifyMismatches > 0) {
                    --verifyMismatches;
                    reply_.data()[0] ^= 0x55;
                }
                break;
            case kDownloadRestart:
                ++restarts;
                loop_.PostDelayed(20, [this] { plugged_ = false; });
                if (comeBack)
                    loop_.PostDelayed(1500, [this] {
                        plugged_ = true;
                        ++connection_;
                        version_ = newVersion;
                    });
                break;
        }
        reply_.setChecksum(FrameChecksum(reply_));
        return true;
    }

    bool GetFeature(uint8_t* buffer, size_t length) override {
        if (!plugged_ || length != kDownloadFrameSize) return false;
        if (untouchedReplies > 0) {
            --untouchedReplies;
            return true;
        }
        std::memcpy(buffer, reply_.bytes.data(), length);
        return true;
    }

  private:
    platform::EventLoop& loop_;
    uint16_t version_;
    std::vector<uint8_t> memory_;
    bool plugged_ = true;
    uint64_t connection_ = 1;
    DownloadFrame reply_;
};

// A file-name field that answers the open dialog with a fixed name.
class FakeFileField : public FirmwareFileField {
  public:
    void SetFieldEnabled(bool on) override { enabled.push_back(on); }
    void ShowFieldText(const std::u16string& t) override { text = t; }
    std::optional<std::string> ChooseFirmwareFile(const std::string& f) override {
        filter = f;
        return choice;
    }
    std::optional<std::string> choice;
    std::vector<bool> enabled;
    std::u16string text;
    std::string filter;
};

}  // namespace kt57::test
