// PhoneGetDevices on a sound system with more devices than its list holds (a server with hundreds
// of sinks): the list still holds the handset and every entry its fields name, in engine order,
// and the log says that others were left out.
#include "phoneaud/phoneaud.h"

#include "../sound/log_capture.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

constexpr const char *handset = "HOLTEK USB PHONE";
constexpr uint32_t other_sinks = 300;

int count_of(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Wave-out devices "Sink 0" to "Sink 299" and the handset last; a card and the handset for input.
std::string crowded_description()
{
    nlohmann::json outputs = nlohmann::json::array();
    for (uint32_t id = 0; id < other_sinks; ++id)
        outputs.push_back({{"name", "Sink " + std::to_string(id)}, {"channels", 2}});
    outputs.push_back({{"name", handset}, {"channels", 1}});
    return nlohmann::json{{"wave_in", {{{"name", "Card"}, {"channels", 2}}, {{"name", handset}, {"channels", 1}}}},
                          {"wave_out", outputs},
                          {"preferred", {{"wave_in", 0}, {"wave_out", 5}}},
                          {"mixers", nlohmann::json::array()}}
        .dump();
}

TEST(DeviceListExport, AHandsetAfterHundredsOfSinksIsListedAndSelected)
{
    virtual_system sound(crowded_description());
    const log_capture log;
    PhoneDeviceList list;
    list.size = sizeof list;
    ASSERT_EQ(PhoneGetDevices(&list), PHONE_OK) << list.sound_system_reason;
    ASSERT_EQ(list.count, PHONE_DEVICE_LIST_MAX);

    // Engine order: the mapper's input entry, wave-in by id, the mapper's output entry, wave-out by id.
    int64_t last_id = -1;
    bool outputs = false;
    for (int i = 0; i < list.count; ++i) {
        const PhoneDeviceEntry &entry = list.entries[i];
        SCOPED_TRACE("entry " + std::to_string(i) + " " + entry.name);
        if (entry.wave_id == 0xFFFFFFFFu) {
            EXPECT_EQ(entry.output_channels > 0, i > 0) << "the input mapper first, the output mapper after";
            outputs = entry.output_channels > 0;
            last_id = -1;
            continue;
        }
        EXPECT_EQ(entry.output_channels > 0, outputs);
        EXPECT_GT(static_cast<int64_t>(entry.wave_id), last_id);
        last_id = entry.wave_id;
    }

    for (const bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        const int selected = input ? list.selected_input : list.selected_output;
        ASSERT_GE(selected, 0);
        ASSERT_LT(selected, list.count);
        const PhoneDeviceEntry &used = list.entries[selected];
        EXPECT_STREQ(used.name, handset);
        EXPECT_EQ(used.wave_id, input ? 1u : other_sinks);
        EXPECT_GT(input ? used.input_channels : used.output_channels, 0);
        const int system = input ? list.system_input : list.system_output;
        ASSERT_GE(system, 0);
        ASSERT_LT(system, list.count);
        EXPECT_EQ(list.entries[system].wave_id, input ? 0u : 5u);
    }
    EXPECT_EQ(count_of(log.text(), "left out are"), 1) << log.text();
    ASSERT_EQ(PhoneGetDevices(&list), PHONE_OK);
    EXPECT_EQ(count_of(log.text(), "left out are"), 1) << "said once, not at every call";
}

TEST(DeviceListExport, EveryEntryIsGivenToRoomForThemAndATotalTellsOfTheRest)
{
    virtual_system sound(crowded_description());
    const int32_t entries_listed = 1 + 2 + 1 + static_cast<int32_t>(other_sinks) + 1;
    PhoneDeviceList list;
    list.size = sizeof list;
    int32_t total = -1;
    ASSERT_EQ(PhoneGetAllDevices(&list, nullptr, 0, &total), PHONE_OK);
    EXPECT_EQ(total, entries_listed);

    std::vector<PhoneDeviceEntry> entries(static_cast<size_t>(total) + 1);
    entries.back().wave_id = 12345; // beyond the total: left as it is
    ASSERT_EQ(PhoneGetAllDevices(&list, entries.data(), total + 1, &total), PHONE_OK);
    ASSERT_EQ(total, entries_listed);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(entries.back().wave_id, 12345u);
    EXPECT_EQ(entries[0].wave_id, 0xFFFFFFFFu);
    EXPECT_EQ(entries[3].wave_id, 0xFFFFFFFFu);
    for (uint32_t id = 0; id < other_sinks; ++id)
        EXPECT_EQ(entries[4 + id].name, "Sink " + std::to_string(id));
    ASSERT_EQ(list.selected_output, entries_listed - 1);
    EXPECT_STREQ(entries[static_cast<size_t>(list.selected_output)].name, handset);
    EXPECT_EQ(list.selected_input, 2);
    EXPECT_EQ(list.system_output, 4 + 5);
    EXPECT_EQ(list.system_input, 1);

    // Room for fewer: the first ones, and the total says how many there are.
    PhoneDeviceEntry first[3] = {};
    ASSERT_EQ(PhoneGetAllDevices(&list, first, 3, &total), PHONE_OK);
    EXPECT_EQ(total, entries_listed);
    EXPECT_STREQ(first[1].name, "Card");
    EXPECT_EQ(list.selected_output, entries_listed - 1);
}

} // namespace
