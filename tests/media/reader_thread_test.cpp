// The one call a second thread may make on a reader that another thread decodes.
#include "media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The stream information asked on the host's thread while the player's thread decodes stays what
// the open found, and touches nothing the decoding changes (ThreadSanitizer watches this run).
TEST(MediaReaderThreads, reports_stream_information_while_another_thread_decodes)
{
    temp_dir dir;
    const std::string path = dir.file("tone.mp3");
    ASSERT_TRUE(write_tone_file(path, 44100, 2, 3.0));
    media_file *file = media_file_create();
    ASSERT_EQ(media_file_open(file, path.c_str(), media_file_read), 1);
    int expected[5];
    ASSERT_EQ(media_file_stream_info(file, &expected[0], &expected[1], &expected[2], &expected[3], &expected[4]), 1);

    std::atomic<bool> decoding{true};
    std::atomic<int> mismatches{0};
    std::atomic<int> asked{0};
    std::thread host([&] {
        while (decoding.load()) {
            int values[5];
            if (media_file_stream_info(file, &values[0], &values[1], &values[2], &values[3], &values[4]) != 1 ||
                !std::equal(values, values + 5, expected))
                mismatches.fetch_add(1);
            asked.fetch_add(1);
        }
    });
    // The host thread asks at least once while the decoding runs.
    while (asked.load() == 0)
        std::this_thread::yield();
    std::vector<uint8_t> pcm;
    const int ended_with = decode_rest(file, pcm);
    decoding.store(false);
    host.join();
    media_file_destroy(file);

    EXPECT_EQ(ended_with, 0);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(pcm.size(), 3u * 44100 * 2 * 4);
}

} // namespace
