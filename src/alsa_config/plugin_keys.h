// Reading a plugin's own keys from its alsa-lib configuration node, shared by the project's
// alsa-lib plugins.
#pragma once

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <string>

// A string value; false when the node holds none.
inline bool config_text(snd_config_t *node, std::string &value)
{
    const char *text = nullptr;
    if (snd_config_get_string(node, &text) < 0 || !text)
        return false;
    value = text;
    return true;
}

// Calls `parse(key, node)` for every key of `conf` except the ones alsa-lib itself reads in every
// definition (type, comment, hint). 0, or -EINVAL as soon as `parse` refuses a key or its value.
template <typename Parse>
int config_parse_keys(snd_config_t *conf, Parse parse)
{
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t *node = snd_config_iterator_entry(i);
        const char *key = nullptr;
        if (snd_config_get_id(node, &key) < 0)
            continue;
        if (std::strcmp(key, "type") == 0 || std::strcmp(key, "comment") == 0 || std::strcmp(key, "hint") == 0)
            continue;
        if (!parse(key, node))
            return -EINVAL;
    }
    return 0;
}
