// A device the sound system has and the engine does not list is said once in the log, not at
// every engine start, and again when it goes missing after the engine listed it.
#include "device/device_list.h"
#include "sound/engine_alsa_config.h"

#include "../sound/log_capture.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <string>

namespace {

constexpr const char *engine_name = "phoneaud_unlisted_test";
constexpr const char *missing_line = "does not list the sound system's device \"phoneaud_unlisted_test\"";

int count_of(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// One engine start on `definitions` with the engine looked up for a list of one wave-out device;
// whether the engine listed it.
bool start_and_attach(const std::string &definitions)
{
    EXPECT_EQ(engine_alsa_config_set(definitions), 0);
    EXPECT_EQ(Pa_Initialize(), paNoError);
    device_list list;
    device_entry entry;
    entry.name = "HOLTEK USB PHONE";
    entry.engine_name = engine_name;
    entry.max_output_channels = 2;
    entry.wave_id = 0;
    list.entries.push_back(entry);
    device_list_attach_engine(list);
    Pa_Terminate();
    return list.entries[0].engine_device != paNoDevice;
}

TEST(UnlistedDevice, IsLoggedWhenItGoesMissingNotAtEveryStart)
{
    const log_capture log;
    const std::string listed = std::string("pcm.") + engine_name + " { type null }\n";

    EXPECT_FALSE(start_and_attach(""));
    EXPECT_FALSE(start_and_attach(""));
    EXPECT_EQ(count_of(log.text(), missing_line), 1) << log.text();

    EXPECT_TRUE(start_and_attach(listed));
    EXPECT_EQ(count_of(log.text(), missing_line), 1) << log.text();

    EXPECT_FALSE(start_and_attach(""));
    EXPECT_EQ(count_of(log.text(), missing_line), 2) << log.text();
    EXPECT_NE(log.text().find("[      audio engine]"), std::string::npos) << log.text();
    // The line names the place that found the device missing, not the helper that logs once.
    EXPECT_NE(log.text().find("device_list.cpp#"), std::string::npos) << log.text();
}

} // namespace
