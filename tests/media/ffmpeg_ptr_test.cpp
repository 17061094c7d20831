// The ownership of FFmpeg's objects: what an FFmpeg call makes, replaces or frees through a T **
// argument ends up with the unique_ptr that lent it, and a format context takes its file along.
#include "media/ffmpeg_ptr.h"
#include "media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#ifdef _WIN32
#include <io.h>
#endif

namespace {

// The files the process holds open: its descriptors (on Windows those of the C runtime, which
// FFmpeg's file protocol opens its files with).
std::ptrdiff_t open_descriptors()
{
#ifdef _WIN32
    std::ptrdiff_t open = 0;
    for (int descriptor = 0; descriptor < _getmaxstdio(); ++descriptor)
        open += _get_osfhandle(descriptor) != -1;
    return open;
#else
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
#endif
}

TEST(FfmpegPtr, an_out_argument_leaves_the_owner_with_what_the_call_left)
{
    // av_dict_set makes the dictionary with its first entry and adds to it after.
    ffmpeg_ptr<AVDictionary> options;
    ASSERT_GE(av_dict_set(ffmpeg_out(options), "first", "1", 0), 0);
    ASSERT_NE(options, nullptr);
    const AVDictionary *made = options.get();
    ASSERT_GE(av_dict_set(ffmpeg_out(options), "second", "2", 0), 0);
    EXPECT_EQ(options.get(), made);
    EXPECT_EQ(av_dict_count(options.get()), 2);

    // A failed open frees the context it was lent: the owner is left empty, not holding it.
    temp_dir dir;
    ffmpeg_ptr<AVFormatContext> context(avformat_alloc_context());
    ASSERT_NE(context, nullptr);
    const std::string missing = "file:" + dir.file("missing.wav");
    EXPECT_LT(avformat_open_input(ffmpeg_out(context), missing.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(context, nullptr);
}

TEST(FfmpegPtr, a_format_context_closes_its_file_with_itself)
{
    temp_dir dir;
    const std::string input = dir.file("in.wav"), output = dir.file("out.wav");
    ASSERT_TRUE(write_tone_file(input, 8000, 1, 0.2));
    const std::ptrdiff_t before = open_descriptors();

    ffmpeg_ptr<AVFormatContext> reader;
    ASSERT_EQ(avformat_open_input(ffmpeg_out(reader), input.c_str(), nullptr, nullptr), 0);
    ffmpeg_ptr<AVFormatContext> writer;
    ASSERT_GE(avformat_alloc_output_context2(ffmpeg_out(writer), nullptr, nullptr, output.c_str()), 0);
    ASSERT_GE(avio_open(&writer->pb, output.c_str(), AVIO_FLAG_WRITE), 0);
    EXPECT_EQ(open_descriptors(), before + 2);

    reader.reset();
    EXPECT_EQ(open_descriptors(), before + 1);
    writer.reset();
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace
