// phoneaud devices: the wave devices in engine order, and what the handset selection would do.
// Every name comes from the sound system and may hold anything: each is printed through
// safe_text, so that it can neither forge a line nor break the JSON.
#include "commands.h"
#include "safe_text.h"
#include "tool.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t name_columns = 31;

bool is_mapper(const PhoneDeviceEntry &entry)
{
    return entry.wave_id == 0xFFFFFFFFu;
}

std::string name_of(const PhoneDeviceList &list, int entry)
{
    if (entry >= 0 && entry < list.count)
        return shown_text(list.entries[entry].name);
    return entry >= list.count ? "an entry left out of the list" : "(none)";
}

void print_choice(const PhoneDeviceList &list, const char *direction, int system_entry, int selected_entry,
                  int64_t preferred_change)
{
    std::printf("%s: the system prefers %s; the library's streams would use %s", direction,
                name_of(list, system_entry).c_str(), name_of(list, selected_entry).c_str());
    if (preferred_change != PHONE_NO_DEVICE_CHANGE)
        std::printf("; the system's preference would move to device %lld", static_cast<long long>(preferred_change));
    std::printf("\n");
}

void print_table(const PhoneDeviceList &list)
{
    std::printf("sound system: %s (%s)\n", shown_text(list.sound_system).c_str(),
                shown_text(list.sound_system_reason).c_str());
    std::printf("%-5s %-6s %-8s %-8s %-31s  %s\n", "entry", "id", "in ch", "out ch", "name", "sound system's name");
    for (int i = 0; i < list.count; ++i) {
        const PhoneDeviceEntry &entry = list.entries[i];
        char id[16];
        if (is_mapper(entry))
            std::snprintf(id, sizeof id, "mapper");
        else
            std::snprintf(id, sizeof id, "%u", entry.wave_id);
        std::string marks;
        if (std::strcmp(entry.name, PHONEAUD_HANDSET_NAME) == 0)
            marks += "  <- handset";
        if (i == list.selected_input || i == list.selected_output)
            marks += "  <- used";
        std::printf("%-5d %-6s %-8d %-8d %s  %s%s\n", i, id, entry.input_channels, entry.output_channels,
                    padded(shown_text(entry.name), name_columns).c_str(),
                    entry.system_name[0] ? shown_text(entry.system_name).c_str() : "-", marks.c_str());
    }
    if (list.omitted > 0)
        std::printf("(%d more entries left out: the list holds %d)\n", list.omitted, list.count);
    print_choice(list, "input", list.system_input, list.selected_input, list.preferred_input_change);
    print_choice(list, "output", list.system_output, list.selected_output, list.preferred_output_change);
}

void print_json(const PhoneDeviceList &list)
{
    std::printf("{\"sound_system\": %s, \"sound_system_reason\": %s, \"devices\": [", json_string(list.sound_system).c_str(),
                json_string(list.sound_system_reason).c_str());
    for (int i = 0; i < list.count; ++i) {
        const PhoneDeviceEntry &entry = list.entries[i];
        std::printf("%s{\"entry\": %d, \"id\": %s, \"name\": %s, \"system_name\": %s, \"input_channels\": %d, "
                    "\"output_channels\": %d, \"handset\": %s}",
                    i == 0 ? "" : ", ", i, is_mapper(entry) ? "null" : std::to_string(entry.wave_id).c_str(),
                    json_string(entry.name).c_str(), json_string(entry.system_name).c_str(), entry.input_channels,
                    entry.output_channels, std::strcmp(entry.name, PHONEAUD_HANDSET_NAME) == 0 ? "true" : "false");
    }
    const auto change = [](int64_t wave_id) {
        return wave_id == PHONE_NO_DEVICE_CHANGE ? std::string("null") : std::to_string(wave_id);
    };
    std::printf("], \"omitted\": %d, \"system_input\": %d, \"system_output\": %d, \"selected_input\": %d, "
                "\"selected_output\": %d, \"preferred_input_change\": %s, \"preferred_output_change\": %s}\n",
                list.omitted, list.system_input, list.system_output, list.selected_input, list.selected_output,
                change(list.preferred_input_change).c_str(), change(list.preferred_output_change).c_str());
}

} // namespace

int run_devices(const common_options &options)
{
    if (const int code = apply_common_options(options); code != exit_ok)
        return code;
    const auto list = std::make_unique<PhoneDeviceList>();
    list->size = sizeof *list;
    const int result = PhoneGetDevices(list.get());
    if (result != PHONE_OK)
        return report_failure("devices: sound system " + json_string(list->sound_system) + " did not start: " +
                                  shown_text(list->sound_system_reason),
                              result);
    options.json ? print_json(*list) : print_table(*list);
    return exit_ok;
}
