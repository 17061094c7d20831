#include "change_watch.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

int change_watch_open(change_watch &watch, const std::string &state_path)
{
    const size_t slash = state_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : state_path.substr(0, slash);
    watch.file_name = slash == std::string::npos ? state_path : state_path.substr(slash + 1);
    watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.fd < 0)
        return -errno;
    if (inotify_add_watch(watch.fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        const int error = -errno;
        change_watch_close(watch);
        return error;
    }
    return 0;
}

void change_watch_close(change_watch &watch)
{
    if (watch.fd >= 0)
        close(watch.fd);
    watch.fd = -1;
}

bool change_watch_drain(change_watch &watch)
{
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = read(watch.fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return changed;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && watch.file_name == event->name)
                changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}
