// The inputs with which the fuzzers once found a fault (fuzz/regressions/) and the corpus they
// reached (fuzz/corpus/), run again through the fuzzers' own code, built here without libFuzzer:
// under the sanitizers a fault found again is reported.
#include "media/media_file.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int fuzz_reader_one_input(const uint8_t *data, size_t size);
extern "C" int fuzz_join_one_input(const uint8_t *data, size_t size);
extern "C" int fuzz_config_one_input(const uint8_t *data, size_t size);

namespace {

std::vector<std::filesystem::path> inputs_of(const char *target)
{
    std::vector<std::filesystem::path> inputs;
    for (const char *kind : {"regressions", "corpus"}) {
        const std::filesystem::path folder = std::filesystem::path(PHONEAUD_FUZZ_DIR) / kind / target;
        if (std::filesystem::is_directory(folder))
            for (const auto &entry : std::filesystem::directory_iterator(folder))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
    }
    return inputs;
}

std::vector<uint8_t> contents(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct fuzz_target {
    const char *name;
    int (*one_input)(const uint8_t *, size_t);
};

void PrintTo(const fuzz_target &target, std::ostream *out)
{
    *out << target.name;
}

class FuzzRegression : public testing::TestWithParam<fuzz_target> {};

TEST_P(FuzzRegression, EveryFindingRunsCleanly)
{
    const std::vector<std::filesystem::path> inputs = inputs_of(GetParam().name);
    ASSERT_FALSE(inputs.empty());
    for (const std::filesystem::path &input : inputs) {
        SCOPED_TRACE(input.filename().string());
        const std::vector<uint8_t> data = contents(input);
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(GetParam().one_input(data.data(), data.size()), 0);
    }
}

// The reader's finding: an INFO chunk in an 86-byte WAV file that claims 1.7 GB, which FFmpeg
// allocated and cleared before it refused the file. Once the library has set FFmpeg up, FFmpeg
// allocates no block that large, while the blocks sound files need stay possible.
TEST(FuzzFinding, FfmpegAllocatesNoBlockThatNoSoundFileNeeds)
{
    media_file *file = media_file_create();
    ASSERT_NE(file, nullptr);
    void *claimed = av_malloc(size_t{1700} << 20);
    EXPECT_EQ(claimed, nullptr);
    av_free(claimed);
    void *sample_table = av_malloc(size_t{100} << 20);
    EXPECT_NE(sample_table, nullptr);
    av_free(sample_table);

    const std::string finding = std::string(PHONEAUD_FUZZ_DIR) + "/regressions/reader/wav-info-chunk-claims-1.7-gb";
    EXPECT_EQ(media_file_open(file, finding.c_str(), media_file_read), -1);
    media_file_destroy(file);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression,
                         testing::Values(fuzz_target{"reader", fuzz_reader_one_input},
                                         fuzz_target{"join", fuzz_join_one_input},
                                         fuzz_target{"config", fuzz_config_one_input}),
                         [](const testing::TestParamInfo<fuzz_target> &info) { return info.param.name; });

} // namespace
