// The alsa-lib configuration that the library's audio engine sees, and only it.
//
// The library runs its own copy of PortAudio (see engine_portaudio.cpp). Its ALSA host interface
// lists and opens the PCMs of this configuration instead of alsa-lib's global one, so an engine
// start probes exactly the PCMs that the sound-system layer in use names, and the host process's
// own alsa-lib configuration, and its own PortAudio, are never touched.
#pragma once

#include <alsa/asoundlib.h>

#include <compare>
#include <string>
#include <vector>

// Whether the engine may open a stand-in for a layer's PCM while it only looks at the device (see
// engine_alsa_stand_in_scope): a layer whose every open costs a round of its own (a connection to
// a sound server, a plug's search of formats) allows it; one that must see a device busy or gone
// at every start does not.
enum class engine_pcm_stand_ins { never, allowed };

// One of the engine's PCMs in one direction.
struct engine_pcm_side {
    std::string name;
    snd_pcm_stream_t stream;
    auto operator<=>(const engine_pcm_side &) const = default;
};

// Replaces the engine's PCMs with `definitions`, alsa-lib configuration text: "pcm.<id> { ... }"
// entries, which the engine lists under their ids, and whatever they need ("pcm_type.<type> { lib
// ... }" for a plugin of the layer's own; alsa-lib finds its installed plugins by type). Empty
// text leaves the engine without devices. Takes effect at the next engine start. Returns 0, or a
// negative alsa-lib error code and the engine has no PCMs.
//
// With stand-ins allowed, `known_to_open` names the sides the layer knows to open as if each had
// opened for real already (a layer that has just opened the devices behind them to list them).
int engine_alsa_config_set(const std::string &definitions,
                           engine_pcm_stand_ins stand_ins = engine_pcm_stand_ins::never,
                           const std::vector<engine_pcm_side> &known_to_open = {});

// While one lives on a thread, the engine's opens on that thread take a stand-in, a PCM that
// accepts every format and reaches nothing outside the process, for each PCM that the layer
// allowed it for and that has opened for real before in the same direction with the same
// definitions (or that the layer named as known to open). What it is for: PortAudio's start opens every PCM it lists, in both directions, to
// probe it, and a stream that is opened only to name its device is never started; neither moves
// sound. A PCM that has not opened for real yet (a new device, a plugin that does not load) is
// opened for real, so the engine still leaves out what would not open.
class engine_alsa_stand_in_scope {
public:
    engine_alsa_stand_in_scope();
    ~engine_alsa_stand_in_scope();
    engine_alsa_stand_in_scope(const engine_alsa_stand_in_scope &) = delete;
    engine_alsa_stand_in_scope &operator=(const engine_alsa_stand_in_scope &) = delete;
};

// Opens one of the engine's PCMs, as snd_pcm_open opens one of the global configuration.
// -ENOENT when the engine has no PCM of that name.
int engine_alsa_pcm_open(snd_pcm_t **pcm, const char *name, snd_pcm_stream_t stream, int mode);
