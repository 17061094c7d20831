// A sound system of its own for one benchmark run, in a fresh directory, so that no other
// process's state (a muted switch, changed volumes) takes part: the virtual system's built-in
// handset, whose playback devices keep nothing of what they play (a benchmark measures the
// library rather than the WAV file the test device would write), or with
// PHONEAUD_BENCH_SOUND_SYSTEM=alsa the ALSA layer on emulated USB cards (a handset with speaker
// and wave volumes, and one other card) defined in a private ~/.asoundrc.
#pragma once

#include <filesystem>
#include <string>

class private_sound_system {
public:
    // `device_speed`, when given, paces the devices ("0": as fast as they are read or written,
    // for benchmarks of the work itself).
    explicit private_sound_system(const char *device_speed = nullptr);
    ~private_sound_system();
    private_sound_system(const private_sound_system &) = delete;
    private_sound_system &operator=(const private_sound_system &) = delete;

    bool ready() const { return !dir_.empty(); }
    // A file in the system's directory, removed with it.
    std::string file(const char *name) const { return (dir_ / name).string(); }
    // On the ALSA layer, the file whose removal pulls the handset's card out; empty otherwise.
    const std::string &handset_presence() const { return handset_presence_; }

private:
    std::filesystem::path dir_;
    std::string handset_presence_;
};

// Writes into `dir` the built-in description with playback devices that keep nothing; false
// when the file cannot be written.
bool write_description_keeping_nothing(const std::filesystem::path &dir);
