// How the virtual wave devices reach alsa-lib, and through it PortAudio: PCM definitions added to
// alsa-lib's configuration inside this process, served by the project's own PCM plugin.
#pragma once

#include <string>

// Adds `definitions`, alsa-lib configuration text, to alsa-lib's global configuration (loaded
// from its files first when it is not). Call it before every Pa_Initialize: PortAudio's
// Pa_Terminate drops the global configuration. A definition of an id that exists already replaces
// it when the id is written with "!" ("pcm.!name"). Returns 0, or a negative alsa-lib error code.
int alsa_config_add(const std::string &definitions);

// Keeps alsa-lib's and libjack's diagnostics off the host's standard error, for the process. libjack
// is reached only if it is loaded already (Debian's PortAudio brings it), so call this again before
// each engine start.
void alsa_silence_diagnostics();

// The path of the virtual device's PCM plugin, the first that exists of: beside the module that
// holds this code (the library, or a program linked with it), in the "phoneaud" folder beside it,
// where it is installed, and in the build tree. Empty when none is found.
std::string alsa_virtual_plugin_path();

// `text` as a quoted alsa-lib configuration string, with C-like escapes.
std::string alsa_config_quoted(const std::string &text);
