// The start-time half of the sound-layer contract (sound_layer.h): what a layer answers the same
// way for its whole life is checked once, when it starts, so that no later call of the front end
// follows a broken answer.
#pragma once

#include "sound/sound_layer.h"

#include <string>

// Whether `layer` keeps the contract's fixed answers; `why` says what it broke otherwise.
bool sound_layer_check(sound_layer &layer, std::string &why);
