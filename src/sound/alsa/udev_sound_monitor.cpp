#include "sound/alsa/udev_sound_monitor.h"

#include <libudev.h>

std::unique_ptr<udev_sound_monitor> udev_sound_monitor::open()
{
    udev *context = udev_new();
    if (!context)
        return nullptr;
    // What udev has processed, so that the card's devices are ready when the layer looks again.
    udev_monitor *monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "sound", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::unique_ptr<udev_sound_monitor>(new udev_sound_monitor(context, monitor));
}

udev_sound_monitor::~udev_sound_monitor()
{
    udev_monitor_unref(monitor_);
    udev_unref(context_);
}

int udev_sound_monitor::descriptor() const
{
    return udev_monitor_get_fd(monitor_);
}

unsigned udev_sound_monitor::take_announcements()
{
    // The monitor's socket does not block: a null device is an empty queue.
    unsigned count = 0;
    while (udev_device *device = udev_monitor_receive_device(monitor_)) {
        udev_device_unref(device);
        ++count;
    }
    return count;
}
