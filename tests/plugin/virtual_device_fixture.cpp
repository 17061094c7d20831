/*
 * Builds ALSA configuration text for virtual PCMs, loads it into the test process and runs
 * PortAudio on the result. Definitions go through start_engine, which loads them before it
 * initialises PortAudio; streams are then opened by PCM name. A flag set by a successful start
 * tells teardown whether PortAudio has to be ended. Separate helpers supply repeatable sample
 * bytes and a clock.
 */
#include "virtual_device_fixture.h"

#include "sound/virtual/virtual_plugin_path.h"

#include <cstring>
#include <random>
#include <sstream>
#include <time.h>

const test_sample_format test_u8{"U8", paUInt8, 1, 1};
const test_sample_format test_s16{"S16", paInt16, 2, 1};
const test_sample_format test_s32{"S32", paInt32, 4, 1};
const test_sample_format test_f32{"FLOAT", paFloat32, 4, 3};

std::string playback_pcm(const std::string &name, unsigned channels, const std::string &speed,
                         const std::string &record)
{
    std::ostringstream text;
    // The "!" makes alsa-lib replace an existing definition of that name instead of merging into
    // it.
    text << "pcm.!" << name << " {\n  type phoneaud_virtual\n  stream \"playback\"\n  channels " << channels
         << "\n  speed \"" << speed << "\"\n  record \"" << record << "\"\n}\n";
    return text.str();
}

std::string capture_pcm(const std::string &name, unsigned channels, const std::string &speed,
                        const std::string &source, double tone_hz)
{
    std::ostringstream text;
    text << "pcm.!" << name << " {\n  type phoneaud_virtual\n  stream \"capture\"\n  channels " << channels
         << "\n  speed \"" << speed << "\"\n";
    // With an empty source the key is left out altogether, while the tone is written either way.
    if (!source.empty())
        text << "  source \"" << source << "\"\n";
    text << "  tone " << tone_hz << "\n}\n";
    return text.str();
}

std::vector<uint8_t> test_pattern(const test_sample_format &format, size_t samples, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(samples * format.bytes);
    for (size_t i = 0; i < samples; ++i) {
        uint8_t *sample = bytes.data() + i * format.bytes;
        // One draw per sample whatever the format, so a given seed always yields the same bytes.
        const uint32_t bits = random();
        if (format.portaudio == paFloat32) {
            // The top 24 bits fit a float exactly, so nothing rounds up to 1.0: 0 gives -1.0,
            // 0x80000000 gives 0.0, and 0xffffffff gives just under 1.0.
            const float value = static_cast<float>(bits >> 8) / (1 << 23) - 1.0f;
            std::memcpy(sample, &value, sizeof value);
        } else {
            std::memcpy(sample, &bits, format.bytes);
        }
    }
    return bytes;
}

double monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Only differences between two readings mean anything, as the clock's starting point is
    // arbitrary.
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

void virtual_device_test::TearDown()
{
    stop_engine();
}

bool virtual_device_test::define_pcms(const std::string &definitions)
{
    const std::string plugin = virtual_plugin_path();
    EXPECT_FALSE(plugin.empty()) << "the plugin is built beside the tests";
    const int added = engine_alsa_config_set("pcm_type.phoneaud_virtual { lib \"" + plugin + "\" }\n" + definitions);
    EXPECT_EQ(added, 0) << definitions;
    return added == 0;
}

bool virtual_device_test::start_engine(const std::string &definitions)
{
    // PortAudio lists its devices during Pa_Initialize, so PCMs defined after it would not be
    // found.
    if (!define_pcms(definitions))
        return false;
    const PaError started = Pa_Initialize();
    EXPECT_EQ(started, paNoError) << Pa_GetErrorText(started);
    engine_started_ = started == paNoError;
    return engine_started_;
}

void virtual_device_test::stop_engine()
{
    // Pa_Terminate must pair with a successful Pa_Initialize; clearing the flag lets a test stop
    // the engine itself before TearDown calls this again.
    if (engine_started_)
        Pa_Terminate();
    engine_started_ = false;
}

PaDeviceIndex virtual_device_test::device(const std::string &name) const
{
    // A negative count, PortAudio's error result, skips the loop and gives paNoDevice.
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
        if (const PaDeviceInfo *info = Pa_GetDeviceInfo(i); info && name == info->name)
            return i;
    return paNoDevice;
}

PaStream *virtual_device_test::open_stream(bool input, const std::string &name, const test_sample_format &format,
                                           int channels, double rate)
{
    const PaDeviceIndex index = device(name);
    EXPECT_NE(index, paNoDevice) << name << " is not listed";
    // EXPECT_NE records the failure but does not return, so the bad index is stopped here.
    if (index == paNoDevice)
        return nullptr;
    const PaStreamParameters parameters{index, channels, format.portaudio, 0.2, nullptr};
    PaStream *stream = nullptr;
    // One direction is always null, making the stream half duplex, and the null callback selects
    // blocking reads and writes.
    const PaError opened = Pa_OpenStream(&stream, input ? &parameters : nullptr, input ? nullptr : &parameters,
                                         rate, 1024, paNoFlag, nullptr, nullptr);
    EXPECT_EQ(opened, paNoError) << Pa_GetErrorText(opened) << " opening " << name << " " << format.name << " x"
                                 << channels << " at " << rate;
    return opened == paNoError ? stream : nullptr;
}
