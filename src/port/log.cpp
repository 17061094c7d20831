#include "port/log.h"

#include "port/file.h"
#include "port/last_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
    if (!separator || separator[1] == '\0')
        return path;
    return separator + 1;
}

// The file is opened, appended to and closed for every emitted text; nothing keeps it open.
void emit_to_file(const char *path, const char *text, bool line_feed)
{
    const unsigned flags = zv_file_exists(path) == 0 ? ZV_FILE_OPEN_EXISTING | ZV_FILE_WRITE_ONLY
                                                     : ZV_FILE_CREATE_TRUNCATE | ZV_FILE_WRITE_ONLY;
    const zv_file file = zv_file_open(path, flags);
    if (file == ZV_INVALID_FILE)
        return;
    zv_file_seek(file, 0, 2);
    if (zv_file_tell(file) < log_file_limit_bytes) {
        zv_file_write(file, text, static_cast<int>(strlen(text)));
        if (line_feed)
            zv_file_write(file, "\n", 1);
    }
    zv_file_close(file);
}

void emit(const char *text, bool line_feed)
{
    const char *path = nullptr;
    switch (environment_destination(path)) {
    case destination::standard_error:
        std::fprintf(stderr, line_feed ? "%s\n" : "%s", text);
        return;
    case destination::file:
        emit_to_file(path, text, line_feed);
        return;
    case destination::static_settings:
        break;
    }
    if (log_to_file)
        emit_to_file(log_file_name, text, line_feed);
    else
        std::printf(line_feed ? "%s\n" : "%s", text);
}

void format_location(const char *file, int line, const char *tag)
{
    memset(log_buffer, 0, sizeof log_buffer);
    snprintf(log_buffer, sizeof log_buffer, "[%15s#%4d][%18s]", last_path_component(file ? file : ""), line,
             tag ? tag : "");
}

// Formats the message into the buffer, emits it with its line feed and clears the buffer.
void emit_message(const char *format, va_list args)
{
    if (!format)
        format = "(zv_log_warning) the text is NULL";
    if (strlen(format) < sizeof log_buffer)
        vsnprintf(log_buffer, sizeof log_buffer, format, args);
    else // the log's fixed text, which names the buffer's size of an earlier version
        snprintf(log_buffer, sizeof log_buffer, "%s", "warning!!! print buffer size is only 8 KB");
    emit(log_buffer, true);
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
    emit(log_buffer, false);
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
    format_location(place.where.file_name(), static_cast<int>(place.where.line()), tag);
    emit(log_buffer, false);
    va_list args;
    va_start(args, format);
    emit_message(format, args);
    va_end(args);
}
