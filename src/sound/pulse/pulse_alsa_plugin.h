// Whether alsa-lib's pulse plugin, through which the engine's streams reach a sound server, can be
// loaded. It comes in another package than alsa-lib (libasound2-plugins on Debian): without it the
// server's devices are listed by the layer but none opens, so the layer names the cause.
#pragma once

// True when alsa-lib loads its pulse PCM plugin from where it looks for plugins. Once loaded, the
// plugin stays loaded for the process (the engine's streams load it anyway), so later calls cost
// nothing; a missing plugin is looked for again at each call, so a plugin installed meanwhile is
// found.
bool pulse_alsa_plugin_loads();

// The log line that names the missing plugin and the package that holds it.
extern const char *const pulse_alsa_plugin_missing;
