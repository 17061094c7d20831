/*
 * Puts three kinds of sound system behind one test interface: the library's virtual system, a
 * private PulseAudio or PipeWire server, and plain ALSA on emulated cards.
 * sound_system_fixture::start picks one, or returns null with a reason. Volumes, mutes and
 * preferences are set and read from outside the library, so a test can compare what the library
 * did with what the system holds. Device ids index the same order everywhere: another card, the
 * handset, then the line out, which has no input side. What the handset played comes back from
 * heard() as samples, whose pitch tone_frequency estimates.
 */
#include "sound_system_fixture.h"

#include "support/socket_relay.h"
#include "support/sound_server.h"
#include "support/usb_card_system.h"
#include "support/virtual_system.h"
#include "support/wav_file.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include <alsa/asoundlib.h>

#include <unistd.h>

#include "sound/virtual/virtual_builtin_description.h"

namespace {

using json = nlohmann::json;

// Samples whose magnitude is below this count as silence when tone_frequency trims the two ends of
// a recording.
constexpr int16_t silence_level = 1000;
constexpr double listen_rate = 8000;

// Reads and sets the mixer controls directly in the virtual system, and plugs or unplugs the
// handset by rewriting the JSON description of the devices. No other process takes part.
class virtual_fixture final : public sound_system_fixture {
public:
    virtual_fixture() : sound_(description()) { sound_.set_speed(1); }

    std::string sound_system() const override { return "virtual"; }
    // Mixer i serves wave devices i.
    uint32_t speaker_volume(uint32_t id) const override { return sound_.control_value(id, speaker_volume_control); }
    void set_speaker_volume(uint32_t id, uint32_t value) override
    {
        sound_.set_control_value(id, speaker_volume_control, value);
    }
    bool muted(uint32_t id) const override { return sound_.control_value(id, speaker_mute_control) != 0; }
    void set_muted(uint32_t id, bool muted) override { sound_.set_control_value(id, speaker_mute_control, muted); }
    uint32_t microphone_volume(uint32_t id) const override
    {
        return sound_.control_value(id, microphone_volume_control);
    }
    void set_microphone_volume(uint32_t id, uint32_t value) override
    {
        sound_.set_control_value(id, microphone_volume_control, value);
    }
    // Taken from the handset's mixer alone, since only the handset's playback is of interest to
    // the tests.
    uint32_t playback_wave_volume() const override { return sound_.control_value(handset_id, wave_volume_control); }
    uint32_t preferred(sound_direction direction) const override { return sound_.preferred_device(direction); }
    void set_preferred(sound_direction direction, uint32_t id) override { sound_.set_preferred_device(direction, id); }
    std::vector<int16_t> heard() override { return to_samples16(read_wav(sound_.kept_wav_path(handset_id)).data); }
    // The virtual handset keeps its devices and takes another name, which no longer matches.
    void unplug_handset() override
    {
        // Starts from the full description each time, not from the one now in force, so repeated
        // calls give the same text. Both directions are renamed, because the handset has an entry
        // in each list.
        json text = json::parse(description());
        for (const char *direction : {"wave_in", "wave_out"})
            text[direction][handset_id]["name"] = "Another USB Device";
        sound_.write_description(text.dump());
    }
    bool plug_in_handset() override
    {
        // Writing the unchanged description gives the handset its matching name back in both
        // directions, which undoes unplug_handset.
        sound_.write_description(description());
        return true;
    }
    // The handset's PCM stays where it was under its new name.
    bool unplugging_takes_the_handsets_streams_away() const override { return false; }

private:
    // The built-in description's control ids, the same in both mixers.
    static constexpr uint32_t speaker_volume_control = 1, speaker_mute_control = 2, wave_volume_control = 3,
                              microphone_volume_control = 5;

    // The built-in description (the handset's microphone hears 440 Hz) with a third wave-out device.
    static std::string description()
    {
        // The extra entry is appended, so the ids of the built-in devices stay as they are and the
        // line out takes the next one.
        json text = json::parse(virtual_builtin_description_json());
        text["wave_out"].push_back({{"name", "Line Out"}, {"channels", 2}});
        return text.dump();
    }

    virtual_system sound_;
};

// Drives a private sound server through pactl, parec and paplay, which are clients separate from
// the library's own connection. An optional relay can stand between the library and the server;
// pass_through_relay puts it there through the process environment, and the destructor takes it
// out again.
class server_fixture final : public sound_system_fixture {
public:
    server_fixture(server_kind kind, server_reach reach) : server_(kind, reach) {}
    ~server_fixture() override
    {
        // Both clients may still be running if a test ended early, before heard() or quiet(). They
        // are stopped while the server still exists, since members are destroyed only after this
        // body.
        sound_server::stop(listener_);
        sound_server::stop(talker_);
        relay_.reset();
        // Without a relay the environment was never touched here, so there is nothing to put back.
        if (!relayed_server_)
            return;
        // Done before server_ is destroyed, so that PULSE_SERVER no longer names a relay that is
        // gone.
        setenv("PULSE_SERVER", relayed_server_->c_str(), 1);
        if (saved_client_configuration_)
            setenv("PULSE_CLIENTCONFIG", saved_client_configuration_->c_str(), 1);
        else
            unsetenv("PULSE_CLIENTCONFIG");
    }

    std::string sound_system() const override { return "pulse"; }
    uint32_t speaker_volume(uint32_t id) const override { return control_value(server_.volume(sink_names[id], false)); }
    void set_speaker_volume(uint32_t id, uint32_t value) override
    {
        server_.pactl({"set-sink-volume", sink_names[id], std::to_string(server_volume(value))});
    }
    bool muted(uint32_t id) const override { return server_.muted(sink_names[id]); }
    void set_muted(uint32_t id, bool muted) override
    {
        server_.pactl({"set-sink-mute", sink_names[id], muted ? "1" : "0"});
    }
    uint32_t microphone_volume(uint32_t id) const override
    {
        return control_value(server_.volume(source_names[id], true));
    }
    // The volume of this process's stream on handset_out, from "pactl list sink-inputs".
    uint32_t playback_wave_volume() const override
    {
        // The short list has one line per sink, with index, name and more, separated by tabs.
        const std::string sinks = server_.pactl({"list", "short", "sinks"});
        // Cutting just before the name leaves a text that ends in the handset's index:
        // "0\tother_card...\n1\thandset_out" gives a text ending in "1". That is why the check in
        // the loop compares the end of this text.
        const std::string handset_index = sinks.substr(0, sinks.find("\thandset_out"));
        const std::string inputs = server_.pactl({"list", "sink-inputs"});
        // The process id tells the library's stream from others on the same sink, such as the one
        // paplay opens in talk().
        const std::string own = "application.process.id = \"" + std::to_string(getpid()) + "\"";
        // Takes one block at a time, from its heading to the next heading or to the end of the
        // text. The start moves on before the checks, so a skipped block cannot be visited twice.
        for (size_t start = inputs.find("Sink Input #"); start != std::string::npos;) {
            const size_t next = inputs.find("Sink Input #", start + 1);
            const std::string block = inputs.substr(start, next == std::string::npos ? std::string::npos : next - start);
            start = next;
            const size_t sink = block.find("Sink: ");
            const size_t line_end = block.find('\n', sink);
            const std::string sink_index = block.substr(sink + 6, line_end - sink - 6);
            if (block.find(own) == std::string::npos || handset_index.rfind(sink_index) != handset_index.size() - sink_index.size())
                continue;
            // "Volume: mono: 16384 /  25% / ..." (or one entry per channel)
            const size_t volume = block.find(": ", block.find("\tVolume: ") + 9);
            // The search began after the "Volume: " label, so it stopped at the colon behind the
            // first channel's name, and the number follows. For "mono: 16384" the result is 16384
            // * 65535 / 65536 = 16383.75, rounded to 16384. Other channels are not looked at.
            return control_value(static_cast<uint32_t>(std::stoul(block.substr(volume + 2))));
        }
        // An exception rather than 0, which a test could not tell from a stream turned down
        // completely.
        throw std::runtime_error("no stream of this process plays on handset_out: " + inputs);
    }
    void set_microphone_volume(uint32_t id, uint32_t value) override
    {
        server_.pactl({"set-source-volume", source_names[id], std::to_string(server_volume(value))});
    }
    uint32_t preferred(sound_direction direction) const override
    {
        const std::string name = server_.default_device(direction == sound_direction::input);
        const bool input = direction == sound_direction::input;
        // The two tables differ in length, three sinks and two sources, so the bound must follow
        // the direction.
        const uint32_t count = input ? std::size(source_names) : std::size(sink_names);
        for (uint32_t id = 0; id < count; ++id)
            if (name == (input ? source_names[id] : sink_names[id]))
                return id;
        // The server's default is a device outside the tables, so it has no id here.
        return WAVE_MAPPER;
    }
    void set_preferred(sound_direction direction, uint32_t id) override
    {
        const bool input = direction == sound_direction::input;
        server_.pactl({input ? "set-default-source" : "set-default-sink", input ? source_names[id] : sink_names[id]});
    }

    // Records what arrives at the handset sink's monitor, as 16-bit mono at 8000 Hz. It must run
    // before the playback starts, as heard() only collects what this client has written.
    void listen() override
    {
        heard_path_ = server_.folder().file("heard.raw");
        listener_ = server_.start_client({"parec", "--device=handset_out.monitor", "--format=s16le", "--rate=8000",
                                          "--channels=1", "--raw", "--latency-msec=20"},
                                         heard_path_);
    }
    std::vector<int16_t> heard() override
    {
        // The last blocks reach the monitor a little after the stream has ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The recorder is stopped before its file is read, so the file no longer grows. Clearing
        // the pid keeps the destructor from stopping a process id that may by then belong to
        // another process.
        sound_server::stop(listener_);
        listener_ = -1;
        std::ifstream file(heard_path_, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A recorder stopped in the middle of a sample leaves an odd byte; it is dropped, so 4001
        // bytes become 2000 samples.
        return to_samples16(std::vector<uint8_t>(bytes.begin(), bytes.end() - static_cast<long>(bytes.size() % 2)));
    }
    void unplug_handset() override { server_.unplug_handset(); }
    bool plug_in_handset() override
    {
        server_.plug_in_handset();
        return true;
    }
    // Only the side that the stream uses goes away; the handset's other direction stays on the
    // server.
    bool take_away_under_stream(sound_direction direction) override
    {
        if (direction == sound_direction::input)
            server_.unplug_handset_source();
        else
            server_.unplug_handset_sink();
        return true;
    }
    // Here the server as a whole stops, not just the handset's devices as in
    // take_away_under_stream.
    bool vanish() override
    {
        server_.stop_server();
        return true;
    }
    bool hold(bool held) override
    {
        // Ending a hold also releases the relay, so a single hold(false) undoes both hold(true)
        // and a hold that began with hold_at_next_connection.
        server_.hold_server(held);
        if (!held && relay_)
            relay_->release();
        return true;
    }
    // Must come before the library connects, since a client reads these variables when it makes
    // its connection. Call it once per fixture: a second call would save the relay's own client
    // configuration as the one to restore.
    bool pass_through_relay() override
    {
        relay_ = std::make_unique<socket_relay>(server_.folder().file("relay"), server_.socket_path());
        // Kept for the destructor, which also takes its presence as the sign that the environment
        // has to be restored.
        relayed_server_ = server_.address();
        setenv("PULSE_SERVER", relay_->address().c_str(), 1);
        // The relay passes bytes alone, not the descriptors of shared memory.
        const std::string configuration = server_.folder().file("relay-client.conf");
        std::ofstream(configuration) << "enable-shm = no\nenable-memfd = no\n";
        // An unset variable is remembered as nullopt, distinct from a set but empty one, so the
        // destructor can unset it again. The value is copied because the setenv below may
        // invalidate the pointer getenv returned.
        saved_client_configuration_ = std::getenv("PULSE_CLIENTCONFIG") ? std::optional<std::string>(std::getenv("PULSE_CLIENTCONFIG")) : std::nullopt;
        setenv("PULSE_CLIENTCONFIG", configuration.c_str(), 1);
        return true;
    }
    // Has no effect without pass_through_relay, in which case held_by_relay also stays false.
    void hold_at_next_connection() override
    {
        if (relay_)
            relay_->hold_at_next_connection();
    }
    bool held_by_relay() const override { return relay_ && relay_->held(); }
    void talk() override
    {
        const std::string tone = server_.folder().file("talk.wav");
        write_tone_wav(tone, talk_frequency_hz, static_cast<uint32_t>(listen_rate), 10, 12000);
        talker_ = server_.start_client({"paplay", "--device=handset_out", tone}, server_.folder().file("talker.out"));
    }
    void quiet() override
    {
        sound_server::stop(talker_);
        talker_ = -1;
    }

private:
    // The position in these tables is the device id used by the tests, so the order has to agree
    // with the ids of the other fixtures.
    static constexpr const char *sink_names[] = {"other_card", "handset_out", "line_out"};
    static constexpr const char *source_names[] = {"other_mic", "handset_mic"};

    // The server's scale: 65536 is full volume, and 65535 control steps span it.
    static uint32_t server_volume(uint32_t value) { return static_cast<uint32_t>(std::lround(value * 65536.0 / 65535.0)); }
    // Inverse of server_volume for control values: 32768 is sent as 32769 and reads back as 32768.
    // The server can go above full volume, so larger values are capped at 65535.
    static uint32_t control_value(uint32_t volume)
    {
        return std::min<uint32_t>(65535, static_cast<uint32_t>(std::lround(volume * 65535.0 / 65536.0)));
    }

    // Declared before the relay, which is built on this server's folder and socket, so that it is
    // destroyed after it.
    sound_server server_;
    std::unique_ptr<socket_relay> relay_;
    std::optional<std::string> relayed_server_; // PULSE_SERVER before the relay took its place
    std::optional<std::string> saved_client_configuration_;
    std::string heard_path_;
    pid_t listener_ = -1;
    pid_t talker_ = -1;
};

// Plain ALSA on emulated USB cards: "card" ("Virtual Sound Card"), "handset" and "lineout"
// ("Line Out", playback only), with volumes of 65536 steps so that a value set with amixer is the
// value the library reads. The preference is the marked block of the private ~/.asoundrc, read
// and written here as a user would edit it.
class alsa_fixture final : public sound_system_fixture {
public:
    alsa_fixture() : cards_(cards())
    {
        // These calls write the first ~/.asoundrc with a preference block, so each test begins
        // with the other card preferred in both directions, not the handset.
        set_preferred(sound_direction::output, other_card_id);
        set_preferred(sound_direction::input, other_card_id);
    }

    std::string sound_system() const override { return "alsa"; }
    uint32_t speaker_volume(uint32_t id) const override { return value(card_names[id], "Speaker Playback Volume"); }
    void set_speaker_volume(uint32_t id, uint32_t volume) override
    {
        // The speaker's volume has two channels, and both get the value; the switch and the
        // microphone take a single one.
        set_value(card_names[id], "Speaker Playback Volume", volume, 2);
    }
    bool muted(uint32_t id) const override { return value(card_names[id], "Speaker Playback Switch") == 0; }
    void set_muted(uint32_t id, bool muted) override
    {
        set_value(card_names[id], "Speaker Playback Switch", muted ? 0 : 1, 1);
    }
    uint32_t microphone_volume(uint32_t id) const override { return value(card_names[id], "Mic Capture Volume"); }
    void set_microphone_volume(uint32_t id, uint32_t volume) override
    {
        set_value(card_names[id], "Mic Capture Volume", volume, 1);
    }
    uint32_t playback_wave_volume() const override { return value("handset", "PCM Playback Volume"); }
    uint32_t preferred(sound_direction direction) const override
    {
        // Parses the private file alone into a fresh tree, without alsa-lib's global
        // configuration, so that only a preference written in that file is found.
        const std::string text = cards_.asoundrc();
        snd_config_t *config = nullptr;
        snd_input_t *input = nullptr;
        snd_config_top(&config);
        snd_input_buffer_open(&input, text.data(), static_cast<ssize_t>(text.size()));
        const int loaded = snd_config_load(config, input);
        snd_input_close(input);
        const char *side = direction == sound_direction::input ? "pcm.default.capture.pcm" : "pcm.default.playback.pcm";
        snd_config_t *node = nullptr;
        const char *name = nullptr;
        std::string pcm;
        if (loaded >= 0 && snd_config_search(config, side, &node) >= 0) {
            snd_config_t *slave = nullptr;
            // An entry may name its PCM directly, as in playback.pcm "handset", or be a compound
            // whose slave.pcm holds the name. Both forms lead to the same device.
            if (snd_config_get_string(node, &name) >= 0 ||
                (snd_config_search(node, "slave.pcm", &slave) >= 0 && snd_config_get_string(slave, &name) >= 0))
                pcm = name;
        }
        // The string from snd_config_get_string belongs to the tree, so it had to be copied into
        // pcm before this.
        snd_config_delete(config);
        // Without a preference alsa-lib's default is its first card.
        const uint32_t count = direction == sound_direction::input ? 2 : 3;
        // The line out has no capture side, so input compares just the first two names.
        for (uint32_t id = 0; id < count; ++id)
            if (pcm == card_names[id])
                return id;
        // No entry for this side, or a file that did not load, counts as no preference and gives
        // 0. A name that is none of the cards gives WAVE_MAPPER.
        return pcm.empty() ? 0 : WAVE_MAPPER;
    }
    // Rebuilds the whole file from the card definitions and preferred_, so edits made to it by
    // hand or by the library do not outlive this call.
    void set_preferred(sound_direction direction, uint32_t id) override
    {
        preferred_[direction == sound_direction::input] = card_names[id];
        std::string text = cards_.card_definitions();
        text += "# >>> phoneaud preferred devices (written by libphoneaud, which replaces this block as a whole)\n";
        // The block always states both sides: after set_preferred(output, 1) on a new fixture it
        // reads playback.pcm "handset" capture.pcm "card".
        text += "pcm.!default { type asym playback.pcm \"" + preferred_[0] + "\" capture.pcm \"" + preferred_[1] + "\" }\n";
        text += "# <<< phoneaud preferred devices\n";
        cards_.write_asoundrc(text);
    }
    bool prefer_handset_by_hand() override
    {
        // The default reaches the handset in two steps, through a PCM named mine, and the marked
        // block is absent, as in a file that a user wrote alone.
        cards_.write_asoundrc(cards_.card_definitions() + "pcm.mine { type plug slave.pcm \"handset\" }\n" +
                              "pcm.!default { type plug slave.pcm \"mine\" }\n");
        return true;
    }
    // Gives the handset's definition another name and puts a plug PCM under the old one, so
    // "handset" still opens but is now one step away from the device. The rest of the file, with
    // its preference, is kept.
    bool route_handset_through_named_pcm() override
    {
        std::string text = cards_.asoundrc();
        const size_t handset = text.find("pcm.handset {");
        // Stops the test here, as it would otherwise run on the unchanged configuration and prove
        // nothing.
        if (handset == std::string::npos)
            throw std::runtime_error("no handset PCM in ~/.asoundrc");
        text.replace(handset, std::string("pcm.handset {").size(), "pcm.handset_device {");
        cards_.write_asoundrc(text + "pcm.handset { type plug slave.pcm \"handset_device\" }\n");
        return true;
    }
    std::vector<int16_t> heard() override { return to_samples16(read_wav(cards_.kept_wav_path("handset")).data); }
    // The handset's card is pulled out: its PCM no longer opens, its control announces it.
    void unplug_handset() override { cards_.unplug("handset"); }
    bool plug_in_handset() override
    {
        cards_.plug_in("handset");
        return true;
    }
    // While a stream runs, the handset's PCM is pulled out under it, as a USB handset is unplugged.
    bool vanish() override
    {
        cards_.unplug("handset");
        return true;
    }

private:
    static constexpr const char *card_names[] = {"card", "handset", "lineout"};

    static std::vector<usb_card_spec> cards()
    {
        std::vector<usb_card_spec> cards = {
            usb_card_spec{"card", "Card", "Virtual Sound Card"},
            usb_card_spec{"handset", "PHONE", "HOLTEK USB PHONE"},
            usb_card_spec{"lineout", "Line", "Line Out"},
        };
        // Sets what the cards share; the exceptions follow after the loop, because it would
        // overwrite the handset's single channel with 2.
        for (usb_card_spec &card : cards) {
            card.fine_steps = true;
            card.speed = 1;
            card.tone_hz = talk_frequency_hz;
            card.channels = 2;
        }
        cards[1].wave = true;
        cards[1].channels = 1;
        cards[1].unpluggable = true;
        // Leaves the line out with playback only, which is why preferred() looks at two names for
        // input.
        cards[2].capture = false;
        return cards;
    }

    uint32_t value(const char *card, const char *element) const
    {
        // Reads the first channel only; set_value gives each channel the same value, so one is
        // enough for what was set here.
        return static_cast<uint32_t>(cards_.element_values(card, element).front());
    }
    void set_value(const char *card, const char *element, uint32_t value, size_t channels)
    {
        cards_.set_element_values(card, element, std::vector<long>(channels, value));
    }

    usb_card_system cards_;
    // Both sides are remembered because each write of the block needs the two. The initial names
    // make the block complete even at the constructor's first call, when only the output has been
    // chosen.
    std::string preferred_[2] = {"card", "card"}; // output, input
};

} // namespace

// Returns null and fills why when this build or machine cannot run the kind, so the caller can
// report the reason. On success why is left as it was.
std::unique_ptr<sound_system_fixture> sound_system_fixture::start(system_kind kind, std::string &why)
{
    if (kind == system_kind::virtual_system)
        return std::make_unique<virtual_fixture>();
    if (kind == system_kind::alsa) {
#if PHONEAUD_WITH_ALSA
        return std::make_unique<alsa_fixture>();
#else
        why = "this build has no ALSA layer (PHONEAUD_WITH_ALSA is off)";
        return nullptr;
#endif
    }
#if !PHONEAUD_WITH_PULSE
    why = "this build has no pulse layer (PHONEAUD_WITH_PULSE is off)";
    return nullptr;
#endif
    // Each kind splits into a server and a way to reach it: pipewire_tcp becomes PipeWire over
    // TCP. A kind not named in these two conditions ends up as PipeWire on a local socket.
    const server_kind server = kind == system_kind::pulseaudio || kind == system_kind::pulseaudio_tcp
                                   ? server_kind::pulseaudio
                                   : server_kind::pipewire;
    const server_reach reach = kind == system_kind::pulseaudio_tcp || kind == system_kind::pipewire_tcp
                                   ? server_reach::tcp
                                   : server_reach::local_socket;
    // Checked before the fixture is made, since its constructor already builds the server.
    if (!sound_server::installed(server)) {
        why = "the sound server's programs are not installed";
        return nullptr;
    }
    return std::make_unique<server_fixture>(server, reach);
}

// Estimates the pitch from sign changes, two for each period: 880 changes over 8000 samples at
// 8000 Hz give 880 / 2 / 1 = 440. Only silence at the ends is cut off; a pause inside stays in the
// length and lowers the result, so the same 880 changes over two seconds give 220.
double tone_frequency(const std::vector<int16_t> &samples, double sample_rate)
{
    size_t first = 0, last = samples.size();
    while (first < last && std::abs(samples[first]) < silence_level)
        ++first;
    while (last > first && std::abs(samples[last - 1]) < silence_level)
        --last;
    // A recording that is empty or all silence ends with first equal to last. Returning here
    // avoids dividing by a length of zero, and a single sample has no neighbour to compare with.
    if (last - first < 2)
        return 0;
    int crossings = 0;
    // Zero counts as positive, so a wave that passes through an exact 0 is counted once for that
    // crossing, not twice.
    for (size_t i = first + 1; i < last; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    return crossings / 2.0 / (static_cast<double>(last - first) / sample_rate);
}
