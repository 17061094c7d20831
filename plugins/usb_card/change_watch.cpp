/*
 * Gives a polling process two descriptors: inotify reports folder changes, and an eventfd mirrors
 * whether the card's queue holds events. Opening either yields both or leaves the watch closed.
 * Notifications are only drained here, not interpreted; the caller looks at the files itself.
 */
#include "change_watch.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int change_watch_open(change_watch &watch, const std::string &state_path, const std::string &present_path)
{
    // The folder is watched because a rename puts a new file at the path, which a watch on the old
    // file would not follow.
    const std::string folder = folder_of(state_path);
    watch.changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.changes < 0)
        return -errno;
    watch.pending = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    watch.pending_signalled = false;
    // The presence's events are added to the state folder's when it is the same folder.
    if (watch.pending < 0 || inotify_add_watch(watch.changes, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0 ||
        (!present_path.empty() &&
         inotify_add_watch(watch.changes, folder_of(present_path).c_str(),
                           IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MASK_ADD) < 0)) {
        // Saved first, as closing may change errno.
        const int error = -errno;
        change_watch_close(watch);
        return error;
    }
    return 0;
}

void change_watch_close(change_watch &watch)
{
    for (int *fd : {&watch.changes, &watch.pending}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    watch.pending_signalled = false;
}

void change_watch_drain(change_watch &watch)
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = read(watch.changes, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        // With nothing left, the non-blocking read fails with EAGAIN and ends the loop.
        if (length <= 0)
            return;
    }
}

void change_watch_set_pending(change_watch &watch, bool pending)
{
    // Writing only on a change of state keeps the counter at 0 or 1, so one read clears it.
    if (watch.pending < 0 || pending == watch.pending_signalled)
        return;
    uint64_t count = 1;
    const ssize_t done = pending ? write(watch.pending, &count, sizeof count) : read(watch.pending, &count, sizeof count);
    // The flag follows completed transfers only, so a failed one is tried again at the next call.
    if (done == sizeof count)
        watch.pending_signalled = pending;
}
