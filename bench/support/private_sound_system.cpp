/*
 * Creates a temporary directory, fills it with a device description or emulated card definitions,
 * and points the library at it through environment variables. The constructor does all of this, so
 * it has to run before the library reads those variables. They are process-wide and stay set after
 * the destructor. Failure shows only as an empty directory path, which ready() tests.
 */
#include "private_sound_system.h"

#include "card_definition.h"
#include "sound/virtual/virtual_builtin_description.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The cards in `dir`: its ~/.asoundrc, with HOME pointed there, and the handset's presence file.
// False when it cannot be written.
bool define_alsa_cards(const std::string &dir, const char *device_speed, std::string &presence)
{
    std::vector<usb_card_spec> cards = usb_default_cards();
    cards[0].wave = true;
    // Plugged in, and pulled out by removing its presence file.
    cards[0].unpluggable = true;
    presence = usb_card_presence_path(cards[0], dir);
    std::ofstream(presence) << "plugged in\n";
    for (usb_card_spec &card : cards) {
        // No given speed means 1.0, while "0" parses to 0.
        card.speed = device_speed ? std::atof(device_speed) : 1.0;
        card.keep = false;
    }
    std::ofstream file(dir + "/.asoundrc");
    file << usb_card_definitions(cards, dir, PHONEAUD_BUILT_USB_CARD_PLUGIN, PHONEAUD_BUILT_VIRTUAL_PCM_PLUGIN);
    // Flushing brings a write error out here, before any environment variable is changed.
    if (!file.flush())
        return false;
    // ALSA looks for .asoundrc under HOME, so the whole process, and children inheriting its
    // environment, see the new home.
    setenv("HOME", dir.c_str(), 1);
    setenv("PHONEAUD_SOUND_SYSTEM", "alsa", 1);
    setenv("PHONEAUD_ALSA_CARDS", usb_card_names(cards).c_str(), 1);
    return true;
}

} // namespace

bool write_description_keeping_nothing(const std::filesystem::path &dir)
{
    nlohmann::json description = nlohmann::json::parse(virtual_builtin_description_json());
    for (nlohmann::json &device : description.at("wave_out"))
        device["keep"] = false;
    std::ofstream file(dir / "description.json");
    file << description.dump(2) << "\n";
    return static_cast<bool>(file);
}

private_sound_system::private_sound_system(const char *device_speed)
{
    // mkdtemp replaces the X characters in place, so the path needs a writable string that then
    // holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "phoneaud-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return;
    if (!write_description_keeping_nothing(pattern))
        return;
    dir_ = pattern;
    const char *system = std::getenv("PHONEAUD_BENCH_SOUND_SYSTEM");
    if (system && std::strcmp(system, "alsa") == 0) {
        if (!define_alsa_cards(pattern, device_speed, handset_presence_)) {
            // The path was already set, so it is cleared with the directory for ready() to report
            // the failure.
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
            dir_.clear();
        }
        return;
    }
    setenv("PHONEAUD_SOUND_SYSTEM", "virtual", 1);
    setenv("PHONEAUD_VIRTUAL_DIR", pattern.c_str(), 1);
    if (device_speed)
        setenv("PHONEAUD_VIRTUAL_SPEED", device_speed, 1);
}

private_sound_system::~private_sound_system()
{
    std::error_code ignored;
    if (!dir_.empty())
        std::filesystem::remove_all(dir_, ignored);
}
