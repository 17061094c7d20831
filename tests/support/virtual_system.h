// A virtual sound system for one test.
//
// The fixture makes a private virtual directory, writes a description into it and points the
// process at it (PHONEAUD_SOUND_SYSTEM=virtual, PHONEAUD_VIRTUAL_DIR, PHONEAUD_VIRTUAL_SPEED) for
// its lifetime; the previous environment is restored and the directory removed at the end. The
// library's layer (layer()) sees the new directory at its next call.
//
// The helpers reach the sound system as another process would, through the description file
// and the state file, never through the layer: control values, the preferred devices, faults
// switched on and off while the library runs, and the WAV files the playback devices keep.
//
//     virtual_system sound;                           // the built-in description
//     sound.set_control_fault(1, 1, control_fault::details, true);
//     EXPECT_EQ(sound.control_value(1, 1), 32768u);   // the handset's speaker volume
//
// Mixer ids count the description's mixers from 0 and control ids are the description's. In the
// built-in description mixer 0 is the "Virtual Sound Card" (wave devices 0) and mixer 1 the
// "HOLTEK USB PHONE" (wave devices 1); both have controls 1 speaker volume, 2 speaker mute,
// 3 wave volume, 4 recording MUX (microphone, line), 5 microphone volume, 6 line volume.
// Every helper throws std::runtime_error when the sound system cannot be read or changed.
#pragma once

#include "sound/sound_layer.h"
#include "support/saved_environment.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class mixer_fault { lookup, open };     // mixer_get_id, mixer_open fail
enum class control_fault { query, details }; // mixer_get_line_control, the values and texts fail

class virtual_system {
public:
    // Speed of the fixture's audio devices unless set_speed says otherwise: unpaced.
    static constexpr double default_speed = 0;

    // With the built-in description, written out as a file so that faults can be switched.
    virtual_system();
    // With `description_json` as the description (it may be invalid, to test its refusal).
    explicit virtual_system(const std::string &description_json);
    ~virtual_system();
    virtual_system(const virtual_system &) = delete;
    virtual_system &operator=(const virtual_system &) = delete;

    const std::string &dir() const { return dir_; }
    // The layer the library starts on this sound system, as an engine start would choose it.
    static std::shared_ptr<sound_layer> layer();
    std::string description_path() const;

    // Replaces the description; the layer reads it at its next call.
    void write_description(const std::string &json_text);
    // Removes the description file: the built-in description serves.
    void remove_description();
    // PHONEAUD_VIRTUAL_SPEED for the following engine starts.
    void set_speed(double speed);

    // A control's raw values as the sound system holds them (one, or one per selector item).
    std::vector<uint32_t> control_values(uint32_t mixer_id, uint32_t control_id) const;
    uint32_t control_value(uint32_t mixer_id, uint32_t control_id) const;
    void set_control_values(uint32_t mixer_id, uint32_t control_id, const std::vector<uint32_t> &values);
    void set_control_value(uint32_t mixer_id, uint32_t control_id, uint32_t value);

    uint32_t preferred_device(sound_direction direction) const;
    void set_preferred_device(sound_direction direction, uint32_t id);

    // Faults, switched in the description while the library runs.
    void set_caps_fails(sound_direction direction, uint32_t device_id, bool fails);
    void set_mixer_fault(uint32_t mixer_id, mixer_fault fault, bool fails);
    void set_control_fault(uint32_t mixer_id, uint32_t control_id, control_fault fault, bool fails);

    // Where playback device `wave_out_id` keeps what the last stream on it played.
    std::string kept_wav_path(uint32_t wave_out_id) const;

private:
    void point_environment_here();
    // The description in force: the file's, or the built-in one when there is no file.
    std::string description_text() const;

    temp_dir root_;
    std::string dir_;
    long long last_written_ns_ = 0;
    saved_environment saved_;
};
