/*
 * Picks the sound-system layer for an engine start from a table fixed at compile time by the build
 * switches. The setting is read afresh on each call, and either the whole table is tried in order
 * or one entry is looked up by name. Both ways start a layer through the same contract check, so a
 * layer that fails it counts as not started. The outcome, with its reason, goes back to the
 * caller, and a null layer is also logged.
 */
#include "sound/sound_systems.h"

#include "sound/settings.h"
#include "sound/sound_layer_check.h"
#if PHONEAUD_WITH_VIRTUAL
#include "sound/virtual/virtual_layer.h"
#endif
#if PHONEAUD_WITH_PULSE
#include "sound/pulse/pulse_layer.h"
#endif
#if PHONEAUD_WITH_ALSA
#include "sound/alsa/alsa_layer.h"
#endif
#if PHONEAUD_WITH_WINMM
#include "sound/winmm/winmm_layer.h"
#endif

namespace {

// A new sound system is one line here (and its folder); "auto" tries them from the top. The
// virtual system, which always starts, comes last.
constexpr sound_system_kind kinds[] = {
#if PHONEAUD_WITH_WINMM
    {"winmm", winmm_layer_start},
#endif
#if PHONEAUD_WITH_PULSE
    {"pulse", pulse_layer_start},
#endif
#if PHONEAUD_WITH_ALSA
    {"alsa", alsa_layer_start},
#endif
#if PHONEAUD_WITH_VIRTUAL
    {"virtual", virtual_layer_start},
#endif
};

// The kind's layer, held to the contract's fixed answers: one that breaks them does not start.
std::shared_ptr<sound_layer> start_kind(const sound_system_kind &kind, std::string &about)
{
    std::shared_ptr<sound_layer> layer = kind.start(about);
    std::string why;
    if (layer && !sound_layer_check(*layer, why)) {
        // Replaces what the start reported, since callers use this text as the reason whenever the
        // layer is null.
        about = "its layer breaks the sound-layer contract: " + why;
        layer.reset();
    }
    return layer;
}

// The match is exact and case-sensitive. A system left out of this build is not in the table, so
// its name gives null like a misspelt one.
const sound_system_kind *kind_named(const std::string &name)
{
    for (const sound_system_kind &kind : kinds)
        if (name == kind.name)
            return &kind;
    return nullptr;
}

std::string known_names()
{
    std::string names = std::string("\"") + sound_auto_sound_system + "\"";
    for (const sound_system_kind &kind : kinds)
        names += std::string(", \"") + kind.name + "\"";
    return names;
}

sound_system_choice start_first_available()
{
    sound_system_choice choice;
    std::string passed_over;
    for (const sound_system_kind &kind : kinds) {
        std::string about;
        choice.layer = start_kind(kind, about);
        if (choice.layer) {
            choice.name = kind.name;
            choice.reason = "auto: " + passed_over + about;
            return choice;
        }
        // Failures add up in table order: if pulse fails and alsa starts, the reason reads "auto:
        // pulse did not start (...); " followed by alsa's own text.
        passed_over += std::string(kind.name) + " did not start (" + about + "); ";
    }
    choice.name = sound_auto_sound_system;
    choice.reason = "auto: " + passed_over + "no sound system started";
    return choice;
}

} // namespace

sound_system_choice sound_system_start()
{
    const std::string asked = sound_read_settings().sound_system;
    sound_system_choice choice;
    bool known = true;
    if (asked == sound_auto_sound_system) {
        choice = start_first_available();
    } else if (const sound_system_kind *kind = kind_named(asked)) {
        std::string about;
        choice.layer = start_kind(*kind, about);
        choice.name = kind->name;
        choice.reason = choice.layer ? "PHONEAUD_SOUND_SYSTEM names it: " + about : about;
    } else {
        known = false;
        choice.name = asked;
        choice.reason = "is not a known sound system (known: " + known_names() + ")";
    }
    if (choice.layer) {
        // The empty text clears the topic, so a failure after this success is logged even if its
        // text equals the last one.
        sound_log_on_change("sound system", {});
        return choice;
    }
    const std::string what = known ? "sound system \"" + choice.name + "\" does not start: " + choice.reason
                                   : "PHONEAUD_SOUND_SYSTEM \"" + choice.name + "\" " + choice.reason;
    sound_log_on_change("sound system", what + "; engine starts fail", zv_log_level::error);
    return choice;
}
