// The ALSA layer's change events, gathered behind one descriptor (an epoll set): udev's sound
// cards added and removed (udev_sound_monitor.h), and the control events of every card the layer
// can open, subscribed as alsamixer subscribes them: a value changed (a volume or a switch), an
// element added or removed (a card announces the removal of all of them as it goes, and the
// project's emulated cards announce the same when pulled out, and their return). A change of
// ~/.asoundrc (the preferred devices) counts as a change of the controls; another list of
// configured cards named in the environment loses the watch.
#pragma once

#include "sound/alsa/alsa_cards.h"
#include "sound/sound_layer.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <string>
#include <vector>

// Opens the controls named in `ctl_names` through `config` (held under its lock by the caller);
// a control that does not open is left out. Null when the descriptor cannot be made.
std::unique_ptr<sound_change_watch> alsa_watch_cards(snd_config_t *config, const std::vector<std::string> &ctl_names);
