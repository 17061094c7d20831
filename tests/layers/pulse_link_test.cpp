// The pulse layer's link to its server: engine starts and volume calls on one server reuse one
// connection and connect nothing else (neither the layer nor alsa-lib's pulse plugin while the
// engine probes its devices or opens a mixer's stream), and a device that comes or goes between
// two starts is seen at the next start.
#include "device/audio_engine.h"
#include "phoneaud/phoneaud.h"
#include "sound/pulse/pulse_layer.h"
#include "sound/pulse/pulse_link.h"
#include "support/sound_server.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <latch>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The clients that connect to the server, as `pactl subscribe` hears of them.
class server_clients {
public:
    explicit server_clients(const sound_server &server)
        : server_(server), path_(server.folder().file("events.txt")),
          pid_(server.start_client({"pactl", "subscribe"}, path_))
    {
        // It listens once the connection of another client is announced.
        eventually([this] {
            server_.pactl({"info"});
            return lines_with("'new' on client") > 0;
        });
    }
    ~server_clients() { sound_server::stop(pid_); }
    server_clients(const server_clients &) = delete;
    server_clients &operator=(const server_clients &) = delete;

    // The clients announced until now, once what the server announced before this call has been
    // printed: a change made by a pactl of the test's own is waited for; its connection is not
    // counted.
    int connected_so_far()
    {
        const int changes = lines_with("'change' on sink");
        server_.pactl({"set-sink-mute", "line_out", "toggle"});
        eventually([&] { return lines_with("'change' on sink") > changes; });
        ++markers_;
        return lines_with("'new' on client") - markers_;
    }

private:
    int lines_with(const std::string &text) const
    {
        std::ifstream file(path_);
        int count = 0;
        for (std::string line; std::getline(file, line);)
            count += line.find(text) != std::string::npos;
        return count;
    }

    const sound_server &server_;
    std::string path_;
    pid_t pid_;
    int markers_ = 0;
};

// The names of the wave devices the next engine start would list.
std::set<std::string> device_names()
{
    PhoneDeviceList list{};
    list.size = sizeof list;
    EXPECT_EQ(PhoneGetDevices(&list), PHONE_OK);
    std::set<std::string> names;
    for (int i = 0; i < list.count; ++i)
        names.insert(list.entries[i].name);
    return names;
}

// The engine devices of the pulse layer's PCMs that an engine start lists.
int engine_pulse_devices()
{
    if (audio_engine_open() != paNoError)
        return -1;
    int listed = 0;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
        if (const PaDeviceInfo *info = Pa_GetDeviceInfo(i); info && std::strncmp(info->name, "phoneaud_pulse_", 15) == 0)
            ++listed;
    audio_engine_stop();
    return listed;
}

class PulseLink : public testing::TestWithParam<server_kind> {
protected:
    void SetUp() override
    {
        if (!sound_server::installed(GetParam()))
            GTEST_SKIP() << "this sound server is not installed";
        server = std::make_unique<sound_server>(GetParam());
        ASSERT_EQ(InitPhoneAudModule(nullptr), 1);
        ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    }
    void TearDown() override
    {
        if (server)
            UninitPhoneAudModule();
    }

    std::unique_ptr<sound_server> server;
};

TEST_P(PulseLink, EngineStartsAndVolumeCallsConnectNothingAfterTheFirst)
{
    // The first start connects the layer, and probes the devices through the plugin for real.
    ASSERT_EQ(engine_pulse_devices(), 5);
    server_clients clients(*server);
    const int before = clients.connected_so_far();
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(engine_pulse_devices(), 5);
        int32_t speaker = 0, wave = 0;
        EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
        SetPhoneVolume(static_cast<uint32_t>(speaker), static_cast<uint32_t>(wave));
    }
    EXPECT_EQ(clients.connected_so_far(), before);
}

TEST_P(PulseLink, ADeviceThatComesOrGoesBetweenTwoStartsIsSeenAtTheNext)
{
    ASSERT_EQ(engine_pulse_devices(), 5);
    const std::string module =
        server->pactl({"load-module", "module-null-sink", "sink_name=desk_phone",
                       "sink_properties=device.description=Desk"});
    EXPECT_EQ(device_names().count("Desk"), 1u) << "a sink that came";
    EXPECT_EQ(engine_pulse_devices(), 6) << "its PCM opens for the engine";

    server->pactl({"unload-module", module.substr(0, module.find('\n'))});
    EXPECT_EQ(device_names().count("Desk"), 0u) << "a sink that went";
    EXPECT_EQ(engine_pulse_devices(), 5);
}

// How many of `starts` layers started at once on the kept link list a sink named `name`.
int layers_listing(const char *name, int starts)
{
    std::atomic<int> listing{0};
    std::latch together(starts);
    std::vector<std::thread> threads;
    for (int i = 0; i < starts; ++i)
        threads.emplace_back([&] {
            together.arrive_and_wait();
            std::string about;
            const std::shared_ptr<sound_layer> layer = pulse_layer_start(about);
            for (uint32_t id = 0; layer && id < layer->wave_device_count(sound_direction::output); ++id) {
                sound_wave_caps caps{};
                if (layer->wave_device_caps(sound_direction::output, id, caps) == 0 && std::strcmp(caps.name, name) == 0)
                    ++listing;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    return listing.load();
}

// The monitor's handset watch starts layers beside the engine's starts: a start that comes while
// another lists the devices (on a link made afresh, or after a device came) waits for that
// listing rather than copying the one before it, which is none at first.
TEST_P(PulseLink, LayersStartedAtOnceAllListTheDevices)
{
    constexpr int starts = 8;
    for (int round = 0; round < 5; ++round) {
        std::string about;
        pulse_link::forget(pulse_link::reach(pulse_layer::connect_timeout_ms, about));
        EXPECT_EQ(layers_listing("HOLTEK USB PHONE", starts), starts) << "round " << round << " on a new link";
        const std::string module =
            server->pactl({"load-module", "module-null-sink", "sink_name=desk_phone",
                           "sink_properties=device.description=Desk"});
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the link has heard of it
        EXPECT_EQ(layers_listing("Desk", starts), starts) << "round " << round << " after a sink came";
        server->pactl({"unload-module", module.substr(0, module.find('\n'))});
    }
}

// A sink's name reaches alsa-lib's configuration as the device the engine's PCM plays to: every
// byte of it must arrive, or the handset is chosen and its sound goes to another sink.
TEST_P(PulseLink, AHandsetSinkWhoseNameHoldsALineFeedIsTheOneThatPlays)
{
    const std::string name = "line1\nline2";
    server->unplug_handset();
    try {
        server->pactl({"load-module", "module-null-sink", "sink_name=" + name,
                       "sink_properties='device.description=\"HOLTEK USB PHONE\" alsa.card_name=\"HOLTEK USB PHONE\"'"});
    } catch (const std::runtime_error &) {
        GTEST_SKIP() << "this server refuses a sink name with a line feed (PulseAudio does; PipeWire takes it)";
    }
    ASSERT_NE(server->pactl({"list", "short", "sinks"}).find(name), std::string::npos);
    const std::string heard_path = server->folder().file("heard.raw");
    const pid_t listener = server->start_client({"parec", "--device=" + name + ".monitor", "--format=s16le",
                                                 "--rate=8000", "--channels=1", "--raw", "--latency-msec=20"},
                                                heard_path);
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device device;
    ASSERT_TRUE(audio_engine_default_output(device));
    PaStream *stream = nullptr;
    ASSERT_EQ(audio_engine_open_stream(&stream, sound_direction::output, device, 1, paInt16, 8000, 1024, paClipOff),
              paNoError);
    ASSERT_EQ(Pa_StartStream(stream), paNoError);
    std::vector<int16_t> loud(4000);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = i % 8 < 4 ? 12000 : -12000;
    for (int block = 0; block < 4; ++block)
        ASSERT_EQ(Pa_WriteStream(stream, loud.data(), loud.size()), paNoError);
    Pa_StopStream(stream);
    audio_engine_close_stream(stream);
    audio_engine_stop();
    // The last blocks reach the monitor a little after the stream has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sound_server::stop(listener);
    std::ifstream heard(heard_path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(heard)), std::istreambuf_iterator<char>());
    size_t loud_samples = 0;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + at, sizeof sample);
        loud_samples += sample > 4000 || sample < -4000;
    }
    EXPECT_GT(loud_samples, 4000u) << "the sink named with a line feed heard the playback";
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseLink, testing::Values(server_kind::pulseaudio, server_kind::pipewire),
                         [](const testing::TestParamInfo<server_kind> &info) {
                             return info.param == server_kind::pulseaudio ? "PulseAudio" : "PipeWire";
                         });

} // namespace
