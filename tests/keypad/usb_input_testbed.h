// Emulated USB input devices for the keypad's tests: umockdev's testbed gives the real libudev a
// sysfs and device nodes of its own, in this process, and the tests write the events a device's
// node delivers. The test program runs with umockdev's preload library (umockdev_main.cpp).
//
//     usb_input_testbed bed;
//     bed.add(usb_fixture::handset);          // the handset's USB device, sound card, keypad
//     bed.press(handset_node, KEY_NUMERIC_1); // press and release, each with its report's end
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _UMockdevTestbed;
struct attached_answer;
class ioctl_answer;

// handset_replugged is the handset plugged into the same port again: the kernel gives it new
// device numbers and a new event node.
enum class usb_fixture { handset, handset_replugged, handset_by_card, keyboard };

// The event nodes and sysfs paths of the fixtures.
constexpr const char *handset_node = "/dev/input/event7";
constexpr const char *handset_replugged_node = "/dev/input/event8";
constexpr const char *handset_by_card_node = "/dev/input/event9";
constexpr const char *keyboard_node = "/dev/input/event3";
// The control node of handset_by_card's sound card, card 2: nothing answers it until a test
// attaches a card_control_answer.
constexpr const char *handset_by_card_control_node = "/dev/snd/controlC2";
std::string fixture_event_syspath(usb_fixture fixture);
// The sound card of a fixture, as a sound server's sysfs.path names it.
std::string fixture_sound_card_path(usb_fixture fixture);

class usb_input_testbed {
public:
    usb_input_testbed();
    ~usb_input_testbed();
    usb_input_testbed(const usb_input_testbed &) = delete;
    usb_input_testbed &operator=(const usb_input_testbed &) = delete;

    // Adds the fixture's devices, each announced with udev's "add" as it comes.
    void add(usb_fixture fixture);
    // Adds them unannounced, as on a system without a udev daemon: the listeners' sockets are
    // set aside meanwhile.
    void add_unannounced(usb_fixture fixture);
    // Unplugs the fixture's USB device: its devices go, the deepest first, each announced with
    // udev's "remove", and their nodes with them.
    void unplug(usb_fixture fixture);

    // One input event written to the node, as the kernel delivers it.
    void write_event(const char *node, uint16_t type, uint16_t code, int32_t value);
    // A key's change of `value` (1 down, 0 up, 2 repeat) followed by the report's end.
    void key(const char *node, uint16_t code, int32_t value);
    void press(const char *node, uint16_t code) { key(node, code, 1); key(node, code, 0); }

    // Makes the node unreadable for anyone without the right to pass file permissions.
    void make_unreadable(const char *node);

    // Puts an empty file in the place of every ALSA card's control, aload and first PCM nodes
    // that the testbed lacks: they open, and answer no request, as a card number without a card.
    // umockdev (0.17) keeps a socket and an entry of a table of 50 for every failed open of a
    // /dev path, never to free them; alsa-lib tries every card number's nodes at every listing
    // of the cards and would overflow it within one.
    void leave_no_card_node_missing();

    // Lets `answer` (ioctl_answers.h) answer the requests it takes on `node`, in place of
    // umockdev, for the opens of the node from now on. One answer a node.
    void attach(const char *node, std::shared_ptr<ioctl_answer> answer);

private:
    _UMockdevTestbed *bed_;
    std::vector<std::unique_ptr<attached_answer>> answers_;
};

// Takes the rights to pass file permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) from this
// thread, and from the threads it starts, for its lifetime; the tests run as root in CI.
class scoped_file_permissions_enforced {
public:
    scoped_file_permissions_enforced();
    ~scoped_file_permissions_enforced();

private:
    uint32_t saved_effective_[2] = {};
};
