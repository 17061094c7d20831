// The virtual system's change events: an inotify watch on its directory, where every change is a
// file finished or renamed into place (the description, which names the devices; the state file,
// which holds the control values and preferred devices).
#pragma once

#include "sound/sound_layer.h"

#include <memory>
#include <string>

// Null when the directory cannot be watched.
std::unique_ptr<sound_change_watch> virtual_watch_dir(const std::string &dir);
