/*
 * Reads the ALSA layer's settings from the environment into one struct, afresh at each call. An
 * unset variable counts as an empty one, and a path that cannot be worked out is left empty.
 */
#include "sound/alsa/alsa_settings.h"

#include "sound/alsa/alsa_cards.h"
#include "sound/settings.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string home_folder()
{
    std::string home = environment("HOME");
    if (home.empty())
        if (const passwd *user = getpwuid(getuid()); user && user->pw_dir)
            home = user->pw_dir;
    return home;
}

} // namespace

alsa_settings alsa_read_settings()
{
    alsa_settings settings;
    settings.configured_cards = alsa_configured_card_names(environment("PHONEAUD_ALSA_CARDS"));
    const std::string preference = environment("PHONEAUD_ALSA_PREFERENCE");
    settings.private_preference = preference == "private";
    // An unknown value is only logged: private_preference is already false, which means
    // ~/.asoundrc.
    if (!preference.empty() && preference != "private" && preference != "asoundrc")
        sound_log_bad_setting("PHONEAUD_ALSA_PREFERENCE", preference,
                              "is neither \"asoundrc\" nor \"private\"; the preference is written to ~/.asoundrc");
    const std::string home = home_folder();
    settings.asoundrc_path = home.empty() ? std::string() : home + "/.asoundrc";
    const std::string state = environment("XDG_STATE_HOME");
    // With XDG_STATE_HOME empty and a home of "/home/u", the file is
    // "/home/u/.local/state/phoneaud/alsa-preferred"; with neither, the path stays empty.
    const std::string state_folder = !state.empty() ? state : home.empty() ? std::string() : home + "/.local/state";
    settings.preference_path = state_folder.empty() ? std::string() : state_folder + "/phoneaud/alsa-preferred";
    return settings;
}
