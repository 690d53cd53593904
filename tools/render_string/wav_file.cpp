// RIFF/WAVE float32 stereo writing, published through the project's atomic
// file publishing.
#include "wav_file.hpp"

#include <lutmora_engine/infra/file/atomic_file.hpp>

#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace render_string {
namespace {

// Builds a complete WAV image in memory from two float planes and hands it to the atomic publisher
// in one call. The put helpers all append to the same byte vector, so the order of the calls is
// the layout of the file. Both size checks come before any byte is built, so refused input never
// reaches the publisher.
constexpr std::uint16_t ieee_float_format = 3;
constexpr std::uint16_t channels = 2;
constexpr std::uint16_t bits_per_sample = 32;
constexpr std::uint32_t fmt_chunk_bytes = 18; // with a zero extension size
constexpr std::uint32_t fact_chunk_bytes = 4;
// "WAVE" + fmt, fact and data chunk headers and bodies, less the data.
constexpr std::uint64_t riff_overhead = 4 + (8 + fmt_chunk_bytes) + (8 + fact_chunk_bytes) + 8;

// Low byte first, as RIFF requires, whatever the host's byte order: 0x1234 becomes 34 12.
void put_u16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
    }
}

// The reference to an array of 5 admits only four-character literals at compile time; the
// terminating zero is left out of the file.
void put_tag(std::vector<unsigned char>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

// Copies the bit pattern instead of converting the value, so 1.0f (0x3F800000) is written as 00 00
// 80 3F.
void put_f32(std::vector<unsigned char>& out, float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    put_u32(out, bits);
}

} // namespace

std::expected<void, std::string> write_stereo_float_wav(const std::string& path,
                                                        std::uint32_t sample_rate,
                                                        std::span<const float> left,
                                                        std::span<const float> right) {
    if (left.size() != right.size()) {
        return std::unexpected("the two channels differ in length");
    }
    const std::uint64_t block_align = channels * (bits_per_sample / 8);
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(left.size()) * block_align;
    // The overhead is 4 + 26 + 12 + 8 = 50 bytes. The sum is made in 64 bits so that it cannot
    // wrap before the comparison, and passing it makes the 32-bit casts below lossless for the
    // sizes and the frame count. The longest plane accepted is 536870905 frames.
    if (data_bytes + riff_overhead > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected("the audio does not fit below the 4 GiB RIFF limit");
    }

    std::vector<unsigned char> bytes;
    // The 8 extra bytes are the RIFF tag and its size field, which the RIFF size itself does not
    // count.
    bytes.reserve(static_cast<std::size_t>(data_bytes + riff_overhead + 8));
    put_tag(bytes, "RIFF");
    put_u32(bytes, static_cast<std::uint32_t>(data_bytes + riff_overhead));
    put_tag(bytes, "WAVE");
    put_tag(bytes, "fmt ");
    put_u32(bytes, fmt_chunk_bytes);
    put_u16(bytes, ieee_float_format);
    put_u16(bytes, channels);
    put_u32(bytes, sample_rate);
    // Bytes per second: 48000 Hz at 8 bytes a frame gives 384000.
    put_u32(bytes, static_cast<std::uint32_t>(sample_rate * block_align));
    put_u16(bytes, static_cast<std::uint16_t>(block_align));
    put_u16(bytes, bits_per_sample);
    put_u16(bytes, 0); // no extension
    put_tag(bytes, "fact");
    put_u32(bytes, fact_chunk_bytes);
    // Counts frames per channel, not the samples of both channels together.
    put_u32(bytes, static_cast<std::uint32_t>(left.size()));
    put_tag(bytes, "data");
    // A multiple of 8, so the chunk never needs the pad byte RIFF asks for after an odd length.
    put_u32(bytes, static_cast<std::uint32_t>(data_bytes));
    for (std::size_t i = 0; i < left.size(); ++i) {
        put_f32(bytes, left[i]);
        put_f32(bytes, right[i]);
    }

    // The rendering asked for: the user's file, with a new file's permissions.
    return lutmora_engine::atomic_file::publish(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        lutmora_engine::atomic_file::Audience::User);
}

} // namespace render_string
