// Questions about files and folders, and the moves of whole files, by name. Names are the
// library's 8-bit names: UTF-8 (on Windows converted to UTF-16 for the system's wide functions,
// so every name the host can give works).
#pragma once

#include <cstdint>
#include <string>

// The characters that end a folder's part of a name.
#ifdef _WIN32
constexpr const char *zv_path_separators = "/\\";
#else
constexpr const char *zv_path_separators = "/";
#endif

struct zv_path_status {
    bool regular = false; // a regular file (not a folder, device, FIFO or socket)
    bool fifo = false;
    bool folder = false;
    uint64_t volume = 0; // with `index`, what tells one file from another under any name
    uint64_t index = 0;
    unsigned permissions = 0; // the rights a copy should get; 0 where the system has none
    // The file's owning user and group; 0 on Windows, whose files carry their owner in their
    // security descriptor, which a new file takes from its folder.
    uint32_t owner = 0;
    uint32_t group = 0;
};

// What is at `name`, links followed: 0, or -1 with errno (ENOENT when nothing is there).
int zv_path_stat(const char *name, zv_path_status &status);
bool zv_path_same_file(const zv_path_status &a, const zv_path_status &b);

// The file `name` stands for, links followed; `name` itself when it does not resolve (nothing is
// there yet).
std::string zv_path_resolved(const char *name);

// Creates the empty file `name`, which must not exist (nor be a link), with `permissions` (-1: the
// rights a new file gets; ignored where the system has none). 0, or -1 with errno (EEXIST when
// something is there).
int zv_path_create_new(const char *name, int permissions);
// Puts the file `from` in the place of `to`, replacing it. 0, or -1.
int zv_path_replace(const char *from, const char *to);
// Removes the file `name`. 0, or -1.
int zv_path_remove(const char *name);

// The folder `leaf` of the user's own runtime folder, for files that live as long as the
// session: $XDG_RUNTIME_DIR/leaf, else /tmp/leaf-<uid>; on Windows the user's temporary folder.
std::string zv_runtime_dir(const char *leaf);
