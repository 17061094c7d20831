// The engine-order device list, built from a sound-system layer.
#pragma once

#include "device/phone_selection.h"

// The list as the layer describes it now: entries, and as defaults the entries of the system's
// preferred devices (the sound mapper's entry when no device matches). Reads each direction's
// preferred device once.
device_list device_list_from_layer(sound_layer &layer);
// Finds the engine device behind each entry by its engine name; the engine must be started.
void device_list_attach_engine(device_list &list);
