// The string context suite's RIFF walk and float decoding.
#include "service/acceptance/support/string_context/wav_reader.hpp"

#include <algorithm>
#include <bit>
#include <optional>

namespace lutmora_engine::acceptance::string_context {
namespace {

// The unsigned value of `count` bytes at `at`, least significant first.
std::uint32_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    // Callers must have checked that all `count` bytes exist. Going from the last byte down puts
    // the first one lowest: 80 BB 00 00 becomes 0x0000BB80, which is 48000.
    std::uint32_t value = 0;
    for (std::size_t i = count; i-- > 0;) {
        value = (value << 8U) | bytes[at + i];
    }
    return value;
}

bool has_id(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view id) {
    return std::ranges::equal(bytes.subspan(at, id.size()), id, {}, {},
                              [](char c) { return static_cast<std::uint8_t>(c); });
}

constexpr std::uint32_t float_format = 3;
constexpr std::uint32_t extensible_format = 0xFFFE;

// Whether a "fmt " body of at least 16 bytes describes what is delivered.
bool format_accepted(std::span<const std::uint8_t> body) {
    const std::uint32_t tag = read_le(body, 0, 2);
    // The sub-format sits at bytes 24 to 27, so the size test has to come first: a plain 16-byte
    // body would be read past its end.
    const bool float_tag = tag == float_format || (tag == extensible_format && body.size() >= 40 &&
                                                   read_le(body, 24, 4) == float_format);
    return float_tag && read_le(body, 2, 2) == 2 && read_le(body, 4, 4) == delivery_rate &&
           read_le(body, 14, 2) == 32;
}

} // namespace

std::vector<float> decode_f32_chunks(std::span<const std::uint8_t> bytes) {
    std::vector<float> samples(bytes.size() / 4);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        samples[k] = std::bit_cast<float>(read_le(bytes, 4 * k, 4));
    }
    return samples;
}

Outcome<std::vector<float>> read_wav_samples(std::span<const std::uint8_t> bytes) {
    // The length test runs first so that the reads at 0, 4 and 8 stay inside the bytes. The sum is
    // taken in 64 bits because a size near the 32-bit limit would wrap.
    if (bytes.size() < 12 || !has_id(bytes, 0, "RIFF") || !has_id(bytes, 8, "WAVE") ||
        std::uint64_t{read_le(bytes, 4, 4)} + 8 != bytes.size()) {
        return fail(wav_incomplete_riff_text);
    }
    std::optional<bool> format;
    std::optional<std::vector<float>> samples;
    for (std::uint64_t at = 12; at + 8 <= bytes.size();) {
        const std::uint64_t size = read_le(bytes, at + 4, 4);
        const std::uint64_t begin = at + 8;
        // `begin` is at most the file size here, so the subtraction cannot wrap.
        if (size > bytes.size() - begin) {
            return fail(wav_truncated_chunk_text);
        }
        const std::span<const std::uint8_t> body = bytes.subspan(begin, size);
        if (has_id(bytes, at, "fmt ") && size >= 16) {
            format = format_accepted(body);
        } else if (has_id(bytes, at, "data")) {
            // A stereo frame is two samples of four bytes.
            if (size % 8 != 0) {
                return fail(wav_partial_frame_text);
            }
            samples = decode_f32_chunks(body);
        }
        // An odd body is followed by a pad byte: size 5 moves on by 6.
        at = begin + size + (size % 2);
    }
    // Judged after the walk, so "data" may precede "fmt ". An absent format fails like a wrong
    // one.
    if (format != true) {
        return fail(wav_wrong_format_text);
    }
    // An empty "data" chunk passes and gives no samples.
    if (!samples) {
        return fail(wav_no_data_text);
    }
    return std::move(*samples);
}

} // namespace lutmora_engine::acceptance::string_context
