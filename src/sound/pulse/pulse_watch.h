// What the pulse layer tells of the server's changes and of the library's own streams, from the
// server's subscription events on the process's link (pulse_link.h).
#pragma once

#include "sound/pulse/pulse_devices.h"
#include "sound/pulse/pulse_link.h"
#include "sound/sound_layer.h"

#include <memory>

// Counts the server's announcements: a sink or source that came or went is a device change; one
// that changed (its volume, its mute), or a new default device, is a control change. A failed
// connection is the watch lost.
std::unique_ptr<sound_change_watch> pulse_watch_changes(const std::shared_ptr<pulse_link> &link);

// Watches the library's stream just opened on `device` (a sink for output, a source for input):
// it has left the device once the server moves a stream of this process that appeared since then
// onto another device, or removes the device. A stream moved away is muted at once on the
// server, so that nothing of it is heard from, or recorded through, another device before its
// engine ends it.
std::shared_ptr<sound_stream_watch> pulse_watch_stream(const std::shared_ptr<pulse_link> &link,
                                                       sound_direction direction, const pulse_device &device);
