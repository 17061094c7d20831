// The checks on a file name that both sides of a media file make before FFmpeg sees it.
#pragma once

#include <string>

// The URL under which FFmpeg opens the file `path`, always through its file protocol, so that a
// name is never taken for another protocol ("pipe:1" is a file of that name, not the standard
// output).
std::string media_path_url(const char *path);

// Whether the file `path` may be opened without waiting on anybody. Reading takes only a regular
// file: a FIFO would hold the open until its other end appears, a terminal the first read until
// somebody types. Writing takes anything but a FIFO, whose open would wait for a reader; a name
// that does not exist yet is created.
// Each gives null when it may, otherwise why not (the system's error text: "No such file or
// directory", "Is a directory", "Permission denied" for a file its user may not read; or what the
// file is), valid until the thread's next call.
const char *media_path_unreadable_at_once(const char *path);
const char *media_path_unwritable_at_once(const char *path);
