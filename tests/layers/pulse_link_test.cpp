// The pulse layer's link to its server: engine starts and volume calls on one server reuse one
// connection and connect nothing else (neither the layer nor alsa-lib's pulse plugin while the
// engine probes its devices or opens a mixer's stream), and a device that comes or goes between
// two starts is seen at the next start.
#include "device/audio_engine.h"
#include "phoneaud/phoneaud.h"
#include "support/sound_server.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(Servers, PulseLink, testing::Values(server_kind::pulseaudio, server_kind::pipewire),
                         [](const testing::TestParamInfo<server_kind> &info) {
                             return info.param == server_kind::pulseaudio ? "PulseAudio" : "PipeWire";
                         });

} // namespace
