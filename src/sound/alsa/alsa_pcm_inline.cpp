/*
 * Walks a PCM definition depth first and swaps each string entry called "pcm" for the definition
 * it names, which is itself expanded before it is attached. A name that leads to no compound
 * definition stays as it was.
 */
#include "sound/alsa/alsa_pcm_inline.h"

#include <cstring>
#include <vector>

namespace {

// Definitions that name each other in a ring stop here.
constexpr int max_depth = 16;

void inline_into(snd_config_t *config, snd_config_t *node, int depth)
{
    if (depth > max_depth || snd_config_get_type(node) != SND_CONFIG_TYPE_COMPOUND)
        return;
    // The entries are replaced after the walk, which may not change the compound it walks.
    std::vector<snd_config_t *> named;
    snd_config_iterator_t next;
    snd_config_iterator_t at;
    snd_config_for_each(at, next, node)
    {
        snd_config_t *entry = snd_config_iterator_entry(at);
        const char *id = nullptr;
        // Nested compounds keep the same depth, since only following a name can loop: an asym's
        // playback.pcm is found inside its playback compound, still at depth 0.
        if (snd_config_get_type(entry) == SND_CONFIG_TYPE_COMPOUND)
            inline_into(config, entry, depth);
        else if (snd_config_get_id(entry, &id) >= 0 && id && std::strcmp(id, "pcm") == 0 &&
                 snd_config_get_type(entry) == SND_CONFIG_TYPE_STRING)
            named.push_back(entry);
    }
    for (snd_config_t *entry : named) {
        const char *name = nullptr;
        snd_config_t *definition = nullptr;
        if (snd_config_get_string(entry, &name) < 0 || !name ||
            snd_config_search_definition(config, "pcm", name, &definition) < 0)
            continue;
        if (snd_config_get_type(definition) != SND_CONFIG_TYPE_COMPOUND || snd_config_set_id(definition, "pcm") < 0) {
            snd_config_delete(definition);
            continue;
        }
        inline_into(config, definition, depth + 1);
        // The old entry goes first because a compound refuses a second child with the same id.
        // This also frees the string `name` points to, so `name` must not be used from here on.
        snd_config_delete(entry);
        if (snd_config_add(node, definition) < 0)
            snd_config_delete(definition);
    }
}

} // namespace

void alsa_inline_named_pcms(snd_config_t *config, snd_config_t *definition)
{
    if (config && definition)
        inline_into(config, definition, 0);
}
