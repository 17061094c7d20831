// The virtual directory and the files in it. Whoever may write the directory decides what the
// library reads (the description names devices, faults and capture sources) and, through planted
// links, where it writes. So the directory is used only while it is a real directory of the
// user's own that no one else may write, and every file in it is opened relative to it without
// following a link.
#pragma once

#include "port/owned_fd.h"

#include <cstddef>
#include <string>

#include <sys/types.h>

// Opens the directory `dir`; with `create`, a missing directory and its missing parents are made
// first, with mode 0700 whatever the umask. Refused (no descriptor, `why` says what is wrong): a
// directory that cannot be made or opened, a symbolic link, anything not a directory, a directory
// of another user, and one that its group or others may write.
zv_fd virtual_dir_open(const std::string &dir, bool create, std::string &why);

// This process's own directory for when the default one is refused: `refused` with a random part
// added, made with mode 0700 at the first need and kept for the process's life (made anew only if
// it is removed). Empty, with `why`, when it cannot be made.
std::string virtual_dir_own_fallback(const std::string &refused, std::string &why);

// Opens the regular file `name` in the directory `folder` with `flags` (O_CREAT takes `mode`),
// never through a symbolic link and never waiting on a FIFO or device: the descriptor, or -1
// with errno set (ELOOP for a link, EINVAL for anything but a regular file).
int virtual_dir_open_file(const zv_fd &folder, const char *name, int flags, mode_t mode = 0600);

// Reads the regular file `name` in `folder`, opened as virtual_dir_open_file opens it, whole into
// `text` when it holds at most `limit_bytes`: 0, or the errno of the failure (EFBIG for a larger
// file). `text` is left alone on failure.
int virtual_dir_read_file(const zv_fd &folder, const char *name, size_t limit_bytes, std::string &text);
