// A virtual sound system of its own for one benchmark run: the built-in handset in a fresh
// directory, so that no other process's state (a muted switch, changed volumes) takes part.
#pragma once

#include <filesystem>

class private_sound_system {
public:
    private_sound_system();
    ~private_sound_system();
    private_sound_system(const private_sound_system &) = delete;
    private_sound_system &operator=(const private_sound_system &) = delete;

    bool ready() const { return !dir_.empty(); }

private:
    std::filesystem::path dir_;
};
