#include "private_sound_system.h"

#include "sound/virtual/virtual_description.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string>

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
    std::string pattern = (std::filesystem::temp_directory_path() / "phoneaud-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return;
    if (!write_description_keeping_nothing(pattern))
        return;
    dir_ = pattern;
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
