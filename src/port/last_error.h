// The reason for the last failure on the calling thread: the message of the last error line the
// library logged on it since its current export call began, whatever the log's settings, so that
// a host can show why a call failed without reading a log.
#pragma once

#include <cstdarg>

constexpr int last_error_bytes = 512;

// Forgets the thread's last reason; every export call begins with it.
void zv_last_error_clear();
// Keeps a message as the thread's last reason, cut to last_error_bytes - 1 bytes.
void zv_last_error_keep(const char *format, va_list args);
// The thread's last reason, "" when none; valid on this thread until its next export call.
const char *zv_last_error();
