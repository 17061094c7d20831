// Finding the handset's keypad: the input devices with an event node whose USB device is the
// handset's, through libudev.
#pragma once

#include <libudev.h>

#include <string>
#include <vector>

struct keypad_node {
    std::string devnode; // "/dev/input/event7"
    std::string syspath; // the event device's sysfs path
};

// What makes a USB device the handset's.
struct keypad_match {
    std::string product; // the USB product string, used when no sound device below is known
    // Sysfs paths of the handset's sound devices as the sound system knows them ("/devices/..."
    // or "/sys/devices/..."): the keypad is then the one under the same USB device.
    std::vector<std::string> sound_devices;
};

// The event nodes of the handset's input devices, in the order udev lists them.
std::vector<keypad_node> keypad_find(udev *context, const keypad_match &match);
// The same through a udev context of its own, for a look from outside the keypad's thread; none
// when udev is not available.
std::vector<keypad_node> keypad_find_once(const keypad_match &match);
