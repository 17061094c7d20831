// Files for the log. A handle is the descriptor plus one, so that 0 stays the absent handle and
// all bits set stay the invalid one, whatever descriptor the system hands out.
#pragma once

#include <cstdint>

using zv_file = intptr_t;
constexpr zv_file ZV_INVALID_FILE = -1;

// Flag bits of zv_file_open.
enum : unsigned {
    ZV_FILE_READ_ONLY = 0x01,
    ZV_FILE_WRITE_ONLY = 0x02,
    ZV_FILE_READ_WRITE = 0x04,
    ZV_FILE_APPEND = 0x08,
    ZV_FILE_CREATE_TRUNCATE = 0x10,
    ZV_FILE_OPEN_ALWAYS = 0x20,
    ZV_FILE_OPEN_EXISTING = 0x40,
};

// Opens `name` with the access and creation mode that `flags` select; ZV_INVALID_FILE on failure.
zv_file zv_file_open(const char *name, unsigned flags);
int zv_file_close(zv_file handle);
// Bytes written; 0 for an absent or invalid handle.
int zv_file_write(zv_file handle, const void *data, int size);
// whence 0 start, 1 current, 2 end. 0 on success, -1 otherwise.
int zv_file_seek(zv_file handle, int64_t offset, int whence);
// The current position, or -1.
int64_t zv_file_tell(zv_file handle);
// 0 when a file of that name exists, -1 otherwise.
int zv_file_exists(const char *name);
