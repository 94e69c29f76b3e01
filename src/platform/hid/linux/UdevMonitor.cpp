/*
 * Receives hidraw device events from libudev, either those of the device manager or those straight
 * from the kernel. Create builds a context and a filtered monitor, and the object owns both until
 * it is destroyed. Receive is meant to be called repeatedly: it takes what is waiting and returns
 * without blocking.
 */
#include "platform/hid/linux/UdevMonitor.h"

#include <libudev.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

namespace kt57::platform {

std::unique_ptr<UdevMonitor> UdevMonitor::Create(UeventSource source, std::string& error) {
    udev* context = udev_new();
    if (!context) {
        error = "udev_new failed";
        return nullptr;
    }
    const char* name = source == UeventSource::Udev ? "udev" : "kernel";
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, name);
    if (!monitor) {
        // The message is composed before the cleanup, which could change errno.
        error = std::string("no ") + name + " event monitor (" + std::strerror(errno) + ")";
        udev_unref(context);
        return nullptr;
    }
    // The filter is set before receiving starts, so that events of other subsystems do not get in
    // first.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        error = std::string("the ") + name + " event monitor cannot receive (" +
                std::strerror(errno) + ")";
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::unique_ptr<UdevMonitor>(new UdevMonitor(source, context, monitor));
}

UdevMonitor::UdevMonitor(UeventSource source, udev* context, udev_monitor* monitor)
    : source_(source), udev_(context), monitor_(monitor) {}

UdevMonitor::~UdevMonitor() {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
}

std::vector<HidrawUevent> UdevMonitor::Receive() {
    std::vector<HidrawUevent> events;
    const int fd = udev_monitor_get_fd(monitor_);
    // Bounded, so a flood of events cannot hold the loop.
    for (int i = 0; i < 256; ++i) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN)) break;
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device) continue;  // a message that did not pass the filter, or a broken one
        HidrawUevent event;
        event.source = source_;
        // The strings belong to the device and are copied before it is released. A missing one
        // leaves the field empty.
        if (const char* action = udev_device_get_action(device)) event.action = action;
        if (const char* node = udev_device_get_devnode(device)) event.devnode = node;
        udev_device_unref(device);
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace kt57::platform
