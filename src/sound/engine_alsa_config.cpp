#include "sound/engine_alsa_config.h"

#include <cerrno>
#include <mutex>
#include <set>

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

// Guards the configuration against a replacement while a PCM is opened from it. Never
// destroyed: the library's threads are not joined and may open a stream while the process exits.
std::mutex &config_lock = *new std::mutex;

// What the stand-ins need, guarded by config_lock.
struct stand_in_state {
    engine_pcm_stand_ins allowed = engine_pcm_stand_ins::never;
    std::string definitions; // the engine's configuration's, the PCMs below opened with (empty after a failure)
    std::set<engine_pcm_side> opened;                          // PCMs that opened for real, by direction
    snd_config_t *config = nullptr;                            // the stand-in's own, made at its first use
};
stand_in_state &stand_ins = *new stand_in_state;

thread_local int stand_in_scopes = 0;

// alsa-lib's null PCM: it takes every format in either direction and reaches no device. It has a
// configuration of its own, as a PCM of the engine's would be listed as a device.
constexpr char stand_in_name[] = "phoneaud_stand_in";
constexpr char stand_in_definition[] = "pcm.phoneaud_stand_in { type null }\n";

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

// A new configuration of `text` alone; none after a failure.
int load_text_into_top(const std::string &text, snd_config_t *&config)
{
    int result = snd_config_top(&config);
    if (result < 0)
        return result;
    result = load_text(config, text);
    if (result < 0) {
        snd_config_delete(config);
        config = nullptr;
    }
    return result < 0 ? result : 0;
}

int parse_config(const std::string &definitions, snd_config_t *&config)
{
    return load_text_into_top(engine_default_pcm + definitions, config);
}

} // namespace

int engine_alsa_config_set(const std::string &definitions, engine_pcm_stand_ins allowed,
                           const std::vector<engine_pcm_side> &known_to_open)
{
    {
        // The same definitions again, as at every start while the devices stay: the configuration
        // made of them stands, and what opened with them is still known.
        std::lock_guard guard(config_lock);
        if (phoneaud_engine_snd_config && definitions == stand_ins.definitions && allowed == stand_ins.allowed) {
            stand_ins.opened.insert(known_to_open.begin(), known_to_open.end());
            return 0;
        }
    }
    snd_config_t *config = nullptr;
    const int parsed = parse_config(definitions, config);
    if (parsed < 0)
        parse_config({}, config);
    std::lock_guard guard(config_lock);
    if (phoneaud_engine_snd_config)
        snd_config_delete(phoneaud_engine_snd_config);
    phoneaud_engine_snd_config = config;
    // A PCM counts as one that opens only for the definitions it opened with.
    const std::string &kept = parsed < 0 ? std::string() : definitions;
    if (kept != stand_ins.definitions || allowed != stand_ins.allowed)
        stand_ins.opened.clear();
    stand_ins.definitions = kept;
    stand_ins.allowed = allowed;
    if (parsed == 0 && allowed == engine_pcm_stand_ins::allowed)
        stand_ins.opened.insert(known_to_open.begin(), known_to_open.end());
    return parsed;
}

int engine_alsa_pcm_open(snd_pcm_t **pcm, const char *name, snd_pcm_stream_t stream, int mode)
{
    std::lock_guard guard(config_lock);
    if (!phoneaud_engine_snd_config)
        return -ENOENT;
    const bool may_stand_in = stand_ins.allowed == engine_pcm_stand_ins::allowed && name;
    if (may_stand_in && stand_in_scopes > 0 && stand_ins.opened.count({name, stream})) {
        if (stand_ins.config || load_text_into_top(stand_in_definition, stand_ins.config) >= 0)
            return snd_pcm_open_lconf(pcm, stand_in_name, stream, mode, stand_ins.config);
    }
    const int result = snd_pcm_open_lconf(pcm, name, stream, mode, phoneaud_engine_snd_config);
    if (result >= 0 && may_stand_in)
        stand_ins.opened.emplace(name, stream);
    return result;
}

engine_alsa_stand_in_scope::engine_alsa_stand_in_scope()
{
    ++stand_in_scopes;
}

engine_alsa_stand_in_scope::~engine_alsa_stand_in_scope()
{
    --stand_in_scopes;
}

// PortAudio asks for an update when the configuration is absent: before any layer named its PCMs.
int phoneaud_engine_snd_config_update()
{
    std::lock_guard guard(config_lock);
    return phoneaud_engine_snd_config ? 0 : parse_config({}, phoneaud_engine_snd_config);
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
