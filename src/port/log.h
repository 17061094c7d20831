// The diagnostic log. At load its two static settings are "log to a file" and no file name, so
// every line is formatted and then dropped: the library logs nothing. The environment turns it on
// without a rebuild:
//   PHONEAUD_LOG        "off" (or unset): the static settings; "stderr": the standard error
//                       stream; anything else: the path of a file that lines are appended to.
//   PHONEAUD_LOG_LEVEL  "error", "warning" (the default) or "info": the least severe lines
//                       written.
#pragma once

#include <cstdint>

// 1: lines go to the log file; 0: lines go to the standard output.
extern int log_to_file;
// The log file's name; null means none.
extern const char *log_file_name;

constexpr int log_buffer_bytes = 102400;
constexpr int64_t log_file_limit_bytes = 12204800;

enum class zv_log_level { error, warning, info };

// The log formats with the C99 printf of the C library (on Windows MinGW's own, not msvcrt's).
#ifdef _WIN32
#define ZV_LOG_FORMAT(format_index, first_argument) __attribute__((format(gnu_printf, format_index, first_argument)))
#else
#define ZV_LOG_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#endif

// Writes a line's prefix "[%15s#%4d][%18s]": the last component of `file`, `line` and `tag`.
void zv_log_location(const char *file, int line, const char *tag);
// Writes the formatted message and a line feed.
void zv_log_warning(const char *format, ...) ZV_LOG_FORMAT(1, 2);

// Whether a line of `level` would be written now.
bool zv_log_enabled(zv_log_level level);

// The place in the code where a call is written, taken as a default argument, as
// std::source_location::current() is: from the compiler builtins that it is made of, which the
// fuzzers' clang 14 has while its std::source_location with libstdc++ 12 is missing.
struct zv_source_place {
    static constexpr zv_source_place current(const char *file = __builtin_FILE(), unsigned line = __builtin_LINE())
    {
        return zv_source_place{file, line};
    }
    constexpr const char *file_name() const { return file; }
    constexpr unsigned line() const { return line_number; }

    const char *file;
    unsigned line_number;
};
// A line's level and the place in the code that writes it. It is made from the level where the
// call is written, so `zv_log_line(zv_log_level::error, ...)` names its own file and line.
struct zv_log_place {
    zv_log_place(zv_log_level level, zv_source_place where = zv_source_place::current())
        : level(level), where(where)
    {
    }
    zv_log_level level;
    zv_source_place where;
};

// A whole line (prefix and message) under one hold of the log's lock, so that lines of two
// threads never interleave; nothing when the level is not enabled.
void zv_log_line(zv_log_place place, const char *tag, const char *format, ...) ZV_LOG_FORMAT(3, 4);
