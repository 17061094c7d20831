// Tells a process that polls the card when its events wait, as the kernel's control device is
// readable while its event queue holds something. Two descriptors serve: an inotify watch on the
// state file's folder for files finished or renamed into place there (a change made by another
// process is one; the card finds out by the file's version whether it was), and on the presence
// file's folder for files made or removed there (the card plugged in or pulled out), and an eventfd that
// is readable while the card holds events not read yet (changes found before anyone polled, or
// more than one read takes).
//
// Closing an inotify descriptor waits out a grace period of the kernel's (milliseconds), which a
// process that opens and closes the card only to read or set a value should not pay: the card
// opens its watch when it is first asked for its descriptors.
#pragma once

#include <string>

struct change_watch {
    int changes = -1; // the inotify descriptor
    int pending = -1; // the eventfd
    bool pending_signalled = false;
};

// 0, or a negative errno code. `present_path` may be empty: the card is never unplugged.
int change_watch_open(change_watch &watch, const std::string &state_path, const std::string &present_path);
void change_watch_close(change_watch &watch);
inline bool change_watch_is_open(const change_watch &watch)
{
    return watch.changes >= 0;
}

// Reads every waiting notification, so that the descriptor waits for the next change.
void change_watch_drain(change_watch &watch);

// Makes the pending descriptor readable, or not.
void change_watch_set_pending(change_watch &watch, bool pending);
