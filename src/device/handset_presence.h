// Where the handset is now: which directions of the sound system have a device named as the
// handset, looked at without starting the audio engine (so it may be asked while a playback or
// recording holds the engine).
#pragma once

#include "sound/sound_layer.h"

#include <memory>

constexpr unsigned handset_output = 1; // a wave-out device carries the handset's name
constexpr unsigned handset_input = 2;  // a wave-in device does

struct handset_presence {
    unsigned directions = 0; // handset_output and/or handset_input
    // The sound system's watch of its changes, when it has one (sound_layer::watch_changes).
    std::unique_ptr<sound_change_watch> watch;
};

// Starts the sound system the settings name, as the next engine start would, and looks at its
// devices; with `want_watch`, also asks it for a watch. No sound system: no directions, no watch.
handset_presence handset_presence_now(bool want_watch);
