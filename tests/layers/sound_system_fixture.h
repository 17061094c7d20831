// The sound systems the behaviour suite runs on, each set from outside as another program would
// set it: the virtual system through its description and state files, a sound server through
// pactl, parec and paplay, plain ALSA on emulated USB cards through amixer and ~/.asoundrc.
//
// Every system has the same devices: wave-out 0 "Virtual Sound Card", 1 "HOLTEK USB PHONE",
// 2 "Line Out"; wave-in 0 "Virtual Sound Card", 1 "HOLTEK USB PHONE" (whose microphone hears a
// 440 Hz tone while talk() runs); wave devices 0 are the system's preferred ones at the start.
// Volumes are control values, 0 to 65535.
#pragma once

#include "sound/sound_layer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The servers' "_tcp" kinds are reached over TCP at a port of 127.0.0.1 rather than at their local
// socket.
enum class system_kind { virtual_system, pulseaudio, pipewire, alsa, pulseaudio_tcp, pipewire_tcp };

constexpr uint32_t other_card_id = 0, handset_id = 1, line_out_id = 2;
constexpr uint32_t talk_frequency_hz = 440;

class sound_system_fixture {
public:
    virtual ~sound_system_fixture() = default;

    // The fixture of `kind`, started; null when this machine cannot run it (the reason in `why`).
    static std::unique_ptr<sound_system_fixture> start(system_kind kind, std::string &why);

    // The name PhoneGetDevices gives for the sound system.
    virtual std::string sound_system() const = 0;

    // The speaker volume and mute of wave-out device `id` (other_card_id or handset_id), and the
    // microphone volume of wave-in device `id`.
    virtual uint32_t speaker_volume(uint32_t id) const = 0;
    virtual void set_speaker_volume(uint32_t id, uint32_t value) = 0;
    virtual bool muted(uint32_t id) const = 0;
    virtual void set_muted(uint32_t id, bool muted) = 0;
    virtual uint32_t microphone_volume(uint32_t id) const = 0;
    virtual void set_microphone_volume(uint32_t id, uint32_t value) = 0;

    // The wave volume the library's playback on the handset gets, while it plays.
    virtual uint32_t playback_wave_volume() const = 0;

    // The system's preferred wave device of a direction, by wave id.
    virtual uint32_t preferred(sound_direction direction) const = 0;
    virtual void set_preferred(sound_direction direction, uint32_t id) = 0;

    // Listens to the handset's speaker from now on; heard() stops and gives what it received,
    // as 8000 Hz mono samples.
    virtual void listen() {}
    virtual std::vector<int16_t> heard() = 0;
    // Takes the handset away: no device is named as the handset any more.
    virtual void unplug_handset() = 0;
    // Brings the handset back after unplug_handset, as it is plugged in again (it may come after
    // the other devices); false where this system cannot.
    virtual bool plug_in_handset() { return false; }
    // Whether unplug_handset takes the handset's devices away from under the library's streams on
    // them (a server's sink and source unloaded, a card pulled out), rather than only renaming
    // them.
    virtual bool unplugging_takes_the_handsets_streams_away() const { return true; }
    // Takes the handset's device of one direction away while a stream of the library runs on it,
    // as a sound server's module is unloaded (the server then moves the stream elsewhere); false
    // where this system has no such thing.
    virtual bool take_away_under_stream(sound_direction) { return false; }
    // Takes the whole sound system away, as a server that exits does; false when this system
    // cannot go away.
    virtual bool vanish() { return false; }
    // Makes the handset's wave devices the system's default as a user does by hand, outside
    // anything the library writes, through a PCM of the user's own; false where the system has no
    // such setting.
    virtual bool prefer_handset_by_hand() { return false; }
    // Defines the handset's device as a plugin over another device definition of the user's, named
    // by its name, as a user's configuration may; false where devices are no such definitions.
    virtual bool route_handset_through_named_pcm() { return false; }
    // Holds the whole sound system where it is, as a server stopped by SIGSTOP: it keeps its
    // connections and answers nothing until let go with hold(false). False when this system
    // cannot be held.
    virtual bool hold(bool) { return false; }
    // From now on the library reaches the system's server through a relay of the test's own (a
    // local socket that passes every connection on); false where the system has no server.
    virtual bool pass_through_relay() { return false; }
    // Through the relay: holds the system, as hold(true) does, from the moment the library next
    // connects to it (a server that hangs exactly as a stream opens); hold(false) lets it go.
    virtual void hold_at_next_connection() {}
    // Whether that hold has begun.
    virtual bool held_by_relay() const { return false; }
    // Speaks into the handset's microphone until quiet().
    virtual void talk() {}
    virtual void quiet() {}
};

// The frequency of a tone, from its zero crossings; the silence around it is left out.
double tone_frequency(const std::vector<int16_t> &samples, double sample_rate);
