// How the pulse layer names a server's devices and converts its volumes.
#include "sound/pulse/pulse_devices.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the pure conversions of the pulse layer, which need no running server: property lists,
// volumes and channel maps are built in memory with the PulseAudio client library and passed
// straight to the functions under test.
struct naming_case {
    const char *what;
    const char *card_name;    // alsa.card_name, or null
    const char *product_name; // device.product.name, or null
    const char *description;
    const char *expected;
};

const naming_case naming_cases[] = {
    {"the card name first", "HOLTEK USB PHONE", "USB PHONE", "HOLTEK USB PHONE Analog Stereo", "HOLTEK USB PHONE"},
    {"then the product name", nullptr, "USB PHONE", "USB PHONE Analog Stereo", "USB PHONE"},
    {"then the description", nullptr, nullptr, "Built-in Audio Analog Stereo", "Built-in Audio Analog Stereo"},
    {"an empty property counts as none", "", nullptr, "Line Out", "Line Out"},
    {"cut to 31 bytes", "A card name that is much longer than 31 bytes", nullptr, "x", "A card name that is much longer"},
    // "é" takes two bytes, the second of which would be the 32nd.
    {"never inside a character", "Téléphone USB de bureau, modèle 2", nullptr, "x", "Téléphone USB de bureau, mod"},
};

TEST(PulseDevices, AreNamedByCardNameThenProductNameThenDescription)
{
    for (const naming_case &c : naming_cases) {
        SCOPED_TRACE(c.what);
        // The list belongs to this pointer and is freed at the end of each case, so no property
        // carries over into the next.
        const std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> properties(pa_proplist_new(), pa_proplist_free);
        // Null leaves the property unset, whereas "" sets it to an empty text; the table has a
        // case for each.
        if (c.card_name)
            pa_proplist_sets(properties.get(), "alsa.card_name", c.card_name);
        if (c.product_name)
            pa_proplist_sets(properties.get(), PA_PROP_DEVICE_PRODUCT_NAME, c.product_name);
        const std::string name = pulse_product_name(properties.get(), c.description);
        EXPECT_EQ(name, c.expected);
        // With the terminating null this fits a 32-byte name. The accented case ends at 30 bytes,
        // because its next character needs two.
        EXPECT_LE(name.size(), 31u);
    }
}

TEST(PulseDevices, VolumesRoundTripAndAnythingAboveFullReadsFull)
{
    // The scales differ by one at the top, 65535 against PulseAudio's 65536, so values near both
    // ends are where rounding could lose a step.
    for (const uint32_t value : {0u, 1u, 100u, 32768u, 65534u, 65535u})
        EXPECT_EQ(pulse_control_value(pulse_server_volume(value)), value) << value;
    EXPECT_EQ(pulse_server_volume(65535), PA_VOLUME_NORM);
    EXPECT_EQ(pulse_server_volume(0), PA_VOLUME_MUTED);
    EXPECT_EQ(pulse_control_value(PA_VOLUME_NORM / 2), 32768u);
    // The server allows more than full volume: 98304 is capped at 65535 and must not wrap around.
    EXPECT_EQ(pulse_control_value(PA_VOLUME_NORM * 3 / 2), 65535u) << "150 %";
}

TEST(PulseDevices, ChannelCountsComeFromTheChannelMap)
{
    pa_channel_map map;
    EXPECT_EQ(pulse_channel_count(*pa_channel_map_init_mono(&map)), 1u);
    EXPECT_EQ(pulse_channel_count(*pa_channel_map_init_extend(&map, 6, PA_CHANNEL_MAP_DEFAULT)), 6u);
    // A map without channels falls back to stereo.
    map.channels = 0;
    EXPECT_EQ(pulse_channel_count(map), 2u);
}

} // namespace
