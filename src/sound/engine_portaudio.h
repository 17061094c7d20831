// The library's own copy of PortAudio (see engine_portaudio.cpp).
#pragma once

#include <portaudio.h>

// Sends the engine's own diagnostics ("Expression ... failed in ...", printed when a device
// fails) to the library's log at the info level instead of the host's standard error. Only the
// library's copy of PortAudio is affected; a host's own PortAudio prints as it always did.
void engine_portaudio_log_diagnostics();

// Hands an output stream's last sound to its device at the end of a playback, before the player
// waits for the device to play what it holds (sound_player_thread.cpp) and closes the stream.
// PortAudio's ALSA host writes each block straight into the device's buffer and holds nothing
// back: there this does nothing. Its MME host fills a WinMM buffer before it queues it, so the
// end of a file sits in a buffer that is never queued, and a close drops it: there this stops the
// stream, which queues that buffer and returns once the device has played every buffer (bounded
// by PortAudio: one buffer's length for each buffer at most). Called on the player's thread.
void engine_output_flush(PaStream *stream);
