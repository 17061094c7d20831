/*
 * Loads a whole file into memory and walks its RIFF chunks, copying the header fields and the
 * audio into a kept_wav for tests to compare. Values are stored as found, without checking them
 * against each other, so that a wrong header shows up in the test. Success needs both a format
 * chunk and a data chunk.
 */
#include "kept_wav.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

uint32_t le32(const uint8_t *p)
{
    // The top byte is widened before the shift because a value of 0x80 or more would not fit a
    // signed int. Bytes 44 AC 00 00 give 0xAC44, or 44100.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

std::vector<uint8_t> test_file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool kept_wav_read(const std::string &path, kept_wav &wav)
{
    const std::vector<uint8_t> file = test_file_bytes(path);
    // Clears what an earlier read left, so a reused object holds no stale fields even when this
    // read fails.
    wav = {};
    wav.file_bytes = file.size();
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    wav.riff_size = le32(file.data() + 4);
    bool have_data = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint8_t *chunk = file.data() + at;
        const uint32_t size = le32(chunk + 4);
        if (at + 8 + size > file.size())
            return false;
        const uint8_t *body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            wav.fmt_size = size;
            wav.format_tag = le16(body);
            wav.channels = le16(body + 2);
            wav.rate = le32(body + 4);
            wav.byte_rate = le32(body + 8);
            wav.block_align = le16(body + 12);
            wav.bits = le16(body + 14);
        } else if (std::memcmp(chunk, "fact", 4) == 0 && size >= 4) {
            wav.has_fact = true;
            wav.fact_frames = le32(body);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            wav.data_size = size;
            wav.data.assign(body, body + size);
            have_data = true;
        }
        // RIFF pads odd-sized chunks to an even length without counting the pad byte: a size of 5
        // advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return have_data && wav.fmt_size != 0;
}
