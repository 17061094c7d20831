// The log's file: opened for each text, appended to in one write and closed, so that the lines of
// processes sharing the file never mix and nothing keeps it open.
#pragma once

#include <cstdint>
#include <string>

// Appends `text` to the file at `path` unless the file already holds `limit` bytes or more (the
// text is then dropped). true when the file could be used, whether the text fit or not; false
// with `why` saying what is wrong with it.
//
// The file is named by a setting and may lie in a folder others may write: on POSIX a planted
// link must not lead the lines (and a privileged process's file creation) elsewhere, a FIFO must
// not hold the caller in open(2), and a file of another user is not the caller's log. So there it
// is opened without following a link and without waiting, as a regular file of the caller's own.
bool zv_log_file_append(const char *path, const std::string &text, int64_t limit, std::string &why);
