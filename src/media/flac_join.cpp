#include "media/flac_join.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/crc.h>
}

namespace {

constexpr int streaminfo_bytes = 34;
constexpr int crc16_bytes = 2;
constexpr uint8_t variable_block_bit = 0x01;

// The number of bytes of the "UTF-8" coded number that starts with `first`, 0 when it is none.
int coded_number_length(uint8_t first)
{
    if (first < 0x80)
        return 1;
    for (int length = 2; length <= 7; ++length)
        if ((first & (0xFF << (7 - length)) & 0xFF) == ((0xFF << (8 - length)) & 0xFF))
            return length;
    return 0;
}

void put_coded_number(std::vector<uint8_t> &out, uint64_t value)
{
    if (value < 0x80) {
        out.push_back(static_cast<uint8_t>(value));
        return;
    }
    // Each continuation byte carries six bits; the first carries what is left after its marker.
    int length = 2;
    while (length < 7 && value >= (uint64_t{1} << (5 * length + 1)))
        ++length;
    const uint8_t marker = length == 7 ? 0xFE : static_cast<uint8_t>((0xFF << (8 - length)) & 0xFF);
    out.push_back(static_cast<uint8_t>(marker | (value >> (6 * (length - 1)))));
    for (int i = length - 2; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(0x80 | ((value >> (6 * i)) & 0x3F)));
}

// The block size of a frame from its header's code and the bytes after the coded number.
int block_size(int code, const uint8_t *after_number)
{
    if (code == 1)
        return 192;
    if (code >= 2 && code <= 5)
        return 576 << (code - 2);
    if (code == 6)
        return after_number[0] + 1;
    if (code == 7)
        return (after_number[0] << 8 | after_number[1]) + 1;
    if (code >= 8)
        return 256 << (code - 8);
    return 0;
}

// Bytes of the block size and rate that follow the coded number, by their codes.
int extra_header_bytes(int block_code, int rate_code)
{
    const int block = block_code == 6 ? 1 : block_code == 7 ? 2 : 0;
    const int rate = rate_code == 12 ? 1 : rate_code == 13 || rate_code == 14 ? 2 : 0;
    return block + rate;
}

} // namespace

bool flac_join_renumber(flac_join &join, AVPacket *packet)
{
    const uint8_t *frame = packet->data;
    const int size = packet->size;
    if (size < 6 + crc16_bytes || frame[0] != 0xFF || (frame[1] & 0xFE) != 0xF8)
        return false;
    const int block_code = frame[2] >> 4;
    const int rate_code = frame[2] & 0x0F;
    const int number_length = coded_number_length(frame[4]);
    const int extra = extra_header_bytes(block_code, rate_code);
    const int header_size = 4 + number_length + extra + 1; // with its CRC-8
    if (number_length == 0 || header_size + crc16_bytes > size)
        return false;
    const int block = block_size(block_code, frame + 4 + number_length);
    if (block == 0)
        return false;

    std::vector<uint8_t> &header = join.header;
    header.assign(frame, frame + 4);
    header[1] |= variable_block_bit;
    put_coded_number(header, static_cast<uint64_t>(join.next_sample));
    header.insert(header.end(), frame + 4 + number_length, frame + 4 + number_length + extra);
    header.push_back(av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, header.data(), header.size()));

    // The frame's body stays; it moves when the header's length changed.
    const int body_size = size - header_size - crc16_bytes;
    const int new_size = static_cast<int>(header.size()) + body_size + crc16_bytes;
    if (new_size > size && av_grow_packet(packet, new_size - size) < 0)
        return false;
    memmove(packet->data + header.size(), packet->data + header_size, static_cast<size_t>(body_size));
    memcpy(packet->data, header.data(), header.size());
    if (new_size < size)
        av_shrink_packet(packet, new_size);
    const int covered = new_size - crc16_bytes;
    const uint16_t crc = av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, packet->data, static_cast<size_t>(covered));
    packet->data[covered] = static_cast<uint8_t>(crc >> 8);
    packet->data[covered + 1] = static_cast<uint8_t>(crc);

    // The last frame of a stream may be shorter than any other; it counts once another follows.
    if (join.last_block > 0)
        join.smallest_block = join.smallest_block ? std::min(join.smallest_block, join.last_block) : join.last_block;
    join.last_block = block;
    join.largest_block = std::max(join.largest_block, block);
    join.smallest_frame = join.smallest_frame ? std::min(join.smallest_frame, new_size) : new_size;
    join.largest_frame = std::max(join.largest_frame, new_size);
    join.next_sample += block;
    return true;
}

void flac_join_update_streaminfo(const flac_join &join, AVCodecParameters *parameters)
{
    if (!parameters->extradata || parameters->extradata_size < streaminfo_bytes)
        return;
    // The bare block, or one behind the "fLaC" marker and its block header.
    uint8_t *info = parameters->extradata;
    if (parameters->extradata_size >= streaminfo_bytes + 8 && memcmp(info, "fLaC", 4) == 0)
        info += 8;
    const int smallest_block = join.smallest_block ? join.smallest_block : join.last_block;
    if (smallest_block > 0) {
        info[0] = static_cast<uint8_t>(smallest_block >> 8);
        info[1] = static_cast<uint8_t>(smallest_block);
        info[2] = static_cast<uint8_t>(join.largest_block >> 8);
        info[3] = static_cast<uint8_t>(join.largest_block);
        for (int i = 0; i < 3; ++i) {
            info[4 + i] = static_cast<uint8_t>(join.smallest_frame >> (16 - 8 * i));
            info[7 + i] = static_cast<uint8_t>(join.largest_frame >> (16 - 8 * i));
        }
    }
    // The length: the low 4 bits of byte 13 and bytes 14 to 17, 36 bits in all.
    const uint64_t samples = static_cast<uint64_t>(join.next_sample) & ((uint64_t{1} << 36) - 1);
    info[13] = static_cast<uint8_t>((info[13] & 0xF0) | (samples >> 32));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = static_cast<uint8_t>(samples >> (24 - 8 * i));
    memset(info + 18, 0, 16);
}
