// The alsa-lib configuration that the library's audio engine sees, and only it.
//
// The library runs its own copy of PortAudio (see engine_portaudio.cpp). Its ALSA host interface
// lists and opens the PCMs of this configuration instead of alsa-lib's global one, so an engine
// start probes exactly the PCMs that the sound-system layer in use names, and the host process's
// own alsa-lib configuration, and its own PortAudio, are never touched.
#pragma once

#include <alsa/asoundlib.h>

#include <string>

// Replaces the engine's PCMs with `definitions`, alsa-lib configuration text: "pcm.<id> { ... }"
// entries, which the engine lists under their ids, and whatever they need ("pcm_type.<type> { lib
// ... }" for a plugin of the layer's own; alsa-lib finds its installed plugins by type). Empty
// text leaves the engine without devices. Takes effect at the next engine start. Returns 0, or a
// negative alsa-lib error code and the engine has no PCMs.
//
// `stand_ins`, when given, are what the engine's start probes in the PCMs' place (see
// engine_alsa_probe): "pcm.<id> { ... }" entries under the same ids, each in the directions of
// its PCM, that open at once. A stand-in text that cannot be parsed is not used.
int engine_alsa_config_set(const std::string &definitions, const std::string &stand_ins = {});

// While one lives, the engine lists and opens the stand-ins its layer gave (its PCMs themselves
// when it gave none). PortAudio's start opens every PCM it lists, in both directions, to learn its
// channels and latencies, and a PCM that converts formats (alsa-lib's plug) costs a third of a
// millisecond there; a layer that has just opened its devices itself to list them lets the start
// probe PCMs that open at once. The streams opened after the start open the PCMs themselves, by
// the same names. Made by the engine's start around PortAudio's; one at a time.
class engine_alsa_probe {
public:
    engine_alsa_probe();
    ~engine_alsa_probe();
    engine_alsa_probe(const engine_alsa_probe &) = delete;
    engine_alsa_probe &operator=(const engine_alsa_probe &) = delete;
};

// Opens one of the engine's PCMs, as snd_pcm_open opens one of the global configuration.
// -ENOENT when the engine has no PCM of that name.
int engine_alsa_pcm_open(snd_pcm_t **pcm, const char *name, snd_pcm_stream_t stream, int mode);
