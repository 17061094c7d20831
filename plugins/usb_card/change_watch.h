// Tells when another process has replaced the card's state file: an inotify watch on the file's
// folder for files finished or renamed into place under the state file's name. The descriptor is
// readable while such a change is unread, so alsa-lib can poll it for the card's events.
#pragma once

#include <string>

struct change_watch {
    int fd = -1;
    std::string file_name; // the state file's name within its folder
};

// 0, or a negative errno code.
int change_watch_open(change_watch &watch, const std::string &state_path);
void change_watch_close(change_watch &watch);

// Reads every waiting notification; true when one of them was about the state file.
bool change_watch_drain(change_watch &watch);
