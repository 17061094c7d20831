#include "device_options.h"

#include "alsa_config/plugin_keys.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// A number given as an integer, a real or a decimal string ("1", "0.5").
bool config_number(snd_config_t *node, double &value)
{
    switch (snd_config_get_type(node)) {
    case SND_CONFIG_TYPE_INTEGER: {
        long integer = 0;
        snd_config_get_integer(node, &integer);
        value = static_cast<double>(integer);
        return true;
    }
    case SND_CONFIG_TYPE_INTEGER64: {
        long long integer = 0;
        snd_config_get_integer64(node, &integer);
        value = static_cast<double>(integer);
        return true;
    }
    case SND_CONFIG_TYPE_REAL:
        return snd_config_get_real(node, &value) == 0;
    case SND_CONFIG_TYPE_STRING: {
        const char *text = nullptr;
        if (snd_config_get_string(node, &text) < 0 || !text)
            return false;
        const char *end = text + std::strlen(text);
        // The parse must end exactly at the terminator, so "0.5" is taken and "0.5x" refused.
        const auto [stop, error] = std::from_chars(text, end, value);
        return error == std::errc() && stop == end && stop != text;
    }
    default:
        return false;
    }
}

bool parse_stream(snd_config_t *node, device_options &options)
{
    std::string stream;
    if (!config_text(node, stream))
        return false;
    // Either word turns the other direction off, so serving both takes leaving the key out.
    options.serves_playback = stream == "playback";
    options.serves_capture = stream == "capture";
    return options.serves_playback || options.serves_capture;
}

bool parse_key(const char *key, snd_config_t *node, device_options &options)
{
    double number = 0.0;
    if (std::strcmp(key, "stream") == 0)
        return parse_stream(node, options);
    if (std::strcmp(key, "channels") == 0) {
        // A NaN passes both range tests but is unequal to its own floor, and 2.5 fails there too,
        // so the cast below is exact.
        if (!config_number(node, number) || number < 1 || number > device_max_channels || number != std::floor(number))
            return false;
        options.channels = static_cast<unsigned>(number);
        return true;
    }
    if (std::strcmp(key, "speed") == 0) {
        // from_chars accepts "inf" and "nan", hence the isfinite test; 0 is let through because it
        // means unpaced.
        if (!config_number(node, number) || !std::isfinite(number) || number < 0)
            return false;
        options.speed = number;
        return true;
    }
    if (std::strcmp(key, "tone") == 0) {
        if (!config_number(node, number) || !std::isfinite(number) || number <= 0)
            return false;
        options.tone_hz = number;
        return true;
    }
    if (std::strcmp(key, "record") == 0)
        return config_text(node, options.record);
    if (std::strcmp(key, "source") == 0)
        return config_text(node, options.source);
    if (std::strcmp(key, "present") == 0)
        return config_text(node, options.present);
    return false;
}

} // namespace

int device_options_parse(snd_config_t *conf, device_options &options)
{
    return config_parse_keys(conf, [&](const char *key, snd_config_t *node) { return parse_key(key, node, options); });
}
