#include "wav/wav_format.h"
#include "sound/sound_layer.h"
