/*
 * Turns a card's configuration node into checked settings. Keys come one at a time from the shared
 * key loop, and a value is stored in the options before it is tested. The first refusal ends the
 * parse with the options partly filled, so they are usable only after a result of 0.
 */
#include "card_options.h"

#include "alsa_config/plugin_keys.h"

#include <cstring>
#include <utility>

namespace {

// The sizes of the card information's text fields, with their terminating zero.
constexpr size_t id_bytes = 16;
constexpr size_t name_bytes = 32;
constexpr size_t longname_bytes = 80;

bool parse_key(const char *key, snd_config_t *node, card_options &options)
{
    if (std::strcmp(key, "state") == 0)
        return config_text(node, options.state) && !options.state.empty();
    if (std::strcmp(key, "id") == 0)
        return config_text(node, options.id) && !options.id.empty() && options.id.size() < id_bytes;
    if (std::strcmp(key, "name") == 0)
        return config_text(node, options.name) && options.name.size() < name_bytes;
    if (std::strcmp(key, "longname") == 0)
        return config_text(node, options.longname) && options.longname.size() < longname_bytes;
    if (std::strcmp(key, "playback") == 0)
        return config_text(node, options.variant.playback) &&
               (options.variant.playback == "Speaker" || options.variant.playback == "PCM");
    card_variant &variant = options.variant;
    for (const auto &[name, flag] : {std::pair{"wave", &variant.wave}, std::pair{"line_input", &variant.line_input},
                                     std::pair{"fine_steps", &variant.fine_steps}}) {
        if (std::strcmp(key, name) != 0)
            continue;
        // A value that is no boolean gives a negative result, which leaves the flag false and
        // refuses the key.
        const int value = snd_config_get_bool(node);
        *flag = value > 0;
        return value >= 0;
    }
    if (std::strcmp(key, "present") == 0)
        return config_text(node, options.present) && !options.present.empty();
    if (std::strcmp(key, "card") == 0)
        return snd_config_get_integer(node, &options.card) == 0;
    return false;
}

} // namespace

int card_options_parse(snd_config_t *conf, card_options &options)
{
    const int err =
        config_parse_keys(conf, [&](const char *key, snd_config_t *node) { return parse_key(key, node, options); });
    if (err < 0)
        return err;
    // An empty path was refused above, so this catches a missing key.
    if (options.state.empty())
        return -EINVAL;
    // Waits until the keys are read, as the name may come after other keys. A 31-byte name plus
    // the 34-byte suffix makes 65 bytes, within the 79 allowed.
    if (options.longname.empty())
        options.longname = (options.name + " at usb-0000:00:14.0-1, full speed").substr(0, longname_bytes - 1);
    return 0;
}
