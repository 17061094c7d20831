// udev's announcements of sound cards coming and going: a monitor of the "sound" subsystem
// through libudev, which hears a USB card's control, PCM and card devices added and removed.
#pragma once

#include <memory>

struct udev;
struct udev_monitor;

class udev_sound_monitor {
public:
    // Null when udev cannot be listened to here (no netlink socket for this process).
    static std::unique_ptr<udev_sound_monitor> open();
    ~udev_sound_monitor();
    udev_sound_monitor(const udev_sound_monitor &) = delete;
    udev_sound_monitor &operator=(const udev_sound_monitor &) = delete;

    // Readable while announcements wait.
    int descriptor() const;
    // Takes in every waiting announcement, without waiting: how many there were.
    unsigned take_announcements();

private:
    udev_sound_monitor(udev *context, udev_monitor *monitor) : context_(context), monitor_(monitor) {}

    udev *context_;
    udev_monitor *monitor_;
};
