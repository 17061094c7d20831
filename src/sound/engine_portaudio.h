// The library's own copy of PortAudio (see engine_portaudio.cpp).
#pragma once

// Sends the engine's own diagnostics ("Expression ... failed in ...", printed when a device
// fails) to the library's log at the info level instead of the host's standard error. Only the
// library's copy of PortAudio is affected; a host's own PortAudio prints as it always did.
void engine_portaudio_log_diagnostics();
