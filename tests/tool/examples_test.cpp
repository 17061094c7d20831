// The examples build against the public interface only and run as documented.
#include "support/child_process.h"

#include "support/virtual_system.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Runs the C and Python example programs as child processes on a virtual sound system and compares
// their exit codes and printed text with what is expected. SetUp writes the WAV file that the
// tests pass to the programs. Settings reach the programs through the environment they inherit, so
// a test that names an unknown sound system has to put "virtual" back before the next run.
struct Examples : testing::Test {
    void SetUp() override
    {
        // 8000 samples at 8000 Hz make the 1000 ms that the programs print. The ramp climbs from 0
        // to 199 * 50 = 9950 and restarts after 200 samples, well within 16 bits.
        std::vector<int16_t> samples(8000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(i % 200 * 50);
        write_wav(file, {1, 1, 8000, 16, to_bytes(samples)});
    }
    virtual_system sound;
    temp_dir files;
    // Has to stay below files: members are initialized in the order of their declaration, and this
    // one calls files.file().
    std::string file = files.file("example.wav");
};

} // namespace

TEST_F(Examples, CHostWaitsForTheEndOfPlayback)
{
    const process_result result = run_process({EXAMPLE_PLAY_AND_WAIT_PATH, file});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "playing " + file + " (1000 ms)\nplayback ended\n");

    // The program still prints its first line, then reports the failure and exits with 1. The
    // variable is put back before the checks, so their outcome does not matter to later runs.
    setenv("PHONEAUD_SOUND_SYSTEM", "nope", 1);
    const process_result silent = run_process({EXAMPLE_PLAY_AND_WAIT_PATH, file});
    setenv("PHONEAUD_SOUND_SYSTEM", "virtual", 1);
    EXPECT_EQ(silent.exit_code, 1);
    EXPECT_EQ(silent.out, "playing " + file + " (1000 ms)\nplayback failed: no sound reached the handset\n");
}

TEST_F(Examples, CPollLoopSeesTheEndMessage)
{
    const process_result result = run_process({EXAMPLE_POLL_LOOP_PATH, file});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("WM_PHONE_END (0, 1)"), std::string::npos) << result.out;
}

TEST_F(Examples, PythonBindingPlaysAndPrintsNotifications)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // An uninstrumented interpreter cannot load a sanitizer build of the library; the plain build
    // runs this test.
    GTEST_SKIP() << "the Python example runs in the build without sanitizers";
#endif
    setenv("PHONEAUD_LIBRARY", PHONEAUD_LIBRARY_PATH, 1);
    const process_result result = run_process({"python3", std::string(EXAMPLES_PYTHON_DIR) + "/play.py", file});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("volumes: speaker 32768, wave 32768"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("playing " + file + " (1000 ms)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("WM_PHONE_END (0, 1)"), std::string::npos) << result.out;

    // As the README writes it: a library path relative to the working folder.
    const std::filesystem::path library(PHONEAUD_LIBRARY_PATH);
    // For a library at /b/lib/x.so this runs in /b with PHONEAUD_LIBRARY=lib/x.so, which overrides
    // the absolute path set above for this one run. With exec, Python takes over the shell's
    // process and the exit code is the script's own.
    const std::string relative = "cd '" + library.parent_path().parent_path().string() + "' && PHONEAUD_LIBRARY=" +
                                 (library.parent_path().filename() / library.filename()).string() +
                                 " exec python3 '" + EXAMPLES_PYTHON_DIR + "/play.py' '" + file + "'";
    const process_result from_folder = run_process({"sh", "-c", relative});
    EXPECT_EQ(from_folder.exit_code, 0) << from_folder.err;
    EXPECT_NE(from_folder.out.find("volumes: speaker 32768, wave 32768"), std::string::npos) << from_folder.out;
    EXPECT_NE(from_folder.out.find("WM_PHONE_END (0, 1)"), std::string::npos) << from_folder.out;

    // Without sound the example says so and fails.
    setenv("PHONEAUD_SOUND_SYSTEM", "nope", 1);
    const process_result silent = run_process({"python3", std::string(EXAMPLES_PYTHON_DIR) + "/play.py", file});
    setenv("PHONEAUD_SOUND_SYSTEM", "virtual", 1);
    EXPECT_EQ(silent.exit_code, 1) << silent.out;
    EXPECT_NE(silent.err.find("play.py: "), std::string::npos) << silent.err;
}
