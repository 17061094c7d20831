#include "port/log.h"

#include "port/last_error.h"
#include "port/log_file.h"
#include "port/text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

int log_to_file = 1;
const char *log_file_name = nullptr;

namespace {

// Both operations share the one buffer, so each holds the lock from its first step to its last.
std::mutex log_lock;
char log_buffer[log_buffer_bytes];

// Where PHONEAUD_LOG sends the lines.
enum class destination { static_settings, standard_error, file };

destination environment_destination(const char *&path)
{
    path = std::getenv("PHONEAUD_LOG");
    if (!path || !*path || std::string_view(path) == "off")
        return destination::static_settings;
    if (std::string_view(path) == "stderr")
        return destination::standard_error;
    return destination::file;
}

zv_log_level environment_level()
{
    const char *text = std::getenv("PHONEAUD_LOG_LEVEL");
    const std::string_view level = text ? text : "";
    if (level == "error")
        return zv_log_level::error;
    if (level == "info")
        return zv_log_level::info;
    return zv_log_level::warning;
}

const char *last_path_component(const char *path)
{
    const char *separator = nullptr;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            separator = p;
    // "src/port/log.cpp" gives "log.cpp"; a path whose last separator ends it, such as "logs/",
    // comes back whole rather than as an empty name.
    if (!separator || separator[1] == '\0')
        return path;
    return separator + 1;
}

// The path and reason last said on standard error, so that a refused file costs one line. Never
// destroyed: the library's threads are not joined and may log while the process exits.
std::string &said_refusal = *new std::string;

// Appends `text` to the file at `path` in one write, so that the lines of processes sharing the
// file never mix and none is lost; nothing keeps the file open. A file that cannot be used drops
// the text, or with `fall_back` sends it to standard error after one line that says why.
void emit_to_file(const char *path, const std::string &text, bool fall_back)
{
    std::string why;
    if (zv_log_file_append(path, text, log_file_limit_bytes, why)) {
        said_refusal.clear();
        return;
    }
    if (!fall_back)
        return;
    const std::string refusal = std::string(path) + ": " + why;
    if (refusal != said_refusal) {
        said_refusal = refusal;
        std::fprintf(stderr, "phoneaud: the log file %s cannot be used (%s); the log goes to standard error\n",
                     path, why.c_str());
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// `whole` (a line with its line feed, or a prefix alone) in one write where PHONEAUD_LOG or the
// static settings say.
void emit(const std::string &whole)
{
    const char *path = nullptr;
    switch (environment_destination(path)) {
    case destination::standard_error:
        std::fwrite(whole.data(), 1, whole.size(), stderr);
        return;
    case destination::file:
        emit_to_file(path, whole, true);
        return;
    case destination::static_settings:
        break;
    }
    if (log_to_file) {
        if (log_file_name)
            emit_to_file(log_file_name, whole, false);
    } else {
        std::fwrite(whole.data(), 1, whole.size(), stdout);
    }
}

void format_location(const char *file, int line, const char *tag)
{
    memset(log_buffer, 0, sizeof log_buffer);
    // The widths pad but do not cut: "zv_sys_event", 82 and "zv_event_create" give "[
    // zv_sys_event#  82][   zv_event_create]".
    snprintf(log_buffer, sizeof log_buffer, "[%15s#%4d][%18s]", last_path_component(file ? file : ""), line,
             tag ? tag : "");
}

// Formats the message into the buffer, emits it after `prefix` with its line feed and clears the
// buffer.
void emit_message(const char *format, va_list args, const std::string &prefix = {})
{
    if (!format)
        format = "(zv_log_warning) the text is NULL";
    if (strlen(format) < sizeof log_buffer)
        vsnprintf(log_buffer, sizeof log_buffer, format, args);
    else // the log's fixed text, which names the buffer's size of an earlier version
        snprintf(log_buffer, sizeof log_buffer, "%s", "warning!!! print buffer size is only 8 KB");
    // Names in the message may hold any bytes, a line feed that would forge a line among them,
    // and the buffer's end may split a character: the log stays UTF-8, one line a message.
    emit(prefix + utf8_one_line(log_buffer) + "\n");
    memset(log_buffer, 0, sizeof log_buffer);
}

} // namespace

bool zv_log_enabled(zv_log_level level)
{
    return level <= environment_level();
}

void zv_log_location(const char *file, int line, const char *tag)
{
    if (!zv_log_enabled(zv_log_level::warning))
        return;
    std::lock_guard guard(log_lock);
    format_location(file, line, tag);
    emit(log_buffer);
}

void zv_log_warning(const char *format, ...)
{
    if (!zv_log_enabled(zv_log_level::warning))
        return;
    std::lock_guard guard(log_lock);
    va_list args;
    va_start(args, format);
    emit_message(format, args);
    va_end(args);
}

void zv_log_line(zv_log_place place, const char *tag, const char *format, ...)
{
    if (place.level == zv_log_level::error) {
        va_list args;
        va_start(args, format);
        zv_last_error_keep(format, args);
        va_end(args);
    }
    if (!zv_log_enabled(place.level))
        return;
    std::lock_guard guard(log_lock);
    // The prefix and the message leave in one write.
    format_location(place.where.file_name(), static_cast<int>(place.where.line()), tag);
    const std::string prefix = log_buffer;
    va_list args;
    va_start(args, format);
    emit_message(format, args, prefix);
    va_end(args);
}
