// A virtual sound system of its own for one benchmark run: the built-in handset in a fresh
// directory, so that no other process's state (a muted switch, changed volumes) takes part. Its
// playback devices keep nothing of what they play, so that a benchmark measures the library
// rather than the WAV file the test device would write.
#pragma once

#include <filesystem>
#include <string>

class private_sound_system {
public:
    // `device_speed`, when given, paces the virtual devices ("0": as fast as they are read or
    // written, for benchmarks of the work itself).
    explicit private_sound_system(const char *device_speed = nullptr);
    ~private_sound_system();
    private_sound_system(const private_sound_system &) = delete;
    private_sound_system &operator=(const private_sound_system &) = delete;

    bool ready() const { return !dir_.empty(); }
    // A file in the system's directory, removed with it.
    std::string file(const char *name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

// Writes into `dir` the built-in description with playback devices that keep nothing; false
// when the file cannot be written.
bool write_description_keeping_nothing(const std::filesystem::path &dir);
