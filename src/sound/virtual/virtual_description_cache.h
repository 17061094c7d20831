// The virtual directory in use and the description read from it, kept between calls.
//
// refresh looks at the settings and at the description file (one stat): a changed directory or
// description is read anew, so faults can be switched on and off while the library runs. A
// description that cannot be read leaves the sound system without devices, and so does a
// directory that cannot be used. The cache has no lock: its owner keeps it under its own.
#pragma once

#include "sound/settings.h"
#include "sound/virtual/virtual_description.h"
#include "sound/virtual/virtual_dir.h"

#include <sys/types.h>

#include <optional>
#include <string>

class virtual_description_cache {
public:
    // Brings the description up to date and gives the directory in use, opened and checked, for
    // the call's own file access; none when there is no directory to use.
    zv_fd refresh();

    // The description as of the last refresh; null when the sound system has no devices.
    const virtual_description *description() const { return description_ ? &*description_ : nullptr; }
    // The directory in use, where the state lives; meaningful while there is a description.
    const std::string &dir() const { return dir_; }
    // The pace of the audio devices, as the settings give it.
    const std::string &speed_text() const { return speed_text_; }

private:
    // What the description was read from: a change of any field means it is read again.
    struct description_stamp {
        std::string path;
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modified_ns = 0;
        long long changed_ns = 0;

        bool operator==(const description_stamp &) const = default;
    };

    // Takes the configured directory, or this process's own when the default one is refused;
    // false, with `why`, when there is none to use.
    bool choose_dir(const sound_settings &settings, std::string &why);
    // The directory in use, looked at again; none, with the refusal kept and logged, when it has
    // become unusable.
    zv_fd open_dir();
    void load_description(const zv_fd &folder, const std::string &path, bool exists);

    std::string configured_dir_; // as the settings name it
    std::string dir_;            // the one in use
    bool dir_usable_ = false;
    std::string refused_dir_;    // the directory last refused, and why; empty: none
    std::string refusal_;
    std::string speed_text_;
    std::optional<description_stamp> stamp_;
    std::optional<virtual_description> description_; // none: refused, the layer has no devices
};
