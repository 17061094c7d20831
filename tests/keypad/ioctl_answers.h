// Answers to ioctl requests that umockdev's testbed does not emulate, given in its place on one
// device node (usb_input_testbed::attach). umockdev's worker thread asks them; what they answer
// from may be changed by the test's thread meanwhile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ioctl_answer {
public:
    virtual ~ioctl_answer() = default;
    // Whether this answers `request`; the others are left to umockdev.
    virtual bool answers(unsigned long request) const = 0;
    // Answers `request`, whose argument's `bytes` bytes (the request's size) are read from the
    // caller and written back: the call's result, or -1 with `error` set.
    virtual long answer(unsigned long request, unsigned char *argument, size_t bytes, int &error) = 0;
};

// EVIOCGKEY on an input device's node: the keys its device holds down, as the kernel tells them.
class held_keys_answer : public ioctl_answer {
public:
    void hold(const std::vector<uint16_t> &codes);
    bool answers(unsigned long request) const override;
    long answer(unsigned long request, unsigned char *argument, size_t bytes, int &error) override;

private:
    std::mutex lock_;
    std::array<uint8_t, 0x2ff / 8 + 1> held_{}; // a bit per key code up to KEY_MAX
};

// A stand-in for the kernel's side of an ALSA card's control node (/dev/snd/controlC<N>), as far
// as alsa-lib asks it when it lists cards and opens one: the protocol version, the card's
// identity, one PCM device that plays and records, no mixer elements, event subscription. It
// lets a card of the kernel's kind be listed where no kernel card can be made; alsa-lib, which
// asks, is real. The PCM device's own node is not emulated: opening it fails.
class card_control_answer : public ioctl_answer {
public:
    card_control_answer(int card, std::string id, std::string name) : card_(card), id_(std::move(id)), name_(std::move(name)) {}
    bool answers(unsigned long request) const override;
    long answer(unsigned long request, unsigned char *argument, size_t bytes, int &error) override;

private:
    const int card_;
    const std::string id_;
    const std::string name_;
};
