// The scopes that every call of the library into its audio engine runs in.
//
// With PortAudio's ALSA host interface, alsa-lib's diagnostics are kept off the host's standard
// error for the call (alsa_quiet_scope.h), and the probe of a PortAudio start or of a stream opened
// only to name its device takes stand-ins for the layer's PCMs (engine_alsa_config.h). Windows'
// MME host interface prints nothing and opens no device to probe it: there both scopes are empty.
#pragma once

#ifdef _WIN32
// Constructed, so that a scope held for its lifetime alone counts as used.
struct engine_quiet_scope {
    engine_quiet_scope() {}
};
struct engine_probe_scope {
    engine_probe_scope() {}
};
#else
#include "sound/alsa_quiet_scope.h"
#include "sound/engine_alsa_config.h"

using engine_quiet_scope = alsa_quiet_scope;
using engine_probe_scope = engine_alsa_stand_in_scope;
#endif
