// Reading descriptions: the built-in one, a custom one using every feature, and bad ones, which
// are refused with a message naming the file and the fault while the layer goes without devices.
#include "log_capture.h"
#include "sound/virtual/virtual_builtin_description.h"
#include "sound/virtual/virtual_description.h"
#include "sound/virtual/virtual_layer.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

// Wave devices and mixers are identified by their position in the description's lists, so index 1
// is the highest id here. The size assertions come before the indexing because a failed ASSERT
// leaves the test, which keeps a short list from being read past its end.
TEST(VirtualDescription, BuiltInHasTheHandsetWithTheHighestIdBesideAPreferredCard)
{
    virtual_description description;
    std::string error;
    ASSERT_TRUE(virtual_description_parse(virtual_builtin_description_json(), description, error)) << error;

    EXPECT_EQ(description.mapper_name, "Microsoft Sound Mapper");
    for (const sound_direction direction : {sound_direction::input, sound_direction::output}) {
        const auto &devices = description.devices(direction);
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_NE(devices[0].name, "HOLTEK USB PHONE");
        EXPECT_EQ(devices[1].name, "HOLTEK USB PHONE");
        EXPECT_EQ(devices[0].channels, 2u);
        EXPECT_EQ(devices[1].channels, 2u);
        EXPECT_FALSE(devices[0].caps_fails || devices[1].caps_fails);
        // Preferred device 0 is the other card in both directions, so code that simply takes the
        // preferred device doesn't get the handset.
        EXPECT_EQ(description.preferred(direction), 0u);
    }
    // The two capture devices differ in tone, and neither names a source.
    EXPECT_EQ(description.wave_in[1].tone_hz, 440u);
    EXPECT_EQ(description.wave_in[0].tone_hz, 1000u);
    EXPECT_TRUE(description.wave_in[0].source.empty() && description.wave_in[1].source.empty());

    ASSERT_EQ(description.mixers.size(), 2u);
    for (uint32_t id = 0; id < 2; ++id) {
        const virtual_mixer &mixer = description.mixers[id];
        // Mixer and wave device ids run in parallel: mixer 1 bears the name of playback device 1
        // and serves capture device 1 and playback device 1, and nothing else.
        EXPECT_EQ(mixer.name, description.wave_out[id].name);
        EXPECT_EQ(mixer.wave_in, std::vector<uint32_t>{id});
        EXPECT_EQ(mixer.wave_out, std::vector<uint32_t>{id});
        ASSERT_EQ(mixer.destinations.size(), 2u);

        const virtual_line &speakers = mixer.destinations[0];
        EXPECT_EQ(speakers.component_type, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
        ASSERT_EQ(speakers.controls.size(), 2u);
        EXPECT_EQ(speakers.controls[0].type, MIXERCONTROL_CONTROLTYPE_VOLUME);
        EXPECT_EQ(speakers.controls[0].initial, std::vector<uint32_t>{32768});
        EXPECT_EQ(speakers.controls[1].type, MIXERCONTROL_CONTROLTYPE_MUTE);
        EXPECT_EQ(speakers.controls[1].initial, std::vector<uint32_t>{0});
        ASSERT_EQ(speakers.sources.size(), 1u);
        EXPECT_EQ(speakers.sources[0].component_type, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
        ASSERT_EQ(speakers.sources[0].controls.size(), 1u);
        EXPECT_EQ(speakers.sources[0].controls[0].initial, std::vector<uint32_t>{32768});

        const virtual_line &recording = mixer.destinations[1];
        EXPECT_EQ(recording.component_type, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
        ASSERT_EQ(recording.sources.size(), 2u);
        EXPECT_EQ(recording.sources[0].component_type, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
        EXPECT_EQ(recording.sources[1].component_type, MIXERLINE_COMPONENTTYPE_SRC_LINE);
        ASSERT_EQ(recording.controls.size(), 1u);
        const virtual_control &mux = recording.controls[0];
        EXPECT_EQ(mux.type, MIXERCONTROL_CONTROLTYPE_MUX);
        ASSERT_EQ(mux.items.size(), 2u);
        // A selector item refers to its source line by line id, and the items follow the order of
        // the sources. The initial value has one number per item in that same order, so {1, 0}
        // turns on item 0, whose line is the microphone.
        EXPECT_EQ(mux.items[0].line_id, recording.sources[0].line_id);
        EXPECT_EQ(mux.items[1].line_id, recording.sources[1].line_id);
        EXPECT_EQ(mux.items[0].name, recording.sources[0].name);
        EXPECT_EQ(mux.initial, (std::vector<uint32_t>{1, 0})); // the microphone is selected
        for (const virtual_line &source : recording.sources) {
            ASSERT_EQ(source.controls.size(), 1u);
            EXPECT_EQ(source.controls[0].type, MIXERCONTROL_CONTROLTYPE_VOLUME);
            EXPECT_EQ(source.controls[0].initial, std::vector<uint32_t>{32768});
        }
    }
}

// Types by number and by name, defaults, faults, a MIXER selector with item names of its own.
constexpr const char *custom_description = R"({
  "mapper_name": "Test Mapper",
  "wave_in": [ { "name": "Mic A", "channels": 1, "source": "mic.wav" },
               { "name": "Mic B", "caps_fails": true, "tone": 2500 } ],
  "wave_out": [ { "name": "Out A", "channels": 6 } ],
  "preferred": { "wave_in": 1 },
  "mixers": [ { "name": "Mixer A", "wave_in": [1, 0], "wave_out": [0], "open_fails": true,
    "destinations": [ { "type": 7, "name": "Capture", "line_id": 100,
      "controls": [ { "type": "mixer", "id": 10, "details_fails": true,
                      "items": [ { "param1": 101, "name": "Mic" }, { "param1": 102 } ] } ],
      "sources": [ { "type": 4099, "name": "Microphone", "line_id": 101 },
                   { "type": "line", "name": "Aux", "line_id": 102,
                     "controls": [ { "type": 1342373889, "id": 11, "query_fails": true } ] } ] } ] } ]
})";

// The description gives some fields and leaves others out, so each expectation shows either a
// value carried over unchanged or the default that takes its place.
TEST(VirtualDescription, CustomDescriptionKeepsWhatItSaysAndFillsTheRest)
{
    virtual_description description;
    std::string error;
    ASSERT_TRUE(virtual_description_parse(custom_description, description, error)) << error;

    EXPECT_EQ(description.mapper_name, "Test Mapper");
    ASSERT_EQ(description.wave_in.size(), 2u);
    EXPECT_EQ(description.wave_in[0].channels, 1u);
    EXPECT_EQ(description.wave_in[0].source, "mic.wav");
    // This device has a source but no tone, and the default tone is filled in all the same.
    EXPECT_EQ(description.wave_in[0].tone_hz, virtual_default_tone_hz);
    EXPECT_FALSE(description.wave_in[0].caps_fails);
    // Mic B gives no channel count and gets 2, while Mic A above keeps its 1.
    EXPECT_EQ(description.wave_in[1].channels, 2u);
    EXPECT_TRUE(description.wave_in[1].caps_fails);
    EXPECT_EQ(description.wave_in[1].tone_hz, 2500u);
    ASSERT_EQ(description.wave_out.size(), 1u);
    EXPECT_EQ(description.wave_out[0].channels, 6u);
    EXPECT_EQ(description.preferred_in, 1u);
    // The "preferred" object names only a capture device; the playback side falls back to id 0.
    EXPECT_EQ(description.preferred_out, 0u);

    ASSERT_EQ(description.mixers.size(), 1u);
    const virtual_mixer &mixer = description.mixers[0];
    // The order of the list is kept as written, [1, 0], and not sorted by id.
    EXPECT_EQ(mixer.wave_in, (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(mixer.open_fails);
    EXPECT_FALSE(mixer.lookup_fails);
    // at() throws when a list is too short, which the test framework reports as a failure of this
    // test, whereas plain indexing would be undefined behaviour.
    const virtual_line &capture = mixer.destinations.at(0);
    // Types given as numbers are the Windows mixer constants themselves: 7 is the wave-in
    // destination, and 4099 is 0x1003, the microphone source. The second source gives its type by
    // name, "line", and ends up as the same kind of constant.
    EXPECT_EQ(capture.component_type, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    EXPECT_EQ(capture.sources.at(0).component_type, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
    EXPECT_EQ(capture.sources.at(1).component_type, MIXERLINE_COMPONENTTYPE_SRC_LINE);

    const virtual_control &selector = capture.controls.at(0);
    EXPECT_EQ(selector.type, MIXERCONTROL_CONTROLTYPE_MIXER);
    EXPECT_TRUE(selector.details_fails);
    EXPECT_EQ(selector.initial, (std::vector<uint32_t>{0, 0})); // a MIXER starts with nothing on
    EXPECT_EQ(selector.items.at(0).name, "Mic");
    EXPECT_EQ(selector.items.at(1).name, "Aux"); // named after its line

    const virtual_control &volume = capture.sources[1].controls.at(0);
    // The number 1342373889 is 0x50030001, the constant for a volume control. With no "value" in
    // the text, the control starts as a single 0.
    EXPECT_EQ(volume.type, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(volume.initial, std::vector<uint32_t>{0});
    EXPECT_TRUE(volume.query_fails);
    // The lookups search the whole mixer, including controls on source lines, and return the
    // address of the element inside the description, not a copy. Such a pointer is good only while
    // the description lives and its lists aren't changed. An id that the mixer lacks, such as 12,
    // gives a null pointer.
    EXPECT_EQ(virtual_mixer_control(mixer, 11), &volume);
    EXPECT_EQ(virtual_mixer_line(mixer, 102), &capture.sources[1]);
    EXPECT_EQ(virtual_mixer_control(mixer, 12), nullptr);
}

// Wraps the JSON of one or more destinations in an otherwise valid description: one playback
// device, and one mixer that serves it. The fault under test is then the only one, and the paths
// in the messages begin with mixers[0].destinations[0]. The argument is pasted in as it stands, so
// it must be valid JSON for the refusal to concern its content.
std::string mixer_with(const std::string &destinations)
{
    return R"({ "wave_out": [ { "name": "Out" } ], "mixers": [ { "name": "M", "wave_out": [0], "destinations": [)" +
           destinations + "] } ] }";
}

// One row of the table. Both parameterised tests below run on each row, once through the parser
// alone and once through the layer.
struct bad_description {
    // Also becomes the test's name once its punctuation is replaced, so two rows must not differ
    // in spaces or punctuation alone.
    const char *what;
    std::string text;
    // Matched as a substring, so a row may give just the tail of a path, such as controls[0].type,
    // when the destination in front of it adds nothing.
    const char *message; // the part of the refusal that says what is wrong
};

// Many rows sit just past a limit: a name of 32 characters where 31 fit, or line id 4294967296,
// one more than 32 bits hold. Device references are checked against the number of devices, so with
// one playback device the valid range is 0 to 0 and id 1 is refused. A direction with no devices
// has no valid range at all and gets a message of its own. The last row nests 100000 lists, which
// must end in an ordinary refusal and not exhaust the stack.
const std::vector<bad_description> bad_descriptions = {
    {"not JSON", "{ \"wave_in\": [", "not valid JSON"},
    {"not an object", "[]", "the document: must be an object"},
    {"misspelt key", R"({ "wave_ins": [] })", "wave_ins: is not a known key"},
    {"misspelt fault", R"({ "wave_out": [ { "name": "Out", "caps_fail": true } ] })",
     "wave_out[0].caps_fail: is not a known key"},
    {"name of 32 characters", R"({ "wave_out": [ { "name": "12345678901234567890123456789012" } ] })",
     "wave_out[0].name: is longer than 31 bytes"},
    {"empty name", R"({ "wave_in": [ { "name": "" } ] })", "wave_in[0].name: must not be empty"},
    {"missing name", R"({ "wave_in": [ { "channels": 2 } ] })", "wave_in[0].name: is missing"},
    {"channels as text", R"({ "wave_in": [ { "name": "In", "channels": "2" } ] })",
     "wave_in[0].channels: must be a whole number"},
    {"negative channels", R"({ "wave_in": [ { "name": "In", "channels": -1 } ] })",
     "wave_in[0].channels: must lie in 0 to 65535"},
    {"fault not a boolean", R"({ "wave_in": [ { "name": "In", "caps_fails": 1 } ] })",
     "wave_in[0].caps_fails: must be true or false"},
    {"tone of 0 Hz", R"({ "wave_in": [ { "name": "In", "tone": 0 } ] })", "wave_in[0].tone: must lie in 1 to 96000"},
    {"source on a playback device", R"({ "wave_out": [ { "name": "Out", "source": "a.wav" } ] })",
     "wave_out[0].source: is not a known key"},
    {"keep on a capture device", R"({ "wave_in": [ { "name": "In", "keep": false } ] })",
     "wave_in[0].keep: is not a known key"},
    {"keep not a boolean", R"({ "wave_out": [ { "name": "Out", "keep": "no" } ] })",
     "wave_out[0].keep: must be true or false"},
    {"devices not a list", R"({ "wave_out": { "name": "Out" } })", "wave_out: must be a list"},
    {"preferred device missing", R"({ "wave_out": [ { "name": "Out" } ], "preferred": { "wave_out": 1 } })",
     "preferred.wave_out: must lie in 0 to 0"},
    {"preferred device of an empty direction", R"({ "preferred": { "wave_in": 0 } })",
     "preferred.wave_in: there are no such wave devices"},
    {"mixer serving a missing device", R"({ "wave_out": [ { "name": "Out" } ], "mixers": [ { "name": "M", "wave_out": [3] } ] })",
     "mixers[0].wave_out[0]: must lie in 0 to 0"},
    {"device served by two mixers",
     R"({ "wave_out": [ { "name": "Out" } ], "mixers": [ { "name": "M", "wave_out": [0] }, { "name": "N", "wave_out": [0] } ] })",
     "mixers[1].wave_out[0]: the wave device already has a mixer"},
    {"mixer name of 32 characters", R"({ "mixers": [ { "name": "12345678901234567890123456789012" } ] })",
     "mixers[0].name: is longer than 31 bytes"},
    {"line id used twice",
     mixer_with(R"({ "type": "speakers", "name": "S", "line_id": 5, "sources": [ { "type": "wave_out", "name": "W", "line_id": 5 } ] })"),
     "mixers[0].destinations[0].sources[0].line_id: line id 5 is used twice"},
    {"control id used twice on a source line",
     mixer_with(R"({ "type": "speakers", "name": "S", "line_id": 5, "sources": [ { "type": "wave_out", "name": "W", "line_id": 6, "controls": [ { "type": "volume", "id": 3 } ] }, { "type": "line", "name": "L", "line_id": 7, "controls": [ { "type": "volume", "id": 3 } ] } ] })"),
     "mixers[0].destinations[0].sources[1].controls[0].id: control id 3 is used twice"},
    {"control id used twice",
     mixer_with(R"({ "type": "speakers", "name": "S", "line_id": 5, "controls": [ { "type": "volume", "id": 3 }, { "type": "mute", "id": 3 } ] })"),
     "mixers[0].destinations[0].controls[1].id: control id 3 is used twice"},
    {"selector item naming no line",
     mixer_with(R"({ "type": "wave_in", "name": "R", "line_id": 5, "controls": [ { "type": "mux", "id": 1, "items": [ { "param1": 99 } ] } ] })"),
     "selector control 1 item 0 names line id 99, which the mixer does not have"},
    {"selector without items",
     mixer_with(R"({ "type": "wave_in", "name": "R", "line_id": 5, "controls": [ { "type": "mux", "id": 1 } ] })"),
     "mixers[0].destinations[0].controls[0].items: a selector needs at least one item"},
    {"selector value of the wrong length",
     mixer_with(R"({ "type": "wave_in", "name": "R", "line_id": 5, "controls": [ { "type": "mux", "id": 1, "items": [ { "param1": 5 } ], "value": [1, 0] } ] })"),
     "controls[0].value: a selector's value is a list of one number per item"},
    {"items on a volume",
     mixer_with(R"({ "type": "speakers", "name": "S", "line_id": 5, "controls": [ { "type": "volume", "id": 1, "items": [] } ] })"),
     "controls[0].items: belongs to selector controls only"},
    {"unknown control type name",
     mixer_with(R"({ "type": "speakers", "name": "S", "line_id": 5, "controls": [ { "type": "bass", "id": 1 } ] })"),
     "controls[0].type: names no known type"},
    {"unknown control type number",
     mixer_with(R"({ "type": "speakers", "name": "S", "line_id": 5, "controls": [ { "type": 12345, "id": 1 } ] })"),
     "controls[0].type: is not a known type"},
    {"line id above 32 bits", mixer_with(R"({ "type": "speakers", "name": "S", "line_id": 4294967296 })"),
     "mixers[0].destinations[0].line_id: must lie in 0 to 4294967295"},
    {"sources of a source line",
     mixer_with(R"({ "type": "speakers", "name": "S", "line_id": 5, "sources": [ { "type": "line", "name": "L", "line_id": 6, "sources": [] } ] })"),
     "mixers[0].destinations[0].sources[0].sources: is not a known key"},
    {"deeply nested lists", R"({ "wave_in": [)" + std::string(100000, '[') + std::string(100000, ']') + "] }",
     "wave_in[0]: must be an object"},
};

// The test framework finds this overload by argument-dependent lookup, so it has to stay in the
// namespace of the type. It prints the short label in place of the row's contents, one of which
// has a text of more than 200000 characters.
void PrintTo(const bad_description &description, std::ostream *out)
{
    *out << description.what;
}

// Has no state of its own; it only gives the tests access to the current row through GetParam().
class BadDescription : public testing::TestWithParam<bad_description> {};

TEST_P(BadDescription, IsRefusedSayingWhatIsWrong)
{
    virtual_description description;
    std::string error;
    // Both checks are EXPECT, so if a bad text is accepted the second one still runs and prints
    // whatever message there was.
    EXPECT_FALSE(virtual_description_parse(GetParam().text, description, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

TEST_P(BadDescription, LeavesTheLayerWithoutDevicesAndLogsTheFileAndTheFault)
{
    // Created before the layer, so that what the layer logs when it reads the description is
    // captured.
    const log_capture log;
    virtual_system sound(GetParam().text);
    virtual_layer layer;

    // A count has no room for an error code, so a refused description shows up here as 0 devices.
    // The calls below hand their results back through a parameter and report the refusal as a
    // nonzero return value.
    EXPECT_EQ(layer.wave_device_count(sound_direction::input), 0u);
    EXPECT_EQ(layer.wave_device_count(sound_direction::output), 0u);
    sound_wave_caps caps{};
    EXPECT_NE(layer.wave_device_caps(sound_direction::output, 0, caps), 0);
    uint32_t mixer_id = 0;
    // The flag says that the 0 is the id of a playback device, whose mixer is being asked for.
    EXPECT_NE(layer.mixer_get_id(0, MIXER_OBJECTF_WAVEOUT, mixer_id), 0);
    uint32_t preferred = 0;
    EXPECT_NE(layer.preferred_device(sound_direction::output, preferred), 0);
    EXPECT_NE(layer.set_preferred_device(sound_direction::output, 0), 0);
    EXPECT_NE(layer.prepare_engine_start(), 0);

    // Read after all the calls, since the refusal may be logged by whichever call first reads the
    // description. The log must hold both the path of the file and the fault, because the parser's
    // message alone doesn't say which file to mend.
    const std::string logged = log.text();
    EXPECT_NE(logged.find(sound.description_path()), std::string::npos) << logged;
    EXPECT_NE(logged.find(GetParam().message), std::string::npos) << logged;
}

INSTANTIATE_TEST_SUITE_P(Table, BadDescription, testing::ValuesIn(bad_descriptions),
                         [](const testing::TestParamInfo<bad_description> &info) {
                             // Test names may hold only letters, digits and underscores, so "tone
                             // of 0 Hz" becomes "tone_of_0_Hz". The names must also be unique
                             // within the suite.
                             std::string name = info.param.what;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(VirtualDescriptionFile, AFileThatCannotBeReadOrIsTooLargeIsRefused)
{
    struct file_case {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing. They must return
        // void for ASSERT_EQ to compile inside them, and a failed assertion there leaves only the
        // lambda, not the test.
        void (*make)(const std::string &path);
        const char *message;
    };
    const file_case cases[] = {
        {"a directory", [](const std::string &path) { std::filesystem::create_directory(path); }, "refused"},
        {"over 1 MiB",
         [](const std::string &path) {
             // The text starts with a valid description followed by 2 << 20 = 2097152 spaces,
             // which JSON allows, so size is the only ground for refusal. The stream closes when
             // the lambda ends, which puts the whole file on disk before the layer looks at it.
             std::ofstream file(path);
             file << "{ \"mapper_name\": \"M\" }" << std::string(2 << 20, ' ');
         },
         "is larger than 1 MiB"},
        // Links are not followed and FIFOs not waited on: the file must be the directory's own.
        {"a symbolic link to a valid description",
         [](const std::string &path) {
             // The target is itself a valid description, so a reader that followed the link would
             // accept it and the case would fail.
             const std::string elsewhere = path + ".elsewhere";
             std::ofstream(elsewhere) << "{ \"mapper_name\": \"M\" }";
             std::filesystem::create_symlink(elsewhere, path);
         },
         "is a symbolic link"},
        {"a FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "is not a regular file"},
    };
    for (const file_case &test : cases) {
        SCOPED_TRACE(test.what);
        // Capture, system and layer are made anew for each case, so a message from one case can't
        // satisfy the check of the next.
        const log_capture log;
        virtual_system sound;
        // The path has to be free first: neither a symbolic link nor a FIFO can be created where a
        // file already stands.
        sound.remove_description();
        test.make(sound.description_path());
        virtual_layer layer;
        // Zero devices also shows that the entry wasn't taken for a missing file, since in that
        // case the built-in description would supply two playback devices.
        EXPECT_EQ(layer.wave_device_count(sound_direction::output), 0u);
        EXPECT_NE(log.text().find(test.message), std::string::npos) << log.text();
    }
}

// A missing file is the one case that falls back to the built-in description. A file that exists
// but is refused leaves the layer with no devices, as the tests above show.
TEST(VirtualDescriptionFile, WithoutAFileTheBuiltInDescriptionServes)
{
    virtual_system sound;
    sound.remove_description();
    virtual_layer layer;
    ASSERT_EQ(layer.wave_device_count(sound_direction::input), 2u);
    sound_wave_caps caps{};
    // Id 1 is the handset, the second device in the list. The call is asserted first because the
    // name in caps means something only after it succeeds.
    ASSERT_EQ(layer.wave_device_caps(sound_direction::input, 1, caps), 0);
    EXPECT_STREQ(caps.name, "HOLTEK USB PHONE");
    EXPECT_STREQ(layer.mapper_name(), "Microsoft Sound Mapper");
}

// The same layer object is used throughout, so each count shows that it noticed the rewritten file
// without being created again.
TEST(VirtualDescriptionFile, AMendedDescriptionIsTakenAtTheNextCall)
{
    virtual_system sound(R"({ "wave_out": [ { "name": "First" } ] })");
    virtual_layer layer;
    ASSERT_EQ(layer.wave_device_count(sound_direction::output), 1u);

    // The text breaks off inside a list. The count drops to 0, so the layer doesn't go on serving
    // the last good description, in which "First" was present.
    sound.write_description("{ \"wave_out\": [");
    EXPECT_EQ(layer.wave_device_count(sound_direction::output), 0u);

    // A refusal doesn't stick: once the file is valid again the devices return, and the added one
    // gets id 1 from its place in the list.
    sound.write_description(R"({ "wave_out": [ { "name": "First" }, { "name": "Second" } ] })");
    ASSERT_EQ(layer.wave_device_count(sound_direction::output), 2u);
    sound_wave_caps caps{};
    ASSERT_EQ(layer.wave_device_caps(sound_direction::output, 1, caps), 0);
    EXPECT_STREQ(caps.name, "Second");
}

} // namespace
