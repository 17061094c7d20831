// The host interfaces of the library's own PortAudio.
//
// Why the library has a PortAudio of its own: PortAudio 19.6 is one engine per process, and its
// start reaches far. Pa_Initialize starts every host interface built in: Debian's JACK host tries
// to connect to a JACK server (with retries and sleeps, creating /dev/shm/jack_db-<uid>), and the
// ALSA host walks every sound card and opens every top-level PCM of alsa-lib's global
// configuration to probe it (with libasound2-plugins installed, the pulse and jack PCMs connect to
// their servers, start libpulse's thread and load and unload their modules at every start).
// Pa_Terminate then releases alsa-lib's global configuration. And every engine start here stops
// the engine, however many users it has, which would close a host's own PortAudio streams.
//
// So the library links Debian's static PortAudio into itself, hidden from the host, with this
// table in place of PortAudio's: the ALSA host interface alone. Its configuration lookups are
// bound to engine_alsa_config.cpp, which holds the PCMs that the sound-system layer in use names.
// A host that uses alsa-lib or PortAudio itself keeps its own configuration, engine and streams.
#include "sound/engine_portaudio.h"

#include <portaudio.h>

extern "C" {
struct PaUtilHostApiRepresentation;
using PaUtilHostApiInitializer = PaError(PaUtilHostApiRepresentation **, PaHostApiIndex);

PaUtilHostApiInitializer PaAlsa_Initialize;

// PortAudio's front end reads this null-terminated table at every Pa_Initialize.
PaUtilHostApiInitializer *paHostApiInitializers[] = {PaAlsa_Initialize, nullptr};
}

// Each Pa_WriteStream of the ALSA host ends in the device's own buffer.
void engine_output_flush(PaStream *) {}
