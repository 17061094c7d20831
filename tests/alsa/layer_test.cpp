// The ALSA layer on emulated USB handset cards: the wave devices it lists, how it maps each
// card's elements (both namings, and a card with a capture source selector), and volumes, mute
// and the recording source agreeing with amixer in both directions.
#include "sound/alsa/alsa_layer.h"
#include "sound/engine_alsa_config.h"
#include "support/saved_environment.h"
#include "support/usb_card_system.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Returned by opened_mixer::control when the line or its control is not found, so the tests can
// check for presence and absence with a plain comparison.
constexpr uint32_t no_control = 0xFFFFFFFF;

// A failed start is only recorded here, with the layer's own reason, and null is returned: the
// fatal ASSERT macros return without a value and cannot be used in a function that returns one.
std::shared_ptr<sound_layer> start_layer()
{
    std::string about;
    std::shared_ptr<sound_layer> layer = alsa_layer_start(about);
    EXPECT_TRUE(layer) << about;
    return layer;
}

// The running engine's device of that name, or paNoDevice.
PaDeviceIndex engine_device(const std::string &name)
{
    // Works only between Pa_Initialize and Pa_Terminate. On an engine that is not running the
    // count is a negative error code, so the loop body never runs and the result is paNoDevice.
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
        if (Pa_GetDeviceInfo(i)->name == name)
            return i;
    return paNoDevice;
}

// The raw value's own volume, as the layer reads a value it did not write.
uint32_t volume_of_raw(long raw, long max)
{
    // Scales 0..max to 0..65535 and rounds to the nearest: raw 51 of 255 is 13107, raw 4 of 16 is
    // 16383.75 and so 16384. The factor is a double, so the product cannot overflow a long.
    return static_cast<uint32_t>(std::lround(raw * 65535.0 / max));
}

// One card's mixer opened on a layer, with the lookups the library's mixer makes.
struct opened_mixer {
    // Goes from the wave-out id to the card's mixer id, and from that to the handle that the other
    // methods use. The layer is held by reference, so a mixer has to be declared after the layer's
    // shared_ptr and is then closed before the layer is released.
    opened_mixer(sound_layer &layer, uint32_t wave_out_id) : layer(layer)
    {
        uint32_t mixer_id = 0;
        EXPECT_EQ(layer.mixer_get_id(wave_out_id, MIXER_OBJECTF_WAVEOUT, mixer_id), 0);
        EXPECT_EQ(layer.mixer_open(mixer_id, 0, handle), 0);
    }
    ~opened_mixer() { layer.mixer_close(handle); }

    // Looks a line up by component type alone. `found` is cleared first, so nothing of an earlier
    // lookup stays in it; a caller that reuses one sound_line loses its old contents even when
    // this returns false.
    bool line(uint32_t component_type, sound_line &found)
    {
        found = {};
        found.component_type = component_type;
        return layer.mixer_get_line_info(handle, found, MIXER_GETLINEINFOF_COMPONENTTYPE) == 0;
    }
    // Finds the line first, then the control of that type on it. The || stops at the first
    // failure, so a control is never asked for with the id of a line that was not found.
    uint32_t control(uint32_t component_type, uint32_t control_type)
    {
        sound_line found;
        uint32_t id = no_control;
        if (!line(component_type, found) || layer.mixer_get_line_control(handle, found.line_id, control_type, id) != 0)
            return no_control;
        return id;
    }
    // Reads a control that holds one value, such as a volume or a mute, which is what the item
    // count 0 asks for. A source selector refuses that count and has to be read with one value per
    // item.
    uint32_t get(uint32_t control_id)
    {
        // A start value that makes a call which succeeds without storing anything show up in the
        // caller's comparison.
        uint32_t value = 0xDEAD;
        EXPECT_EQ(layer.mixer_get_values(handle, control_id, 0, &value), 0);
        return value;
    }
    void set(uint32_t control_id, uint32_t value) { EXPECT_EQ(layer.mixer_set_values(handle, control_id, 0, &value), 0); }

    sound_layer &layer;
    sound_mixer_handle handle = 0;
};

TEST(AlsaLayer, ListsEachCardPerDirectionByItsNameInTheSettingsOrder)
{
    usb_card_system cards;
    // Set before the start, which takes the cards from it. "missing" names no card and is passed
    // over without using up an id, and the order is the reverse of the default one, so "other"
    // becomes device 0 and "handset" device 1.
    setenv("PHONEAUD_ALSA_CARDS", "missing other, handset", 1);
    const std::shared_ptr<sound_layer> layer = start_layer();
    ASSERT_TRUE(layer);
    struct expected {
        const char *name;
        uint32_t channels;
    };
    // The position in this table is the expected wave device id, the same for input and output.
    const expected devices[] = {{"USB Audio Device", 2}, {"HOLTEK USB PHONE", 1}};
    for (const sound_direction direction : {sound_direction::input, sound_direction::output}) {
        ASSERT_EQ(layer->wave_device_count(direction), 2u);
        for (uint32_t id = 0; id < 2; ++id) {
            sound_wave_caps caps{};
            ASSERT_EQ(layer->wave_device_caps(direction, id, caps), 0);
            EXPECT_STREQ(caps.name, devices[id].name);
            EXPECT_EQ(caps.channels, devices[id].channels);
            char engine_name[64] = {};
            EXPECT_TRUE(layer->wave_device_engine_name(direction, id, engine_name, sizeof engine_name));
            // The engine's name is made of the direction and the id and not of the card's name:
            // output 0 is "phoneaud_alsa_out_0" whichever card the setting puts first.
            EXPECT_EQ(std::string(engine_name),
                      std::string(direction == sound_direction::input ? "phoneaud_alsa_in_" : "phoneaud_alsa_out_") +
                          std::to_string(id));
        }
        // Two cards have the ids 0 and 1, so 2 is the first id that has to be refused.
        sound_wave_caps caps{};
        EXPECT_NE(layer->wave_device_caps(direction, 2, caps), 0);
    }
}

// The preference of each direction is its own: setting one leaves the other as it was, in this
// start's layer and in the next one's, which reads it back from ~/.asoundrc.
TEST(AlsaLayer, SettingOneDirectionsPreferenceKeepsTheOthers)
{
    usb_card_system cards;
    struct step {
        sound_direction direction;
        uint32_t id;
        uint32_t input_after;
        uint32_t output_after;
    };
    const std::shared_ptr<sound_layer> layer = start_layer();
    ASSERT_TRUE(layer);
    // The steps build on each other in one file. As input/output pairs the preferences go 1/0,
    // then stay 1/0 because output 0 was already set, then 1/1, then 0/1.
    for (const step s : {step{sound_direction::input, 1, 1, 0}, step{sound_direction::output, 0, 1, 0},
                         step{sound_direction::output, 1, 1, 1}, step{sound_direction::input, 0, 0, 1}}) {
        SCOPED_TRACE(std::string(s.direction == sound_direction::input ? "input" : "output") + " set to " +
                     std::to_string(s.id));
        ASSERT_EQ(layer->set_preferred_device(s.direction, s.id), 0);
        // The second reader is started anew in each step, after the change was made, so it can
        // know the change only from the file; the first is the layer that made it.
        for (const std::shared_ptr<sound_layer> &reader : {layer, start_layer()}) {
            // 99 is no device's id, so a call that reports success without storing an id fails the
            // comparisons below.
            uint32_t input = 99, output = 99;
            ASSERT_EQ(reader->preferred_device(sound_direction::input, input), 0);
            ASSERT_EQ(reader->preferred_device(sound_direction::output, output), 0);
            EXPECT_EQ(input, s.input_after);
            EXPECT_EQ(output, s.output_after);
        }
    }
}

// A default PCM of the user's own, outside the library's block, is read as alsa-lib opens it:
// through a plug, by a card's name, through an asym, through other PCMs.
TEST(AlsaLayer, TheUsersOwnDefaultPcmIsReadWhereAlsaLibOpensIt)
{
    usb_card_system cards; // "handset" (wave devices 0), "other" (wave devices 1)
    // Each row gives a definition of the default PCM and the ids expected from it. The asym row is
    // the one where the directions differ: playback goes to "other", id 1, and capture through a
    // plug to "handset", id 0. The last row reaches "other" by way of pcm.after, defined below.
    const struct {
        const char *default_pcm;
        uint32_t output;
        uint32_t input;
    } rows[] = {
        {"{ type plug slave.pcm \"other\" }", 1, 1},
        {"\"other\"", 1, 1},
        {"{ type asym playback.pcm \"other\" capture.pcm { type plug slave.pcm \"handset\" } }", 1, 0},
        {"{ type plug slave.pcm \"after\" }", 1, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.default_pcm);
        // The "!" makes alsa-lib replace a default PCM that was defined earlier instead of merging
        // these fields into it. The file has to be complete before the layer starts.
        cards.write_asoundrc(cards.card_definitions() + "pcm.after { type plug slave.pcm \"other\" }\n" +
                             "pcm.!default " + row.default_pcm + "\n");
        const std::shared_ptr<sound_layer> layer = start_layer();
        ASSERT_TRUE(layer);
        uint32_t input = 99, output = 99;
        ASSERT_EQ(layer->preferred_device(sound_direction::output, output), 0);
        ASSERT_EQ(layer->preferred_device(sound_direction::input, input), 0);
        EXPECT_EQ(output, row.output);
        EXPECT_EQ(input, row.input);
    }
}

TEST(AlsaLayer, DoesNotStartWithoutACard)
{
    usb_card_system cards;
    // alsa_layer_start is called directly here, since start_layer would count the expected null as
    // a failure. The reason has to come back in `about`.
    for (const char *setting : {"", "missing"}) {
        setenv("PHONEAUD_ALSA_CARDS", setting, 1);
        std::string about;
        EXPECT_EQ(alsa_layer_start(about), nullptr);
        EXPECT_NE(about.find("no sound card"), std::string::npos) << about;
    }
}

// The layer keeps alsa-lib's configuration between starts while its files are unchanged.
TEST(AlsaLayer, SeesTheConfigurationAsItsFilesHoldItAtEachStart)
{
    usb_card_system cards;
    const saved_environment saved({"XDG_CONFIG_HOME"});
    const auto output_names = [](sound_layer &layer) {
        std::vector<std::string> names;
        for (uint32_t id = 0; id < layer.wave_device_count(sound_direction::output); ++id) {
            sound_wave_caps caps{};
            EXPECT_EQ(layer.wave_device_caps(sound_direction::output, id, caps), 0);
            names.emplace_back(caps.name);
        }
        return names;
    };
    // Set before the first start although the folder does not exist yet, so that the path looked
    // at is the same for all three starts and the last one differs by the new file and the card
    // list.
    const std::string config_home = cards.home() + "/config";
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    std::shared_ptr<sound_layer> layer = start_layer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(output_names(*layer), (std::vector<std::string>{"HOLTEK USB PHONE", "USB Audio Device"}));

    // Rewritten in place at the same length: only the file's times tell the change.
    std::string renamed = cards.card_definitions();
    const size_t at = renamed.find("\"USB Audio Device\"");
    ASSERT_NE(at, std::string::npos);
    // 18 is the length of the name with its two quotes, and the replacement has the same length.
    // Searching with the quotes makes sure that the whole name is matched.
    renamed.replace(at, 18, "\"USB Audio Dev1ce\"");
    cards.write_asoundrc(renamed);
    // The new layer starts while the old one is still held; the assignment releases the old one
    // only afterwards. A start therefore has to notice the change with an earlier layer still
    // there.
    layer = start_layer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(output_names(*layer), (std::vector<std::string>{"HOLTEK USB PHONE", "USB Audio Dev1ce"}));

    // A file that alsa.conf loads beside ~/.asoundrc, created after the last start.
    usb_card_spec third{"third", "Third", "Third USB Card"};
    std::filesystem::create_directories(config_home + "/alsa");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the next start reads it.
    std::ofstream(config_home + "/alsa/asoundrc")
        << usb_card_definitions({third}, cards.home(), PHONEAUD_BUILT_USB_CARD_PLUGIN, PHONEAUD_BUILT_VIRTUAL_PCM_PLUGIN);
    // The third card has to be named here to be listed, and its place in the setting makes it
    // device 2. The renamed second card must still be there, read from the unchanged ~/.asoundrc.
    setenv("PHONEAUD_ALSA_CARDS", "handset other third", 1);
    layer = start_layer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(output_names(*layer),
              (std::vector<std::string>{"HOLTEK USB PHONE", "USB Audio Dev1ce", "Third USB Card"}));
}

// The engine's start probes stand-ins for the layer's plugs; it must learn of each device what
// a probe of the plug itself would have told it, and its streams must open the plugs.
TEST(AlsaLayer, TheEngineListsEachDeviceAsAProbeOfItsPcmWould)
{
    usb_card_system cards;
    const std::shared_ptr<sound_layer> layer = start_layer();
    ASSERT_TRUE(layer);
    // Has to come before Pa_Initialize, which probes the devices once and keeps that list until
    // Pa_Terminate.
    ASSERT_EQ(layer->prepare_engine_start(), 0);
    using listing = std::map<std::string, std::pair<int, int>>; // name: input and output channels
    // Starts the engine, lists its devices and leaves it running, so the caller has to end it. The
    // names are copied into the map because PortAudio's device infos are gone after Pa_Terminate.
    const auto start_and_list = [](bool with_stand_ins) {
        listing listed;
        {
            std::optional<engine_alsa_stand_in_scope> probing;
            if (with_stand_ins)
                probing.emplace();
            EXPECT_EQ(Pa_Initialize(), paNoError);
        }
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
            const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
            listed[info->name] = {info->maxInputChannels, info->maxOutputChannels};
        }
        return listed;
    };
    const listing probed_themselves = start_and_list(false);
    // Without this the second Pa_Initialize would only raise PortAudio's count of initializations
    // and keep the first list, and the comparison would hold for that reason alone.
    Pa_Terminate();
    const listing stood_in = start_and_list(true);
    // Two cards in two directions. The comparison below would also hold for two empty listings, so
    // the size is checked on its own.
    EXPECT_EQ(stood_in.size(), 4u);
    EXPECT_EQ(stood_in, probed_themselves);

    // A stereo stream at 44.1 kHz on the handset's mono speaker: the plug converts.
    const PaDeviceIndex handset = engine_device("phoneaud_alsa_out_0");
    ASSERT_NE(handset, paNoDevice);
    // Asks for two channels on a device whose card has one.
    const PaStreamParameters stereo{handset, 2, paInt16, 0.2, nullptr};
    PaStream *stream = nullptr;
    // With no callback this is a blocking stream. It is opened and closed without being started:
    // the open already fails if the device does not accept the format.
    EXPECT_EQ(Pa_OpenStream(&stream, nullptr, &stereo, 44100, 1024, paClipOff, nullptr, nullptr), paNoError);
    if (stream)
        Pa_CloseStream(stream);
    Pa_Terminate();
}

// A card whose PCM names other PCMs (alsa-lib's own "null", a plugin of the user's own over it)
// opens in the engine as aplay opens it: the engine's configuration holds the definitions it names.
TEST(AlsaLayer, ACardPcmThatNamesOtherPcmsOpensInTheEngineAsInAplay)
{
    usb_card_system cards;
    const std::string wav = cards.home() + "/tone.wav";
    write_tone_wav(wav, 1000, 8000, 1.0, 10000);
    // The three definitions lead to "null" directly, through "inner", and through an asym that
    // names a different PCM for each direction. "inner" names "null" in turn, so the definitions
    // have to be followed over more than one step.
    for (const char *handset_pcm :
         {"{ type plug slave.pcm \"null\" }", "{ type plug slave.pcm \"inner\" }",
          "{ type asym playback.pcm \"inner\" capture.pcm \"null\" }"}) {
        SCOPED_TRACE(handset_pcm);
        // The card definitions already hold a pcm.handset. The "!" replaces it; without that the
        // new fields would be merged into the old definition.
        cards.write_asoundrc(cards.card_definitions() + "pcm.inner { type plug slave { pcm \"null\" } }\n" +
                             "pcm.!handset " + handset_pcm + "\n");
        // Shows first that alsa-lib itself can open the definition, so that a failure further down
        // points at the engine's configuration and not at the row.
        EXPECT_EQ(usb_card_system::run_tool({"aplay", "-q", "-D", "handset", wav}).exit_code, 0);

        const std::shared_ptr<sound_layer> layer = start_layer();
        ASSERT_TRUE(layer);
        ASSERT_EQ(layer->prepare_engine_start(), 0);
        ASSERT_EQ(Pa_Initialize(), paNoError);
        const PaDeviceIndex handset = engine_device("phoneaud_alsa_out_0");
        ASSERT_NE(handset, paNoDevice);
        const PaStreamParameters mono{handset, 1, paInt16, 0.2, nullptr};
        PaStream *stream = nullptr;
        EXPECT_EQ(Pa_OpenStream(&stream, nullptr, &mono, 8000, 1024, paClipOff, nullptr, nullptr), paNoError);
        if (stream) {
            // 1024 samples are 1024 frames because the stream is mono; the write below takes its
            // count in frames.
            const std::vector<int16_t> block(1024, 0);
            EXPECT_EQ(Pa_StartStream(stream), paNoError);
            // A blocking write needs a stream that was opened without a callback and has been
            // started.
            EXPECT_EQ(Pa_WriteStream(stream, block.data(), 1024), paNoError);
            // Closing a running stream drops what has not been played yet, so the test does not
            // wait for the block to play out.
            Pa_CloseStream(stream);
        }
        // Ends the engine in every round, so that the next row's Pa_Initialize probes the new
        // configuration.
        Pa_Terminate();
    }
}

TEST(AlsaLayer, MapsTheElementsOfEitherNaming)
{
    usb_card_system cards;
    const std::shared_ptr<sound_layer> layer = start_layer();
    ASSERT_TRUE(layer);
    // Device 0 is the handset, whose speaker element is called "Speaker"; device 1 is the other
    // card, where an element called "PCM" has that role. All checks below must hold for both.
    for (const auto &[id, speaker] : {std::pair{0u, "Speaker"}, std::pair{1u, "PCM"}}) {
        SCOPED_TRACE(speaker);
        opened_mixer mixer(*layer, id);
        char product[sound_name_bytes] = {};
        ASSERT_EQ(layer->mixer_product_name(mixer.handle, product), 0);
        EXPECT_STREQ(product, id == 0 ? "HOLTEK USB PHONE" : "USB Audio Device");

        sound_line line;
        ASSERT_TRUE(mixer.line(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, line));
        EXPECT_STREQ(line.name, speaker);
        EXPECT_NE(mixer.control(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME), no_control);
        EXPECT_NE(mixer.control(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_MUTE), no_control);
        // The speakers' element is the card's only playback element besides the microphone's
        // monitoring: there is no separate wave-out line.
        EXPECT_FALSE(mixer.line(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, line));
        // The failed lookup has cleared `line`, which is why the speakers' line is fetched again
        // before its connections are read.
        ASSERT_EQ(line.connections, 0u);
        ASSERT_TRUE(mixer.line(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, line));
        EXPECT_EQ(line.connections, 1u);
        // A source is asked for by its destination's line and an index below `connections`. The
        // copy keeps the destination's fields, and with one connection the only index is 0.
        sound_line source = line;
        source.source = 0;
        ASSERT_EQ(layer->mixer_get_line_info(mixer.handle, source, MIXER_GETLINEINFOF_SOURCE), 0);
        EXPECT_STREQ(source.name, "Mic");
        EXPECT_EQ(source.component_type, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);

        ASSERT_TRUE(mixer.line(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, line));
        EXPECT_EQ(line.connections, 1u);
        // With a single capture source the selector is of the MIXER type; a card with a capture
        // source element has a MUX in its place, as the test of that card shows.
        EXPECT_EQ(mixer.control(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX), no_control);
        const uint32_t selector = mixer.control(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MIXER);
        ASSERT_NE(selector, no_control);
        sound_list_text text{};
        ASSERT_EQ(layer->mixer_get_list_texts(mixer.handle, selector, 1, &text), 0);
        EXPECT_STREQ(text.name, "Mic");
        EXPECT_EQ(text.param2, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
        // Details of a selector come one per item, of a volume as one value.
        uint32_t values[2] = {};
        // This selector has one item, so 1 is the only count that fits. Both the 0 that suits a
        // volume and a count of 2 are refused.
        EXPECT_NE(layer->mixer_get_values(mixer.handle, selector, 0, values), 0);
        EXPECT_NE(layer->mixer_get_values(mixer.handle, selector, 2, values), 0);
    }
}

TEST(AlsaLayer, APcmElementBesideTheSpeakersIsTheWaveOutLine)
{
    usb_card_spec card{"handset", "PHONE", "HOLTEK USB PHONE"};
    // Gives the card a "PCM" playback element in addition to "Speaker". "PCM" is then no longer
    // taken for the speakers, as it is on the default "other" card.
    card.wave = true;
    usb_card_system cards({card});
    const std::shared_ptr<sound_layer> layer = start_layer();
    opened_mixer mixer(*layer, 0);
    sound_line line;
    ASSERT_TRUE(mixer.line(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, line));
    EXPECT_STREQ(line.name, "Speaker");
    EXPECT_EQ(line.connections, 2u); // the wave-out line and the microphone's monitoring
    ASSERT_TRUE(mixer.line(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, line));
    EXPECT_STREQ(line.name, "PCM");
    EXPECT_EQ(line.destination, 0u);
    const uint32_t wave = mixer.control(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const uint32_t speaker = mixer.control(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
    ASSERT_NE(wave, no_control);
    ASSERT_NE(wave, speaker);
    // Opposite ends of the range are written, so two controls mapped to the same or to swapped
    // elements cannot pass. The ranges differ too: this PCM element goes to 255, the speaker to
    // 151.
    mixer.set(wave, 65535);
    mixer.set(speaker, 0);
    EXPECT_EQ(cards.element_values("handset", "PCM Playback Volume"), (std::vector<long>{255, 255}));
    EXPECT_EQ(cards.element_values("handset", "Speaker Playback Volume"), (std::vector<long>{0, 0}));
    cards.set_element_values("handset", "PCM Playback Volume", {51, 51});
    EXPECT_EQ(mixer.get(wave), volume_of_raw(51, 255));
}

TEST(AlsaLayer, VolumesAndMuteAgreeWithAmixerBothWays)
{
    usb_card_system cards;
    for (const auto &[id, card, element] :
         {std::tuple{0u, "handset", "Speaker"}, std::tuple{1u, "other", "PCM"}}) {
        SCOPED_TRACE(card);
        const std::string playback_volume = std::string(element) + " Playback Volume";
        const std::string playback_switch = std::string(element) + " Playback Switch";
        {
            // Layer and mixer live only in this block. The mixer is closed first and then the
            // layer released, so the start after the block is a new one.
            const std::shared_ptr<sound_layer> layer = start_layer();
            opened_mixer mixer(*layer, id);
            const uint32_t volume = mixer.control(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
            const uint32_t mute = mixer.control(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_MUTE);

            struct written {
                uint32_t volume;
                long raw;
            };
            // 32768 * 151 / 65535 is 75.5006 and so raw 76, while 100 comes to 0.23 and so raw 0.
            // Raw 0 alone would read as 0, so getting 100 back shows that the layer returns the
            // written volume as long as the raw value still matches it.
            for (const written w : {written{32768, 76}, written{100, 0}, written{65535, 151}, written{0, 0}}) {
                mixer.set(volume, w.volume);
                EXPECT_EQ(cards.element_values(card, playback_volume), (std::vector<long>{w.raw, w.raw}));
                EXPECT_EQ(mixer.get(volume), w.volume) << "a written volume reads back as written";
            }
            for (const long raw : {17L, 151L, 1L}) {
                // A value the layer did not write replaces the remembered volume: raw 17 reads as
                // 7378 and raw 1 as 434.
                cards.set_element_values(card, playback_volume, {raw, raw});
                EXPECT_EQ(mixer.get(volume), volume_of_raw(raw, 151));
            }
            // A balance set elsewhere reads as its louder side.
            cards.set_element_values(card, playback_volume, {40, 90});
            // Raw 90 of 151 reads as 39061; the quieter side, raw 40, would read as 17360.
            EXPECT_EQ(mixer.get(volume), volume_of_raw(90, 151));

            // The two have opposite senses: mute 1 is playback switch 0, and mute 0 is switch 1.
            mixer.set(mute, 1);
            EXPECT_EQ(cards.element_values(card, playback_switch), (std::vector<long>{0}));
            cards.set_element_values(card, playback_switch, {1});
            EXPECT_EQ(mixer.get(mute), 0u);
            mixer.set(mute, 0);
            EXPECT_EQ(cards.element_values(card, playback_switch), (std::vector<long>{1}));
            // The switch is a boolean: any value but 0 mutes, and reads back as 1.
            mixer.set(mute, 2);
            EXPECT_EQ(cards.element_values(card, playback_switch), (std::vector<long>{0}));
            EXPECT_EQ(mixer.get(mute), 1u);
            mixer.set(mute, 0);
            // 40000 becomes raw 92, which on its own reads as 39929. The 40000 expected after the
            // next start can therefore not be worked out from the card's value and has to be kept
            // beyond this layer.
            mixer.set(volume, 40000);
        }
        // The next engine start's layer still reads the written volume back exactly.
        const std::shared_ptr<sound_layer> layer = start_layer();
        opened_mixer mixer(*layer, id);
        EXPECT_EQ(mixer.get(mixer.control(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME)), 40000u);
    }
}

TEST(AlsaLayer, TheMicrophoneIsRecordedWithItsCaptureVolume)
{
    usb_card_system cards;
    const std::shared_ptr<sound_layer> layer = start_layer();
    opened_mixer mixer(*layer, 0);
    sound_line wave_in;
    ASSERT_TRUE(mixer.line(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, wave_in));
    sound_line mic = wave_in;
    mic.source = 0;
    ASSERT_EQ(layer->mixer_get_line_info(mixer.handle, mic, MIXER_GETLINEINFOF_SOURCE), 0);
    uint32_t volume = no_control;
    // Asked for by line id and not through opened_mixer::control, which searches by component
    // type: the microphone is also a source of the speakers' line, with the same type, and the
    // search could give its monitoring volume.
    ASSERT_EQ(layer->mixer_get_line_control(mixer.handle, mic.line_id, MIXERCONTROL_CONTROLTYPE_VOLUME, volume), 0);
    mixer.set(volume, 65535);
    EXPECT_EQ(cards.element_values("handset", "Mic Capture Volume"), (std::vector<long>{16}));
    cards.set_element_values("handset", "Mic Capture Volume", {4});
    EXPECT_EQ(mixer.get(volume), volume_of_raw(4, 16));
    // Its playback volume (the monitoring) is another control.
    EXPECT_EQ(cards.element_values("handset", "Mic Playback Volume"), (std::vector<long>{0}));

    const uint32_t selector = mixer.control(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MIXER);
    uint32_t on = 0;
    // The item's value has the sense of the capture switch itself, so 0 turns recording off;
    // unlike a mute it is not inverted.
    ASSERT_EQ(layer->mixer_set_values(mixer.handle, selector, 1, &on), 0);
    EXPECT_EQ(cards.element_values("handset", "Mic Capture Switch"), (std::vector<long>{0}));
    cards.set_element_values("handset", "Mic Capture Switch", {1});
    ASSERT_EQ(layer->mixer_get_values(mixer.handle, selector, 1, &on), 0);
    EXPECT_EQ(on, 1u);
}

TEST(AlsaLayer, ACaptureSourceSelectorIsAMuxOverItsSources)
{
    usb_card_spec card{"handset", "PHONE", "HOLTEK USB PHONE"};
    // Gives the card a second capture source, "Line", and with it the "Capture Source" element
    // that chooses between the two.
    card.line_input = true;
    usb_card_system cards({card});
    const std::shared_ptr<sound_layer> layer = start_layer();
    opened_mixer mixer(*layer, 0);
    const uint32_t mux = mixer.control(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
    ASSERT_NE(mux, no_control);
    sound_list_text texts[2] = {};
    ASSERT_EQ(layer->mixer_get_list_texts(mixer.handle, mux, 2, texts), 0);
    // The items come in the simple mixer's order of elements.
    const int line = std::string(texts[0].name) == "Line" ? 0 : 1;
    EXPECT_STREQ(texts[line].name, "Line");
    EXPECT_STREQ(texts[1 - line].name, "Mic");
    EXPECT_EQ(texts[line].param2, MIXERLINE_COMPONENTTYPE_SRC_LINE);
    EXPECT_EQ(texts[1 - line].param2, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);

    uint32_t values[2] = {};
    // A mux takes one value per item, with 1 at the chosen one. Choosing "Line" sets the card's
    // element to 1, and 0 stands for "Mic".
    values[line] = 1;
    ASSERT_EQ(layer->mixer_set_values(mixer.handle, mux, 2, values), 0);
    EXPECT_EQ(cards.element_values("handset", "Capture Source"), (std::vector<long>{1}));
    cards.set_element_values("handset", "Capture Source", {0});
    // `values` still holds the earlier choice of "Line", so the layer has to store both items for
    // the two checks below to pass.
    ASSERT_EQ(layer->mixer_get_values(mixer.handle, mux, 2, values), 0);
    EXPECT_EQ(values[1 - line], 1u);
    EXPECT_EQ(values[line], 0u);
}

TEST(AlsaLayer, StaleAndUnknownHandlesAreRefused)
{
    usb_card_system cards;
    const std::shared_ptr<sound_layer> layer = start_layer();
    sound_mixer_handle handle = 0;
    // The two default cards have the mixers 0 and 1, so 2 is unknown. The wave-out id 2 at the end
    // is refused for the same reason.
    EXPECT_NE(layer->mixer_open(2, 0, handle), 0);
    ASSERT_EQ(layer->mixer_open(0, 0, handle), 0);
    ASSERT_EQ(layer->mixer_close(handle), 0);
    // The handle is stale from the first close on. A second close and each later use of it have to
    // return an error.
    EXPECT_NE(layer->mixer_close(handle), 0);
    sound_line line{};
    line.component_type = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    EXPECT_NE(layer->mixer_get_line_info(handle, line, MIXER_GETLINEINFOF_COMPONENTTYPE), 0);
    uint32_t value = 0;
    EXPECT_NE(layer->mixer_get_values(handle, 1, 0, &value), 0);
    EXPECT_NE(layer->mixer_set_values(handle, 1, 0, &value), 0);
    uint32_t mixer_id = 0;
    EXPECT_NE(layer->mixer_get_id(2, MIXER_OBJECTF_WAVEOUT, mixer_id), 0);
}

} // namespace
