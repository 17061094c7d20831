// phoneaud devices: the wave devices in engine order, and what the handset selection would do.
#include "commands.h"
#include "tool.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *handset_name = "HOLTEK USB PHONE";

void print_choice(const PhoneDeviceList &list, const char *direction, int system_entry, int selected_entry,
                  int64_t preferred_change)
{
    const auto name_of = [&](int entry) { return entry >= 0 && entry < list.count ? list.entries[entry].name : "(none)"; };
    std::printf("%s: the system prefers %s; the library's streams would use %s", direction, name_of(system_entry),
                name_of(selected_entry));
    if (preferred_change != PHONE_NO_DEVICE_CHANGE)
        std::printf("; the system's preference would move to device %lld", static_cast<long long>(preferred_change));
    std::printf("\n");
}

} // namespace

int run_devices(const common_options &options)
{
    apply_common_options(options);
    PhoneDeviceList list;
    const int result = PhoneGetDevices(&list);
    if (result != PHONE_OK) {
        if (list.sound_system[0])
            std::fprintf(stderr, "devices: sound system \"%s\" %s\n", list.sound_system, list.sound_system_reason);
        return report_failure("devices: the sound system could not be read", result);
    }

    std::printf("sound system: %s (%s)\n", list.sound_system, list.sound_system_reason);
    std::printf("%-5s %-6s %-8s %-8s %s\n", "entry", "id", "inputs", "outputs", "name");
    for (int i = 0; i < list.count; ++i) {
        const PhoneDeviceEntry &entry = list.entries[i];
        char id[16];
        if (entry.wave_id == 0xFFFFFFFFu)
            std::snprintf(id, sizeof id, "mapper");
        else
            std::snprintf(id, sizeof id, "%u", entry.wave_id);
        const bool handset = std::strcmp(entry.name, handset_name) == 0;
        std::printf("%-5d %-6s %-8d %-8d %s%s\n", i, id, entry.input_channels, entry.output_channels, entry.name,
                    handset ? "  <- handset" : "");
    }
    print_choice(list, "input", list.system_input, list.selected_input, list.preferred_input_change);
    print_choice(list, "output", list.system_output, list.selected_output, list.preferred_output_change);
    return exit_ok;
}
