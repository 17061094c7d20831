#include "port/log.h"

#include "port/file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

int log_to_file = 1;
const char *log_file_name = nullptr;

namespace {

// Both operations share the one buffer, so each holds the lock from its first step to its last.
std::mutex log_lock;
char log_buffer[log_buffer_bytes];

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
void emit_to_file(const char *text, bool line_feed)
{
    const unsigned flags = zv_file_exists(log_file_name) == 0 ? ZV_FILE_OPEN_EXISTING | ZV_FILE_WRITE_ONLY
                                                              : ZV_FILE_CREATE_TRUNCATE | ZV_FILE_WRITE_ONLY;
    const zv_file file = zv_file_open(log_file_name, flags);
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
    if (log_to_file)
        emit_to_file(text, line_feed);
    else
        std::printf(line_feed ? "%s\n" : "%s", text);
}

} // namespace

void zv_log_location(const char *file, int line, const char *tag)
{
    std::lock_guard guard(log_lock);
    memset(log_buffer, 0, sizeof log_buffer);
    snprintf(log_buffer, sizeof log_buffer, "[%15s#%4d][%18s]", last_path_component(file ? file : ""), line,
             tag ? tag : "");
    emit(log_buffer, false);
}

void zv_log_warning(const char *format, ...)
{
    std::lock_guard guard(log_lock);
    if (!format)
        format = "(zv_log_warning) the text is NULL";
    if (strlen(format) < sizeof log_buffer) {
        va_list args;
        va_start(args, format);
        vsnprintf(log_buffer, sizeof log_buffer, format, args);
        va_end(args);
    } else {
        snprintf(log_buffer, sizeof log_buffer, "%s", "warning!!! print buffer size is only 8 KB");
    }
    emit(log_buffer, true);
    memset(log_buffer, 0, sizeof log_buffer);
}
