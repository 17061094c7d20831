#include "sound/alsa/alsa_watch.h"

#include "port/file_stamp.h"
#include "sound/alsa/alsa_settings.h"
#include "sound/alsa/udev_sound_monitor.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// What one control's event says.
enum class control_event { value, element };

class card_watch final : public sound_change_watch {
public:
    card_watch(int epoll_fd, std::unique_ptr<udev_sound_monitor> udev)
        : epoll_fd_(epoll_fd), udev_(std::move(udev)), settings_(alsa_read_settings())
    {
        if (udev_)
            watch_descriptor(udev_->descriptor());
        preference_files_changed(); // the files as they are now are no change
    }
    ~card_watch() override
    {
        for (snd_ctl_t *ctl : controls_)
            if (ctl)
                snd_ctl_close(ctl);
        close(epoll_fd_);
    }
    card_watch(const card_watch &) = delete;
    card_watch &operator=(const card_watch &) = delete;

    // Subscribes to the control's events and adds its descriptors to the set.
    void add_control(snd_ctl_t *ctl)
    {
        if (snd_ctl_subscribe_events(ctl, 1) < 0) {
            snd_ctl_close(ctl);
            return;
        }
        const int count = snd_ctl_poll_descriptors_count(ctl);
        std::vector<pollfd> descriptors(count > 0 ? static_cast<size_t>(count) : 0);
        const int filled = descriptors.empty() ? 0 : snd_ctl_poll_descriptors(ctl, descriptors.data(), descriptors.size());
        for (int i = 0; i < filled; ++i)
            watch_descriptor(descriptors[static_cast<size_t>(i)].fd);
        controls_.push_back(ctl);
        // What opening the card queued (its elements' values as they are) is no change.
        take_control_events(ctl);
    }

    // Whether a file the system's preferred devices are read from changed since the last look:
    // ~/.asoundrc, and the layer's own state file when the preference is kept there (another
    // host of the library may write it).
    bool preference_files_changed()
    {
        zv_file_stamp asoundrc, own;
        zv_file_stamp_at(settings_.asoundrc_path.c_str(), asoundrc);
        if (settings_.private_preference)
            zv_file_stamp_at(settings_.preference_path.c_str(), own);
        const bool changed = !(asoundrc == asoundrc_) || !(own == own_preference_);
        asoundrc_ = asoundrc;
        own_preference_ = own;
        return changed;
    }

    int descriptor() const override { return epoll_fd_; }

    sound_changes changes() override
    {
        std::lock_guard guard(mutex_);
        if (udev_)
            counts_.devices += udev_->take_announcements();
        for (snd_ctl_t *&ctl : controls_)
            if (ctl && !take_control_events(ctl)) {
                // A card gone for good (a kernel card's device removed) answers nothing more.
                ++counts_.devices;
                forget_control(ctl);
            }
        if (preference_files_changed())
            ++counts_.controls;
        const char *configured = std::getenv("PHONEAUD_ALSA_CARDS");
        if (alsa_configured_card_names(configured ? configured : "") != settings_.configured_cards)
            counts_.lost = true;
        return counts_;
    }

private:
    void watch_descriptor(int fd)
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    }

    // Reads the control's waiting events into the counts; false when the control failed.
    bool take_control_events(snd_ctl_t *ctl)
    {
        snd_ctl_event_t *event = nullptr;
        snd_ctl_event_alloca(&event);
        for (;;) {
            const int read = snd_ctl_read(ctl, event);
            if (read == 0 || read == -EAGAIN)
                return true;
            if (read < 0)
                return false;
            if (snd_ctl_event_get_type(event) != SND_CTL_EVENT_ELEM)
                continue;
            // The removal's mask has every bit set, the value's among them: it is looked at first.
            const unsigned int mask = snd_ctl_event_elem_get_mask(event);
            if (mask == SND_CTL_EVENT_MASK_REMOVE || (mask & SND_CTL_EVENT_MASK_ADD) != 0)
                ++counts_.devices;
            else
                ++counts_.controls;
        }
    }

    void forget_control(snd_ctl_t *&ctl)
    {
        const int count = snd_ctl_poll_descriptors_count(ctl);
        std::vector<pollfd> descriptors(count > 0 ? static_cast<size_t>(count) : 0);
        const int filled = descriptors.empty() ? 0 : snd_ctl_poll_descriptors(ctl, descriptors.data(), descriptors.size());
        for (int i = 0; i < filled; ++i)
            epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, descriptors[static_cast<size_t>(i)].fd, nullptr);
        snd_ctl_close(ctl);
        ctl = nullptr;
    }

    const int epoll_fd_;
    const std::unique_ptr<udev_sound_monitor> udev_;
    const alsa_settings settings_; // as the watch began
    std::mutex mutex_;
    std::vector<snd_ctl_t *> controls_; // with mutex_ held once the watch is given out
    zv_file_stamp asoundrc_;
    zv_file_stamp own_preference_;
    sound_changes counts_;
};

} // namespace

std::unique_ptr<sound_change_watch> alsa_watch_cards(snd_config_t *config, const std::vector<std::string> &ctl_names)
{
    const int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd < 0)
        return nullptr;
    auto watch = std::make_unique<card_watch>(epoll_fd, udev_sound_monitor::open());
    for (const std::string &name : ctl_names) {
        snd_ctl_t *ctl = nullptr;
        if (snd_ctl_open_lconf(&ctl, name.c_str(), SND_CTL_NONBLOCK, config) >= 0)
            watch->add_control(ctl);
    }
    return watch;
}
