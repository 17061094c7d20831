// The diagnostic log. Its two settings are static; as at load (file logging on, no file name)
// every line is formatted and dropped, so the library logs nothing.
#pragma once

#include <cstdint>

// 1: lines go to the log file; 0: lines go to the standard output.
extern int log_to_file;
// The log file's name; null means none.
extern const char *log_file_name;

constexpr int log_buffer_bytes = 102400;
constexpr int64_t log_file_limit_bytes = 12204800;

// Writes a line's prefix "[%15s#%4d][%18s]": the last component of `file`, `line` and `tag`.
void zv_log_location(const char *file, int line, const char *tag);
// Writes the formatted message and a line feed.
void zv_log_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
