#include "keypad/keypad_finder.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct device_unref {
    void operator()(udev_device *device) const { udev_device_unref(device); }
};
struct enumerate_unref {
    void operator()(udev_enumerate *enumerate) const { udev_enumerate_unref(enumerate); }
};
struct context_unref {
    void operator()(udev *context) const { udev_unref(context); }
};
using context_ptr = std::unique_ptr<udev, context_unref>;
using device_ptr = std::unique_ptr<udev_device, device_unref>;
using enumerate_ptr = std::unique_ptr<udev_enumerate, enumerate_unref>;

// The parent belongs to `device` and goes with it.
udev_device *usb_parent(udev_device *device)
{
    return udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
}

std::string with_sys_prefix(const std::string &path)
{
    return path.rfind("/sys/", 0) == 0 ? path : "/sys" + path;
}

// The sysfs path of the USB device (devtype usb_device) that `syspath` is part of; empty when it
// is on no USB device or is not known to udev.
std::string keypad_usb_device_of(udev *context, const std::string &syspath)
{
    if (syspath.empty())
        return {};
    const device_ptr device(udev_device_new_from_syspath(context, with_sys_prefix(syspath).c_str()));
    udev_device *usb = device ? usb_parent(device.get()) : nullptr;
    const char *path = usb ? udev_device_get_syspath(usb) : nullptr;
    return path ? path : "";
}

} // namespace

std::vector<keypad_node> keypad_find(udev *context, const keypad_match &match)
{
    std::vector<std::string> handset_usb;
    for (const std::string &sound_device : match.sound_devices) {
        std::string usb = keypad_usb_device_of(context, sound_device);
        if (!usb.empty())
            handset_usb.push_back(std::move(usb));
    }

    std::vector<keypad_node> found;
    const enumerate_ptr enumerate(udev_enumerate_new(context));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "input") < 0
        || udev_enumerate_add_match_sysname(enumerate.get(), "event*") < 0
        || udev_enumerate_scan_devices(enumerate.get()) < 0)
        return found;
    udev_list_entry *entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const device_ptr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        const char *devnode = device ? udev_device_get_devnode(device.get()) : nullptr;
        udev_device *usb = devnode ? usb_parent(device.get()) : nullptr;
        if (!usb)
            continue;
        bool handset;
        if (!handset_usb.empty()) {
            handset = std::find(handset_usb.begin(), handset_usb.end(), udev_device_get_syspath(usb)) != handset_usb.end();
        } else {
            const char *product = udev_device_get_sysattr_value(usb, "product");
            handset = product && match.product == product;
        }
        if (handset)
            found.push_back({devnode, udev_device_get_syspath(device.get())});
    }
    return found;
}

std::vector<keypad_node> keypad_find_once(const keypad_match &match)
{
    const context_ptr context(udev_new());
    return context ? keypad_find(context.get(), match) : std::vector<keypad_node>{};
}
