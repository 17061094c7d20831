// A host that leaves without a teardown: it starts the module with its monitor, leaves it idle,
// playing a file or recording, and returns from main. The calls that its exit handler makes
// after the static objects have been destroyed stand for the library's own threads, which are
// not joined and go on working while the process exits. It exits with 0, and with 2 when what it
// was to leave running does not start.
//
//     exiting_host idle
//     exiting_host play SOUND_FILE
//     exiting_host record OUTPUT_FILE
#include "phoneaud/phoneaud.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

PhoneWindow host_window = nullptr;

// What the monitor, the player and the recorder do while they run: reach the mixer through the
// engine or the running stream, list the devices and post to the host's window.
void calls_while_exiting()
{
    int32_t speaker = 0, wave = 0, microphone = 0;
    GetPhoneVolume(&speaker, &wave);
    GetMicVolume(&microphone);
    PhoneDeviceList devices{};
    devices.size = sizeof devices;
    PhoneGetDevices(&devices);
    PhoneMessage message{};
    PhoneGetMessage(host_window, &message, 0);
}

std::u16string utf16(const char *name)
{
    return std::u16string(name, name + std::strlen(name));
}

} // namespace

int main(int argc, char **argv)
{
    // Registered before any object of the library exists, so that it runs after their
    // destructors would have.
    std::atexit(calls_while_exiting);

    const bool idle = argc == 2 && std::strcmp(argv[1], "idle") == 0;
    const bool play = argc == 3 && std::strcmp(argv[1], "play") == 0;
    const bool record = argc == 3 && std::strcmp(argv[1], "record") == 0;
    if (!idle && !play && !record) {
        std::fprintf(stderr, "usage: exiting_host idle | play SOUND_FILE | record OUTPUT_FILE\n");
        return 2;
    }
    host_window = PhoneCreateMessageWindow();
    if (!host_window || InitPhoneAudModule(host_window) != 1 || PhoneSetDeviceProp(u"HOLTEK USB PHONE") != PHONE_OK)
        return 2;
    // Every object the exit handler's calls use is made now, while the module is idle.
    calls_while_exiting();

    int32_t error = 0;
    if (play) {
        PhonePlayer player = PhoneOpenSoundFile(utf16(argv[2]).c_str(), 0, &error, host_window);
        if (!player)
            return 2;
        PhonePlaySoundFile(player);
    }
    if (record && !PhoneRecordFile(utf16(argv[2]).c_str(), 8000, 1, 0, &error))
        return 2;
    return 0;
}
