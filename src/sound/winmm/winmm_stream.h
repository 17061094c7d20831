// The wave device a stream of PortAudio's MME host interface runs on, read from the stream's own
// wave handle as the system sees it.
#pragma once

#include "sound/sound_layer.h"

#include <portaudio.h>

#include <cstdint>

// The WinMM id of the wave device behind `stream` in `direction` (its first handle); false when
// the stream is not on the MME host interface, has no handle in that direction, or the system
// does not name its device.
bool winmm_stream_wave_id(PaStream *stream, sound_direction direction, uint32_t &id);
