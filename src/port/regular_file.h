// Opening a file that must be a regular file of its folder: never through a symbolic link in its
// last component, never waiting for the other end of a FIFO, and never a device. A file whose
// folder another user may write could otherwise lead a write to any file its victim may change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

// Opens `name` in the folder open as `folder` (a descriptor, or AT_FDCWD) with the open(2)
// `flags` (O_CREAT takes `mode`); close-on-exec. The descriptor, or -1 with errno: ELOOP for a
// link, EINVAL for anything but a regular file, ENXIO for a FIFO opened for writing.
int zv_open_regular_at(int folder, const char *name, int flags, mode_t mode);

// The same for `path`: its last component is opened relative to a descriptor of its folder.
int zv_open_regular(const char *path, int flags, mode_t mode);

// Reads `bytes` at `offset` of `fd` (pread, so the file offset stays): the bytes read, fewer when
// the file ends first or a read fails.
size_t zv_read_at(int fd, void *into, size_t bytes, uint64_t offset);

// Writes all of `text` to `fd`, as many writes as it takes: 0, or the errno value of the failure.
int zv_write_all(int fd, const std::string &text);

// Creates a new file in `folder` named `prefix` and `random_chars` letters and digits at random,
// exclusively (a name someone planted beforehand is never opened), write-only, mode 0600. The
// descriptor with `name` set, or -1 with errno.
int zv_create_temp_at(int folder, const std::string &prefix, int random_chars, std::string &name);

// Whether `name` is one that zv_create_temp_at makes for `prefix` and `random_chars`.
bool zv_is_temp_name(const std::string &name, const std::string &prefix, int random_chars);
