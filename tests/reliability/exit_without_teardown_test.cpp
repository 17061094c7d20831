// A host process that ends without UninitPhoneAudModule while the monitor checks an idle handset,
// while a file plays or while a recording runs. The library's threads keep calling into it as
// the process exits, after its static objects' destructors would have run: the process still
// exits with its own code, and the sanitizers report nothing.
#include "player/sound_files.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/virtual_system.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

namespace {

struct exit_case {
    const char *name;
    const char *mode;
    const char *file; // in the test's folder; null for none
};

void PrintTo(const exit_case &c, std::ostream *out)
{
    *out << c.name;
}

class ExitWithoutTeardown : public testing::TestWithParam<exit_case> {
protected:
    virtual_system sound;
    temp_dir files;
};

TEST_P(ExitWithoutTeardown, TheProcessExitsCleanly)
{
    write_wav(files.file("long.wav"), noise_wav(10.0, 8000, 1));
    const exit_case &c = GetParam();
    std::vector<std::string> argv{EXITING_HOST_PATH, c.mode};
    if (c.file)
        argv.push_back(files.file(c.file));

    const process_result result = run_process(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

const exit_case exit_cases[] = {
    {"Idle", "idle", nullptr},
    {"Playing", "play", "long.wav"},
    {"Recording", "record", "call.mp3"},
};
INSTANTIATE_TEST_SUITE_P(States, ExitWithoutTeardown, testing::ValuesIn(exit_cases),
                         [](const testing::TestParamInfo<exit_case> &info) { return info.param.name; });

} // namespace
