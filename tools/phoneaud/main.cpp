// phoneaud: drives the handset library from the command line.
#include "phoneaud/phoneaud.h"

#include <cstdio>
#include <cstring>

namespace {

int run_demo()
{
    PhoneWindow window = PhoneCreateMessageWindow();
    std::printf("Starting the module with a message window...\n");
    if (!InitPhoneAudModule(window)) {
        std::fprintf(stderr, "phoneaud: the module could not be started\n");
        return 1;
    }
    const int result = PhoneSetDeviceProp(u"HOLTEK USB PHONE");
    std::printf("Declaring the handset \"HOLTEK USB PHONE\": result %d, monitor %s\n", result,
                result == PHONE_OK ? "running" : "not running");
    UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window);
    std::printf("Module stopped.\n");
    return result == PHONE_OK ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "demo") == 0)
        return run_demo();
    std::fprintf(stderr, "usage: phoneaud demo\n");
    return 2;
}
