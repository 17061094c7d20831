// PhoneAudioCat: the host's UTF-16 names converted and the files joined, with no module.
#include "media_fixtures.h"
#include "phoneaud/phoneaud.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The coded packets of the files, in order, byte for byte.
std::vector<uint8_t> packet_bytes(const std::vector<std::string> &paths)
{
    std::vector<uint8_t> bytes;
    for (const std::string &path : paths)
        for (const coded_packet &packet : read_coded_stream(path).packets)
            bytes.insert(bytes.end(), packet.data.begin(), packet.data.end());
    return bytes;
}

class MediaAudioCat : public testing::Test {
protected:
    void SetUp() override
    {
        first_ = dir_.file("first.mp3");
        second_ = dir_.file("second.mp3");
        ASSERT_TRUE(write_tone_file(first_, 44100, 2, 0.5));
        ASSERT_TRUE(write_tone_file(second_, 44100, 2, 0.3));
    }

    temp_dir dir_;
    std::string first_, second_;
};

// Without InitPhoneAudModule, two readable files join into one that holds both.
TEST_F(MediaAudioCat, joins_files_without_a_module)
{
    const phone_string output = utf16(dir_.file("joined.mp3"));
    const phone_string a = utf16(first_), b = utf16(second_);
    const PhoneWChar *inputs[] = {a.c_str(), b.c_str(), a.c_str()};
    ASSERT_EQ(PhoneAudioCat(output.c_str(), inputs, 3), 1);

    EXPECT_TRUE(packet_bytes({dir_.file("joined.mp3")}) == packet_bytes({first_, second_, first_}));
}

// The host's "all = all + take": the output named as the first input gets both inputs.
TEST_F(MediaAudioCat, joins_onto_its_first_input)
{
    const std::vector<uint8_t> expected = packet_bytes({first_, second_});
    const phone_string a = utf16(first_), b = utf16(second_);
    const PhoneWChar *inputs[] = {a.c_str(), b.c_str()};
    ASSERT_EQ(PhoneAudioCat(a.c_str(), inputs, 2), 1);
    EXPECT_TRUE(packet_bytes({first_}) == expected);
}

// A name that cannot be converted refuses the whole call before anything is read or written.
TEST_F(MediaAudioCat, refuses_names_it_cannot_convert)
{
    const phone_string output = utf16(dir_.file("joined.mp3"));
    const phone_string a = utf16(first_);
    phone_string lone_surrogate = utf16(dir_.file("x") + ".mp3");
    lone_surrogate[lone_surrogate.size() - 5] = PhoneWChar(0xD800);
    const phone_string too_long = utf16(dir_.path().string() + "/" + std::string(600, 'a') + ".mp3");

    const struct {
        const char *name;
        const PhoneWChar *output;
        std::vector<const PhoneWChar *> inputs;
        int count;
    } cases[] = {
        {"output_lone_surrogate", lone_surrogate.c_str(), {a.c_str()}, 1},
        {"output_too_long", too_long.c_str(), {a.c_str()}, 1},
        {"null_output", nullptr, {a.c_str()}, 1},
        {"second_input_lone_surrogate", output.c_str(), {a.c_str(), lone_surrogate.c_str()}, 2},
        {"second_input_too_long", output.c_str(), {a.c_str(), too_long.c_str()}, 2},
        {"null_input", output.c_str(), {a.c_str(), nullptr}, 2},
        {"count_zero", output.c_str(), {}, 0},
        {"count_negative", output.c_str(), {}, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PhoneAudioCat(c.output, c.inputs.empty() ? nullptr : c.inputs.data(), c.count), -1) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir_.file("joined.mp3"))) << c.name;
    }
    EXPECT_EQ(PhoneAudioCat(output.c_str(), nullptr, 1), -1);
}

} // namespace
