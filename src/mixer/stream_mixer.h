// The mixer of an open stream: the mixer object, filled with the layer mixer's operations when the
// stream was opened on a sound-system layer.
#pragma once

#include "mixer/phone_mixer.h"

#include <portaudio.h>

// A mixer for the open (not necessarily started) `stream`, or null. A stream that is on no layer
// gets a mixer that keeps the defaults. The mixer keeps the stream's layer and does not use the
// stream once made, so the stream may be closed and the engine stopped while it lives.
phone_mixer *phone_mixer_create(PaStream *stream);
