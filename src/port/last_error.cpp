#include "port/last_error.h"

#include "port/text.h"

#include <cstdio>

namespace {

thread_local char last_reason[last_error_bytes];

} // namespace

void zv_last_error_clear()
{
    last_reason[0] = '\0';
}

void zv_last_error_keep(const char *format, va_list args)
{
    if (!format || std::vsnprintf(last_reason, sizeof last_reason, format, args) < 0)
        last_reason[0] = '\0';
    // Names in the reason may hold any bytes, and the cut may split a character.
    utf8_copy(last_reason, sizeof last_reason, last_reason);
}

const char *zv_last_error()
{
    return last_reason;
}
