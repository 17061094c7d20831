#include "sound/engine_alsa_config.h"

#include <cerrno>
#include <mutex>

// The functions that the library's PortAudio calls in place of alsa-lib's own (their names are
// bound at build time, cmake/engine_portaudio.cmake). PortAudio reads the configuration pointer
// directly, and only from the thread that starts the engine.
extern "C" {
snd_config_t *phoneaud_engine_snd_config = nullptr;
int phoneaud_engine_snd_config_update();
int phoneaud_engine_snd_config_update_free_global();
int phoneaud_engine_snd_pcm_open(snd_pcm_t **pcm, const char *name, snd_pcm_stream_t stream, int mode);
int phoneaud_engine_snd_card_next(int *card);
}

namespace {

// Guards the configurations against a replacement while a PCM is opened from one. Never
// destroyed: the library's threads are not joined and may open a stream while the process exits.
std::mutex &config_lock = *new std::mutex;

// The layer's PCMs, and their stand-ins for the start's probe (null: none). The engine lists and
// opens phoneaud_engine_snd_config, which is one of the two.
snd_config_t *stream_config = nullptr;
snd_config_t *probe_config = nullptr;

// PortAudio's ALSA host asserts that some listed PCM is named "default" or "dmix" or fails to
// open; it inspects "default" last. This one has no type, so opening it fails at once: it costs
// nothing and is never listed.
constexpr char engine_default_pcm[] = "pcm.default {}\n";

int load_text(snd_config_t *config, const std::string &text)
{
    snd_input_t *input = nullptr;
    int result = snd_input_buffer_open(&input, text.data(), static_cast<ssize_t>(text.size()));
    if (result >= 0) {
        result = snd_config_load(config, input);
        snd_input_close(input);
    }
    return result;
}

int parse_config(const std::string &definitions, snd_config_t *&config)
{
    int result = snd_config_top(&config);
    if (result < 0)
        return result;
    result = load_text(config, engine_default_pcm);
    if (result >= 0)
        result = load_text(config, definitions);
    if (result < 0) {
        snd_config_delete(config);
        config = nullptr;
    }
    return result < 0 ? result : 0;
}

} // namespace

int engine_alsa_config_set(const std::string &definitions, const std::string &stand_ins)
{
    snd_config_t *config = nullptr;
    const int parsed = parse_config(definitions, config);
    if (parsed < 0)
        parse_config({}, config);
    snd_config_t *stand_in_config = nullptr;
    if (parsed < 0 || stand_ins.empty() || parse_config(stand_ins, stand_in_config) < 0)
        stand_in_config = nullptr;
    std::lock_guard guard(config_lock);
    for (snd_config_t *old : {stream_config, probe_config})
        if (old)
            snd_config_delete(old);
    stream_config = config;
    probe_config = stand_in_config;
    phoneaud_engine_snd_config = stream_config;
    return parsed;
}

engine_alsa_probe::engine_alsa_probe()
{
    std::lock_guard guard(config_lock);
    if (probe_config)
        phoneaud_engine_snd_config = probe_config;
}

engine_alsa_probe::~engine_alsa_probe()
{
    std::lock_guard guard(config_lock);
    phoneaud_engine_snd_config = stream_config;
}

int engine_alsa_pcm_open(snd_pcm_t **pcm, const char *name, snd_pcm_stream_t stream, int mode)
{
    std::lock_guard guard(config_lock);
    if (!phoneaud_engine_snd_config)
        return -ENOENT;
    return snd_pcm_open_lconf(pcm, name, stream, mode, phoneaud_engine_snd_config);
}

// PortAudio asks for an update when the configuration is absent: before any layer named its PCMs.
int phoneaud_engine_snd_config_update()
{
    std::lock_guard guard(config_lock);
    if (phoneaud_engine_snd_config)
        return 0;
    const int parsed = parse_config({}, stream_config);
    if (parsed == 0)
        phoneaud_engine_snd_config = stream_config;
    return parsed;
}

// PortAudio's Pa_Terminate releases the configuration it listed. The engine's configuration is
// kept until the layer replaces it; alsa-lib's global one is not PortAudio's to release here.
int phoneaud_engine_snd_config_update_free_global()
{
    return 0;
}

int phoneaud_engine_snd_pcm_open(snd_pcm_t **pcm, const char *name, snd_pcm_stream_t stream, int mode)
{
    return engine_alsa_pcm_open(pcm, name, stream, mode);
}

// The engine walks no sound card of its own: a layer that plays on a card names its PCM.
int phoneaud_engine_snd_card_next(int *card)
{
    *card = -1;
    return 0;
}
