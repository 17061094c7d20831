#include "card_definition.h"

#include <sstream>

namespace {

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

} // namespace

std::vector<usb_card_spec> usb_default_cards()
{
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
         << "ctl_type.phoneaud_usb_card { lib " << quoted(card_plugin) << " }\n"
         << "pcm_type.phoneaud_virtual { lib " << quoted(pcm_plugin) << " }\n";
    for (const usb_card_spec &card : cards) {
        text << "ctl." << card.card << " {\n"
             << "    type phoneaud_usb_card\n"
             << "    state " << quoted(folder + "/" + card.card + ".state") << "\n"
             << "    id " << quoted(card.id) << "\n"
             << "    name " << quoted(card.name) << "\n"
             << "    playback " << quoted(card.playback) << "\n"
             << "    wave " << (card.wave ? "true" : "false") << "\n"
             << "    line_input " << (card.line_input ? "true" : "false") << "\n"
             << "    fine_steps " << (card.fine_steps ? "true" : "false") << "\n"
             << "}\n"
             << "pcm." << card.card << " {\n"
             << "    type phoneaud_virtual\n"
             << (card.capture ? "" : "    stream \"playback\"\n")
             << "    channels " << card.channels << "\n"
             << "    speed " << card.speed << "\n"
             << (card.keep ? "    record " + quoted(folder + "/" + card.card + "-played.wav") + "\n" : "")
             << "    tone " << card.tone_hz << "\n"
             << (card.unpluggable ? "    present " + quoted(usb_card_presence_path(card, folder)) + "\n" : "")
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
    for (const usb_card_spec &card : cards)
        names += (names.empty() ? "" : " ") + card.card;
    return names;
}
