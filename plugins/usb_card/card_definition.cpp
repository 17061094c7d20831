#include "card_definition.h"

#include "alsa_config/quoting.h"

#include <sstream>

std::vector<usb_card_spec> usb_default_cards()
{
    // The braces set the card, id and name; fields not assigned below keep the defaults of the
    // struct.
    usb_card_spec other{"other", "Device", "USB Audio Device"};
    other.playback = "PCM";
    other.channels = 2;
    other.tone_hz = 440;
    return {usb_card_spec{"handset", "PHONE", "HOLTEK USB PHONE"}, other};
}

std::string usb_card_definitions(const std::vector<usb_card_spec> &cards, const std::string &folder,
                                 const std::string &card_plugin, const std::string &pcm_plugin)
{
    std::ostringstream text;
    text << "# Emulated USB cards.\n"
         << "ctl_type.phoneaud_usb_card { lib " << alsa_config_quoted(card_plugin) << " }\n"
         << "pcm_type.phoneaud_virtual { lib " << alsa_config_quoted(pcm_plugin) << " }\n";
    for (const usb_card_spec &card : cards) {
        text << "ctl." << card.card << " {\n"
             << "    type phoneaud_usb_card\n"
             << "    state " << alsa_config_quoted(folder + "/" + card.card + ".state") << "\n"
             << "    id " << alsa_config_quoted(card.id) << "\n"
             << "    name " << alsa_config_quoted(card.name) << "\n"
             << "    playback " << alsa_config_quoted(card.playback) << "\n"
             << "    wave " << (card.wave ? "true" : "false") << "\n"
             << "    line_input " << (card.line_input ? "true" : "false") << "\n"
             << "    fine_steps " << (card.fine_steps ? "true" : "false") << "\n"
             << (card.unpluggable ? "    present " + alsa_config_quoted(usb_card_presence_path(card, folder)) + "\n" : "")
             << "}\n"
             << "pcm." << card.card << " {\n"
             << "    type phoneaud_virtual\n"
             << (card.capture ? "" : "    stream \"playback\"\n")
             << "    channels " << card.channels << "\n"
             << "    speed " << card.speed << "\n"
             << (card.keep ? "    record " + alsa_config_quoted(folder + "/" + card.card + "-played.wav") + "\n" : "")
             << "    tone " << card.tone_hz << "\n"
             << (card.unpluggable ? "    present " + alsa_config_quoted(usb_card_presence_path(card, folder)) + "\n" : "")
             << "}\n";
    }
    return text.str();
}

std::string usb_card_presence_path(const usb_card_spec &card, const std::string &folder)
{
    return folder + "/" + card.card + ".present";
}

std::string usb_card_names(const std::vector<usb_card_spec> &cards)
{
    std::string names;
    // The blank goes before a name once there is text already, so the default cards give "handset
    // other" and an empty list gives an empty string.
    for (const usb_card_spec &card : cards)
        names += (names.empty() ? "" : " ") + card.card;
    return names;
}
