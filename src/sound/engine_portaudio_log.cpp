// PortAudio's own diagnostics, in the library's log.
#include "sound/engine_portaudio.h"

#include "port/log.h"

#include <portaudio.h>

#include <cstring>

extern "C" {
// PortAudio's diagnostics go to this callback when one is set, else to the standard error.
using PaUtilLogCallback = void (*)(const char *text);
void PaUtil_SetDebugPrintFunction(PaUtilLogCallback callback);
}

namespace {

void log_engine_diagnostic(const char *text)
{
    int length = static_cast<int>(std::strlen(text));
    while (length > 0 && text[length - 1] == '\n')
        --length; // the log ends its lines itself
    zv_log_line(zv_log_level::info, "portaudio", "%.*s", length, text);
}

} // namespace

void engine_portaudio_log_diagnostics()
{
    PaUtil_SetDebugPrintFunction(log_engine_diagnostic);
}
