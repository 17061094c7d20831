// A test's own virtual PCMs, made known to alsa-lib inside the test process as the library does,
// and PortAudio started on them.
#pragma once

#include "sound/alsa_quiet_scope.h"
#include "sound/engine_alsa_config.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <cstdint>
#include <string>
#include <vector>

struct test_sample_format {
    const char *name;
    PaSampleFormat portaudio;
    unsigned bytes;
    uint16_t wav_tag;
};

extern const test_sample_format test_u8;
extern const test_sample_format test_s16;
extern const test_sample_format test_s32;
extern const test_sample_format test_f32;

// PCM definitions in the form the virtual sound system writes them.
std::string playback_pcm(const std::string &name, unsigned channels, const std::string &speed,
                         const std::string &record);
std::string capture_pcm(const std::string &name, unsigned channels, const std::string &speed,
                        const std::string &source, double tone_hz);

// `samples` deterministic samples of `format` spread over its whole range (floats in [-1, 1)).
std::vector<uint8_t> test_pattern(const test_sample_format &format, size_t samples, uint32_t seed);

// Seconds on CLOCK_MONOTONIC.
double monotonic_seconds();

class virtual_device_test : public testing::Test {
protected:
    void TearDown() override;

    // Makes the plugin's PCM type and `definitions` the engine's alsa-lib configuration; false
    // (with a test failure) when it fails. alsa-lib's diagnostics are silenced on the test's
    // thread for the whole test, as the library's engine calls have them.
    bool define_pcms(const std::string &definitions);
    // Defines the PCMs, then starts PortAudio on them.
    bool start_engine(const std::string &definitions);
    void stop_engine();

    PaDeviceIndex device(const std::string &name) const;

    // A blocking stream of 1024 frames a buffer and 0.2 s suggested latency, as the library
    // opens them; null (with a test failure) when it cannot be opened.
    PaStream *open_stream(bool input, const std::string &name, const test_sample_format &format, int channels,
                          double rate);

    temp_dir dir;

private:
    const alsa_quiet_scope quiet_;
    bool engine_started_ = false;
};
