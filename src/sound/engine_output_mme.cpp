// The end of an output stream on PortAudio's MME host (see engine_portaudio.h).
#include "sound/engine_portaudio.h"

#include <portaudio.h>

void engine_output_flush(PaStream *stream)
{
    // A stop of a blocking MME stream queues the partly filled buffer (the rest of it silence)
    // and waits until WinMM has handed every buffer back as played.
    Pa_StopStream(stream);
}
