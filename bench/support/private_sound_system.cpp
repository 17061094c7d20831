#include "private_sound_system.h"

#include <cstdlib>
#include <string>

private_sound_system::private_sound_system(const char *device_speed)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "phoneaud-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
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
