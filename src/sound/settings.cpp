/*
 * Builds the sound settings from environment variables, with a fallback for each one unset or
 * empty, and logs messages without repeating them. A speed that cannot be read is reported through
 * sound_log_bad_setting, which uses the setting's name as the topic for sound_log_on_change.
 */
#include "sound/settings.h"

#include "port/log.h"
#include "port/path.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string default_virtual_dir()
{
    return zv_runtime_dir("phoneaud");
}

// The whole text must be a number: "1.5" passes, "2x" does not. from_chars ignores the locale but
// accepts "inf" and "nan", hence the isfinite test. On failure `speed` is untouched.
bool parse_speed(const std::string &text, double &speed)
{
    if (text.empty())
        return false;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
        return false;
    speed = value;
    return true;
}

std::string speed_to_text(double speed)
{
    // to_chars writes the shortest text that reads back as the same double, which fits in 32
    // characters, and adds no terminating zero.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, speed);
    return std::string(text, result.ptr);
}

} // namespace

sound_settings sound_read_settings()
{
    sound_settings settings;
    settings.sound_system = environment("PHONEAUD_SOUND_SYSTEM");
    if (settings.sound_system.empty())
        settings.sound_system = "auto";
    settings.virtual_dir = environment("PHONEAUD_VIRTUAL_DIR");
    // Must be noted before the default fills the empty string.
    settings.virtual_dir_is_default = settings.virtual_dir.empty();
    if (settings.virtual_dir_is_default)
        settings.virtual_dir = default_virtual_dir();

    const char *speed = std::getenv("PHONEAUD_VIRTUAL_SPEED");
    if (speed && *speed && !parse_speed(speed, settings.speed)) {
        sound_log_bad_setting("PHONEAUD_VIRTUAL_SPEED", speed, "is not a decimal of 0 or more; the speed is 1");
        settings.speed = 1.0;
    }
    // Made from the number, not the variable's text: "1.50" becomes "1.5".
    settings.speed_text = speed_to_text(settings.speed);
    return settings;
}

void sound_log_bad_setting(const char *setting, const std::string &value, const char *consequence,
                           zv_source_place where)
{
    sound_log_on_change(setting, std::string(setting) + " \"" + value + "\" " + consequence, zv_log_level::warning,
                        "sound system", where);
}

void sound_log_on_change(const std::string &topic, const std::string &text, zv_log_level level, const char *tag,
                         zv_source_place where)
{
    static std::mutex lock;
    // Never destroyed, as the library's threads may read settings while the process exits.
    static auto &last_logged = *new std::map<std::string, std::string>;
    std::lock_guard guard(lock);
    // A new topic starts as an empty string, so an empty first text logs nothing.
    std::string &last = last_logged[topic];
    if (last == text)
        return;
    // An empty text is remembered too, which rearms the topic: "a", "a", "", "a" logs "a" twice.
    last = text;
    if (text.empty())
        return;
    zv_log_line(zv_log_place(level, where), tag, "%s", text.c_str());
}
