/*
 * Writes and parses RIFF WAVE headers for integer PCM and 32-bit float samples. For writing,
 * wav_max_data_bytes gives the limit a caller keeps to, and wav_header_write lays out the fields
 * in exactly the size wav_header_bytes computes. For parsing, wav_parse walks the chunks through
 * the caller's read function, hands the format chunk to parse_fmt and stops at the data chunk.
 * Both directions rest on wav_frame_bytes, so a format needs at least one channel before sizes are
 * divided into frames.
 */
#include "wav/wav_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr uint16_t format_tag_pcm = 1;
constexpr uint16_t format_tag_ieee_float = 3;
constexpr uint16_t format_tag_extensible = 0xFFFE;

// The sub-format GUID of the extensible layout after its leading format tag.
constexpr uint8_t extensible_guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr size_t riff_header_bytes = 12; // "RIFF", its size, "WAVE"
constexpr size_t chunk_header_bytes = 8;
constexpr size_t pcm_fmt_bytes = 16;
constexpr size_t float_fmt_bytes = 18; // with cbSize, as non-PCM formats require
constexpr size_t extensible_fmt_bytes = 40;
constexpr size_t fact_bytes = 4;
// Tested on its own because in a file of more than 4 GiB this value need not exceed the bytes
// available, and would otherwise be taken as a real length.
constexpr uint32_t streaming_data_size = 0xFFFFFFFF;

// Writes the header's fields one after the other, numbers little-endian whatever the host's order.
class header_writer {
public:
    // No bounds are checked: the buffer must hold everything that is written.
    explicit header_writer(uint8_t *out) : out_(out) {}
    void tag(const char (&id)[5])
    {
        std::memcpy(out_ + size_, id, 4);
        size_ += 4;
    }
    void u16(uint16_t value) { little_endian(value, 2); }
    void u32(uint32_t value) { little_endian(value, 4); }
    size_t size() const { return size_; }

private:
    void little_endian(uint32_t value, size_t count)
    {
        // The lowest byte goes first: 0x1234 written as two bytes gives 0x34, 0x12.
        for (size_t i = 0; i < count; ++i)
            out_[size_++] = static_cast<uint8_t>(value >> (8 * i));
    }
    uint8_t *out_;
    size_t size_ = 0;
};

uint16_t read_u16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t read_u32(const uint8_t *p)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 128 or more
    // would overflow when shifted by 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool has_id(const uint8_t *p, const char (&id)[5])
{
    return std::memcmp(p, id, 4) == 0;
}

// May leave `format` partly filled when it returns false, so the result counts only on true.
bool parse_fmt(const uint8_t *fmt, size_t size, wav_format &format)
{
    if (size < pcm_fmt_bytes)
        return false;
    uint16_t tag = read_u16(fmt);
    const unsigned channels = read_u16(fmt + 2);
    const unsigned rate = read_u32(fmt + 4);
    const unsigned block_align = read_u16(fmt + 12);
    const unsigned bits = read_u16(fmt + 14);
    if (tag == format_tag_extensible) {
        // The size test comes first because the GUID's tail fills bytes 26 to 39, the end of the
        // 40-byte layout. The sample type's real tag is in the two bytes before it.
        if (size < extensible_fmt_bytes || std::memcmp(fmt + 26, extensible_guid_tail, sizeof extensible_guid_tail) != 0)
            return false;
        tag = read_u16(fmt + 24);
    }
    if (tag == format_tag_pcm && bits == 8)
        format.sample = wav_sample::u8;
    else if (tag == format_tag_pcm && bits == 16)
        format.sample = wav_sample::s16;
    else if (tag == format_tag_pcm && bits == 32)
        format.sample = wav_sample::s32;
    else if (tag == format_tag_ieee_float && bits == 32)
        format.sample = wav_sample::f32;
    else
        return false;
    format.channels = channels;
    format.rate = rate;
    // The stated frame size must match the computed one: 16-bit stereo has to say 4. This also
    // refuses padded sample containers, whose frames would be counted wrongly.
    return channels > 0 && rate > 0 && block_align == wav_frame_bytes(format);
}

} // namespace

size_t wav_sample_bytes(wav_sample sample)
{
    switch (sample) {
    case wav_sample::u8: return 1;
    case wav_sample::s16: return 2;
    case wav_sample::s32: return 4;
    case wav_sample::f32: return 4;
    }
    return 0;
}

bool operator==(const wav_format &a, const wav_format &b)
{
    return a.sample == b.sample && a.channels == b.channels && a.rate == b.rate;
}

size_t wav_frame_bytes(const wav_format &format)
{
    return wav_sample_bytes(format.sample) * format.channels;
}

size_t wav_header_bytes(const wav_format &format)
{
    const bool is_float = format.sample == wav_sample::f32;
    const size_t fmt = is_float ? float_fmt_bytes : pcm_fmt_bytes;
    const size_t fact = is_float ? chunk_header_bytes + fact_bytes : 0;
    return riff_header_bytes + chunk_header_bytes + fmt + fact + chunk_header_bytes;
}

// `data_bytes` must not exceed wav_max_data_bytes, as the size fields hold 32 bits and a larger
// count would be cut.
size_t wav_header_write(const wav_format &format, uint64_t data_bytes, uint8_t (&header)[wav_header_capacity])
{
    const bool is_float = format.sample == wav_sample::f32;
    const size_t header_size = wav_header_bytes(format);
    const uint32_t frame_bytes = static_cast<uint32_t>(wav_frame_bytes(format));
    const uint32_t data_size = static_cast<uint32_t>(data_bytes);
    header_writer out(header);
    out.tag("RIFF");
    // The RIFF size leaves out its own 8-byte tag and size but counts the pad byte, which the data
    // chunk's size does not. Five bytes of 8-bit mono give 44 - 8 + 5 + 1 = 42 here and 5 in the
    // data chunk.
    out.u32(static_cast<uint32_t>(header_size - chunk_header_bytes + data_bytes + (data_bytes & 1)));
    out.tag("WAVE");
    out.tag("fmt ");
    out.u32(is_float ? float_fmt_bytes : pcm_fmt_bytes);
    out.u16(is_float ? format_tag_ieee_float : format_tag_pcm);
    out.u16(static_cast<uint16_t>(format.channels));
    out.u32(format.rate);
    out.u32(format.rate * frame_bytes);
    out.u16(static_cast<uint16_t>(frame_bytes));
    out.u16(static_cast<uint16_t>(8 * wav_sample_bytes(format.sample)));
    if (is_float) {
        out.u16(0);
        out.tag("fact");
        out.u32(fact_bytes);
        out.u32(data_size / frame_bytes);
    }
    out.tag("data");
    out.u32(data_size);
    return out.size();
}

uint64_t wav_max_data_bytes(const wav_format &format)
{
    // For 16-bit stereo the room is 4294967295 - 36 - 1 = 4294967258 bytes, which rounds down to
    // 4294967256, a multiple of the 4-byte frame.
    const uint64_t frame_bytes = wav_frame_bytes(format);
    // The RIFF size counts everything after its own field, the pad byte included.
    const uint64_t room = std::numeric_limits<uint32_t>::max() - (wav_header_bytes(format) - chunk_header_bytes) - 1;
    return room / frame_bytes * frame_bytes;
}

bool wav_parse(uint64_t file_bytes, const wav_read_at &read_at, wav_contents &contents)
{
    const uint64_t size = file_bytes;
    uint8_t riff[riff_header_bytes];
    if (read_at(riff, sizeof riff, 0) != sizeof riff || !has_id(riff, "RIFF") || !has_id(riff + 8, "WAVE"))
        return false;
    bool have_format = false;
    uint64_t at = riff_header_bytes;
    // The pad byte of an odd last chunk can put `at` one past the end of the file; without the
    // first test, the unsigned subtraction would then wrap to a huge number.
    while (at <= size && size - at >= chunk_header_bytes) {
        uint8_t chunk[chunk_header_bytes];
        if (read_at(chunk, sizeof chunk, at) != sizeof chunk)
            return false;
        const uint64_t available = size - at - chunk_header_bytes;
        const uint32_t declared = read_u32(chunk + 4);
        const uint64_t body = at + chunk_header_bytes;
        if (has_id(chunk, "fmt ")) {
            // parse_fmt looks at no more than the extensible layout's bytes.
            uint8_t fmt[extensible_fmt_bytes];
            // parse_fmt is given the declared size, not the bytes read: a chunk under 16 bytes is
            // refused before the unfilled part of the buffer is looked at.
            const size_t fmt_bytes = std::min<size_t>(declared, sizeof fmt);
            if (declared > available || read_at(fmt, fmt_bytes, body) != fmt_bytes ||
                !parse_fmt(fmt, declared, contents.format))
                return false;
            have_format = true;
        } else if (has_id(chunk, "data")) {
            // Without the format there is no frame size to divide by, so the format chunk has to
            // come first.
            if (!have_format)
                return false;
            // A file cut short, or written as a stream of unknown length, gives what it holds.
            const uint64_t data_bytes = declared == streaming_data_size || declared > available ? available : declared;
            contents.data_offset = body;
            contents.frames = data_bytes / wav_frame_bytes(contents.format);
            return contents.frames > 0;
        }
        // Only the data chunk may run past the end of the file; any other chunk that does so ends
        // the parse.
        if (declared > available)
            return false;
        // Chunks start at even offsets, so a chunk of 3 bytes moves on by 8 + 3 + 1 = 12.
        at += chunk_header_bytes + declared + (declared & 1);
    }
    return false;
}
