/*
 * Answers ioctl requests the way the kernel would, for a keyboard's held keys and for a sound
 * card's control device. answers() decides from the request's encoded type, number and direction
 * whether an object is responsible; answer() then fills the argument buffer and returns the ioctl
 * result, with the errno value in `error` when that is -1. The held keys can change between
 * requests, so a lock guards their bitmap.
 */
#include "keypad/ioctl_answers.h"

#include <linux/input.h>
#include <sound/asound.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

template <typename T> bool fits(size_t bytes)
{
    return bytes >= sizeof(T);
}

// Cuts the text to N - 1 bytes, so a zero always ends it: a 16-byte id keeps at most 15
// characters.
template <size_t N> void copy_text(unsigned char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

} // namespace

// Replaces the whole set of held keys. The bitmap is built aside, so a code out of range throws
// with the old set intact.
void held_keys_answer::hold(const std::vector<uint16_t> &codes)
{
    std::array<uint8_t, KEY_MAX / 8 + 1> held{};
    static_assert(sizeof held == sizeof held_);
    for (const uint16_t code : codes) {
        if (code > KEY_MAX)
            throw std::runtime_error("key code " + std::to_string(code) + " is beyond KEY_MAX");
        // One bit per key: code 30 is bit 6 of byte 3.
        held[code / 8] = static_cast<uint8_t>(held[code / 8] | (1u << (code % 8)));
    }
    std::lock_guard guard(lock_);
    held_ = held;
}

bool held_keys_answer::answers(unsigned long request) const
{
    // EVIOCGKEY carries the caller's buffer length in the request, so the number is compared and
    // not the whole value.
    return _IOC_TYPE(request) == 'E' && _IOC_NR(request) == _IOC_NR(EVIOCGKEY(0)) && _IOC_DIR(request) == _IOC_READ;
}

long held_keys_answer::answer(unsigned long, unsigned char *argument, size_t bytes, int &)
{
    // As the kernel: the bitmap's first bytes, as many as asked for, and how many.
    std::lock_guard guard(lock_);
    const size_t copied = std::min(bytes, held_.size());
    std::memcpy(argument, held_.data(), copied);
    return static_cast<long>(copied);
}

bool card_control_answer::answers(unsigned long request) const
{
    return _IOC_TYPE(request) == 'U';
}

long card_control_answer::answer(unsigned long request, unsigned char *argument, size_t bytes, int &error)
{
    // A buffer too small for its structure breaks out to EINVAL; an unknown request gets ENOTTY.
    switch (request) {
    case SNDRV_CTL_IOCTL_PVERSION:
        if (!fits<int>(bytes))
            break;
        *reinterpret_cast<int *>(argument) = SNDRV_CTL_VERSION;
        return 0;
    case SNDRV_CTL_IOCTL_CARD_INFO: {
        if (!fits<snd_ctl_card_info>(bytes))
            break;
        auto &info = *reinterpret_cast<snd_ctl_card_info *>(argument);
        info = {};
        info.card = card_;
        copy_text(info.id, id_);
        copy_text(info.driver, "USB-Audio");
        copy_text(info.name, name_);
        copy_text(info.longname, name_ + " at usb-0000:00:14.0-4, full speed");
        copy_text(info.mixername, "USB Mixer");
        return 0;
    }
    case SNDRV_CTL_IOCTL_ELEM_LIST: {
        if (!fits<snd_ctl_elem_list>(bytes))
            break;
        auto &list = *reinterpret_cast<snd_ctl_elem_list *>(argument);
        // A card without mixer elements.
        list.used = 0;
        list.count = 0;
        return 0;
    }
    case SNDRV_CTL_IOCTL_SUBSCRIBE_EVENTS:
    case SNDRV_CTL_IOCTL_PCM_PREFER_SUBDEVICE:
        return 0;
    case SNDRV_CTL_IOCTL_PCM_NEXT_DEVICE: {
        if (!fits<int>(bytes))
            break;
        int &device = *reinterpret_cast<int *>(argument);
        // Walks the device list: -1 asks for the first and gets 0, and 0 gets -1, the end.
        device = device < 0 ? 0 : -1;
        return 0;
    }
    case SNDRV_CTL_IOCTL_PCM_INFO: {
        if (!fits<snd_pcm_info>(bytes))
            break;
        auto &info = *reinterpret_cast<snd_pcm_info *>(argument);
        // Device and subdevice are the caller's input, so the structure is not cleared first. The
        // direction is not looked at: playback and capture get the same answer.
        if (info.device != 0 || info.subdevice != 0) {
            error = ENXIO;
            return -1;
        }
        info.card = card_;
        copy_text(info.id, "USB Audio");
        copy_text(info.name, "USB Audio");
        info.subdevices_count = 1;
        info.subdevices_avail = 1;
        return 0;
    }
    default:
        error = ENOTTY;
        return -1;
    }
    error = EINVAL;
    return -1;
}
