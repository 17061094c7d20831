#include "support/usb_card_system.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

namespace {

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

std::string card_definition(const usb_card_spec &card, const std::string &home)
{
    std::ostringstream text;
    text << "ctl." << card.card << " {\n"
         << "    type phoneaud_usb_card\n"
         << "    state " << quoted(home + "/" + card.card + ".state") << "\n"
         << "    id " << quoted(card.id) << "\n"
         << "    name " << quoted(card.name) << "\n"
         << "    playback " << quoted(card.playback) << "\n"
         << "    line_input " << (card.line_input ? "true" : "false") << "\n"
         << "}\n"
         << "pcm." << card.card << " {\n"
         << "    type phoneaud_virtual\n"
         << "    channels " << card.channels << "\n"
         << "    speed " << card.speed << "\n"
         << "    record " << quoted(home + "/" + card.card + "-played.wav") << "\n"
         << "    tone " << card.tone_hz << "\n"
         << "}\n";
    return text.str();
}

} // namespace

std::vector<usb_card_spec> usb_default_cards()
{
    return {
        usb_card_spec{"handset", "PHONE", "HOLTEK USB PHONE"},
        usb_card_spec{"other", "Device", "USB Audio Device", "PCM", false, 2, 440},
    };
}

usb_card_system::usb_card_system(std::vector<usb_card_spec> cards)
    : home_(root_.file("home")), cards_(std::move(cards)),
      saved_({"HOME", "PHONEAUD_SOUND_SYSTEM", "PHONEAUD_ALSA_CARDS"})
{
    if (mkdir(home_.c_str(), 0700) != 0)
        throw std::runtime_error("cannot create " + home_);
    definitions_ = "# The test's emulated USB cards.\n"
                   "ctl_type.phoneaud_usb_card { lib " +
                   quoted(usb_card_plugin_path()) +
                   " }\n"
                   "pcm_type.phoneaud_virtual { lib " +
                   quoted(usb_virtual_pcm_plugin_path()) + " }\n";
    std::string names;
    for (const usb_card_spec &card : cards_) {
        definitions_ += card_definition(card, home_);
        names += (names.empty() ? "" : " ") + card.card;
    }
    write_asoundrc(definitions_);

    setenv("HOME", home_.c_str(), 1);
    setenv("PHONEAUD_SOUND_SYSTEM", "alsa", 1);
    setenv("PHONEAUD_ALSA_CARDS", names.c_str(), 1);
}

usb_card_system::~usb_card_system() = default;

std::string usb_card_system::asoundrc() const
{
    std::ifstream file(asoundrc_path(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void usb_card_system::write_asoundrc(const std::string &text) const
{
    std::ofstream file(asoundrc_path(), std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush())
        throw std::runtime_error("cannot write " + asoundrc_path());
}

std::string usb_card_system::kept_wav_path(const std::string &card) const
{
    return home_ + "/" + card + "-played.wav";
}

process_result usb_card_system::amixer(const std::string &card, const std::vector<std::string> &arguments) const
{
    std::vector<std::string> argv = {"amixer", "-D", card};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process_result result = run_process(argv, std::chrono::seconds(30));
    if (result.exit_code != 0)
        throw std::runtime_error("amixer -D " + card + " failed: " + result.err);
    return result;
}

std::vector<long> usb_card_system::element_values(const std::string &card, const std::string &element) const
{
    // cget prints "  : values=76,76" after the element's description.
    const std::string out = amixer(card, {"cget", "name=" + element}).out;
    const std::string marker = ": values=";
    const size_t at = out.find(marker);
    if (at == std::string::npos)
        throw std::runtime_error("amixer printed no values for " + element + ": " + out);
    std::vector<long> values;
    std::istringstream list(out.substr(at + marker.size(), out.find('\n', at) - at - marker.size()));
    for (std::string item; std::getline(list, item, ',');)
        values.push_back(item == "on" ? 1 : item == "off" ? 0 : std::stol(item));
    return values;
}

void usb_card_system::set_element_values(const std::string &card, const std::string &element,
                                         const std::vector<long> &values) const
{
    std::string list;
    for (const long value : values)
        list += (list.empty() ? "" : ",") + std::to_string(value);
    amixer(card, {"-q", "cset", "name=" + element, list});
}

std::string usb_card_plugin_path()
{
    return PHONEAUD_TEST_USB_CARD_PLUGIN;
}

std::string usb_virtual_pcm_plugin_path()
{
    return PHONEAUD_TEST_VIRTUAL_PCM_PLUGIN;
}
