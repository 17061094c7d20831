#include "sound/virtual/virtual_watch.h"

#include "sound/settings.h"

#include <cstring>
#include <mutex>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr const char *description_file = "description.json";
constexpr const char *state_file = "state.json";

class dir_watch final : public sound_change_watch {
public:
    explicit dir_watch(int fd) : fd_(fd), configured_(sound_read_settings().virtual_dir) {}
    ~dir_watch() override { close(fd_); }
    dir_watch(const dir_watch &) = delete;
    dir_watch &operator=(const dir_watch &) = delete;

    int descriptor() const override { return fd_; }

    sound_changes changes() override
    {
        std::lock_guard guard(mutex_);
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = read(fd_, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0)
                    counts_.lost = true;
                else if (event->len && std::strcmp(event->name, description_file) == 0)
                    ++counts_.devices;
                else if (event->len && std::strcmp(event->name, state_file) == 0)
                    ++counts_.controls;
            }
        }
        // Another directory named now is another sound system.
        if (sound_read_settings().virtual_dir != configured_)
            counts_.lost = true;
        return counts_;
    }

private:
    const int fd_;
    const std::string configured_; // the setting that named the directory
    std::mutex mutex_;
    sound_changes counts_;
};

} // namespace

std::unique_ptr<sound_change_watch> virtual_watch_dir(const std::string &dir)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (inotify_add_watch(fd, dir.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<dir_watch>(fd);
}
