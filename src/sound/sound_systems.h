// The sound systems this build has, and the choice of one at each engine start.
//
// PHONEAUD_SOUND_SYSTEM names the sound system: "auto" (the default, also when unset or empty)
// takes the first of the built-in systems, in the order of the table in sound_systems.cpp, that
// can start now; any other value names one system, which either starts or leaves the library
// without a sound system until the next start.
#pragma once

#include "sound/sound_layer.h"

#include <memory>
#include <string>

// One sound system built in. `start` gives a layer on the system as it is now, with `about`
// saying in a few words what it found ("the sound server unix:/... answered"), or null with
// `about` saying why it cannot start ("no sound server answered: ..."). A layer keeps serving the
// system it started on, and every object made on it keeps it alive.
struct sound_system_kind {
    const char *name;
    std::shared_ptr<sound_layer> (*start)(std::string &about);
};

struct sound_system_choice {
    std::shared_ptr<sound_layer> layer; // null when none started
    std::string name;                   // the system chosen or asked for
    std::string reason;                 // how it was chosen, or why it did not start
};

constexpr const char *sound_auto_sound_system = "auto";

// Starts the sound system that PHONEAUD_SOUND_SYSTEM asks for. A failure (an unknown name, a
// system that cannot start) is logged, once until its reason changes.
sound_system_choice sound_system_start();
