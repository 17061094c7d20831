/*
 * Builds a throwaway ALSA setup out of files and environment variables, then reads and changes it
 * by running amixer as a child process. The constructor writes the card definitions into a private
 * home folder and only then points the environment there, so that tools started later find the
 * same cards. Unplugging and plugging in come down to one presence file per card, which is removed
 * or written again. Control values travel as text: both element helpers go through amixer(), which
 * turns a failed run into an exception.
 */
#include "support/usb_card_system.h"

#include "support/text_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

// The member order in the class matters: root_ must exist before home_ is derived from it, and
// saved_ is built before the body changes the three variables it lists.
usb_card_system::usb_card_system(std::vector<usb_card_spec> cards)
    : home_(root_.file("home")), cards_(std::move(cards)),
      saved_({"HOME", "PHONEAUD_SOUND_SYSTEM", "PHONEAUD_ALSA_CARDS"})
{
    if (mkdir(home_.c_str(), 0700) != 0)
        throw std::runtime_error("cannot create " + home_);
    definitions_ =
        usb_card_definitions(cards_, home_, PHONEAUD_BUILT_USB_CARD_PLUGIN, PHONEAUD_BUILT_VIRTUAL_PCM_PLUGIN);
    write_asoundrc(definitions_);
    for (const usb_card_spec &card : cards_)
        if (card.unpluggable)
            std::ofstream(usb_card_presence_path(card, home_)) << "plugged in\n";

    setenv("HOME", home_.c_str(), 1);
    setenv("PHONEAUD_SOUND_SYSTEM", "alsa", 1);
    setenv("PHONEAUD_ALSA_CARDS", usb_card_names(cards_).c_str(), 1);
}

// Members go in reverse order of declaration, so saved_ is destroyed while the folder still exists
// and root_ goes last.
usb_card_system::~usb_card_system() = default;

std::string usb_card_system::asoundrc() const
{
    return read_text_file(asoundrc_path());
}

void usb_card_system::write_asoundrc(const std::string &text) const
{
    std::ofstream file(asoundrc_path(), std::ios::binary | std::ios::trunc);
    file << text;
    // Writes are buffered, so a full disk may show only at the flush.
    if (!file.flush())
        throw std::runtime_error("cannot write " + asoundrc_path());
}

void usb_card_system::unplug(const std::string &card) const
{
    // The removal is the last condition, so unplugging a card whose presence file is already gone
    // ends in the exception too.
    for (const usb_card_spec &described : cards_)
        if (described.card == card && described.unpluggable &&
            std::remove(usb_card_presence_path(described, home_).c_str()) == 0)
            return;
    throw std::runtime_error("card " + card + " cannot be unplugged");
}

void usb_card_system::plug_in(const std::string &card) const
{
    for (const usb_card_spec &described : cards_)
        if (described.card == card && described.unpluggable) {
            std::ofstream(usb_card_presence_path(described, home_)) << "plugged in\n";
            return;
        }
    throw std::runtime_error("card " + card + " cannot be plugged in");
}

std::string usb_card_system::kept_wav_path(const std::string &card) const
{
    return home_ + "/" + card + "-played.wav";
}

process_result usb_card_system::run_tool(std::vector<std::string> argv)
{
    const std::string runtime = PHONEAUD_TEST_SANITIZER_RUNTIME;
    // env sets both variables for the tool alone; the test's own process keeps its environment.
    if (!runtime.empty())
        argv.insert(argv.begin(), {"env", "LD_PRELOAD=" + runtime, "ASAN_OPTIONS=detect_leaks=0"});
    return run_process(argv, std::chrono::seconds(30));
}

process_result usb_card_system::amixer(const std::string &card, const std::vector<std::string> &arguments) const
{
    std::vector<std::string> argv = {"amixer", "-D", card};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process_result result = run_tool(argv);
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
    // For "  : values=76,76" and a newline, at is 2 and the marker 9 long, so 16 - 2 - 9 = 5
    // characters are taken from 11: "76,76". Without a newline the count is huge and substr stops
    // at the end.
    std::istringstream list(out.substr(at + marker.size(), out.find('\n', at) - at - marker.size()));
    for (std::string item; std::getline(list, item, ',');)
        values.push_back(item == "on" ? 1 : item == "off" ? 0 : std::stol(item));
    return values;
}

void usb_card_system::set_element_values(const std::string &card, const std::string &element,
                                         const std::vector<long> &values) const
{
    std::string list;
    for (const long value : values) {
        if (!list.empty())
            list += ',';
        list += std::to_string(value);
    }
    amixer(card, {"-q", "cset", "name=" + element, list});
}

std::string usb_card_plugin_path()
{
    return PHONEAUD_BUILT_USB_CARD_PLUGIN;
}

std::vector<usb_card_spec> usb_cards_with_broken_names()
{
    std::vector<usb_card_spec> cards = usb_default_cards();
    cards[1].name = "Bad \xff\xfe Card";
    // The literal is split after \xbc because the following "be" would otherwise be read as more
    // hex digits.
    cards.push_back({"cut", "Cut", "K\xc3\xa4rtchen mit \xc3\xbc" "berlangem Name\xc3"});
    return cards;
}

std::vector<std::string> usb_broken_names_as_utf8()
{
    const std::string replaced = "\xef\xbf\xbd";
    // The bytes ff and fe each get their own replacement, while the cut name has one stray lead
    // byte and gets one.
    return {"Bad " + replaced + replaced + " Card", "K\xc3\xa4rtchen mit \xc3\xbc" "berlangem Name" + replaced};
}
