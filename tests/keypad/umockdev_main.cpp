// The keypad tests' main: the program runs with umockdev's preload library, which sends the
// process's look at /sys and /dev to the testbed. A program started without it starts itself
// again with it, after the sanitizer's runtime, which must come first in a sanitizer build, and
// under ThreadSanitizer with the suppressions of umockdev's own modules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        std::string libraries = PHONEAUD_TEST_SANITIZER_RUNTIME;
        if (!libraries.empty())
            libraries += ":";
        libraries += "libumockdev-preload.so.0";
        if (preload && *preload)
            libraries += std::string(":") + preload;
        setenv("LD_PRELOAD", libraries.c_str(), 1);
        if (const std::string suppressions = PHONEAUD_TEST_TSAN_SUPPRESSIONS; !suppressions.empty()) {
            const char *options = std::getenv("TSAN_OPTIONS");
            const std::string with = std::string(options ? options : "") + (options && *options ? ":" : "") +
                                     "suppressions=" + suppressions;
            setenv("TSAN_OPTIONS", with.c_str(), 1);
        }
        execv("/proc/self/exe", argv);
        std::perror("cannot start again with umockdev's preload library");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
