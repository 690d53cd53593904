// WAV evidence: the render written through the product's float WAV writer,
// and the suite's own bounded decoder. The decoder shares nothing with the
// product's WAV code on purpose: it checks what the product wrote.
#include "service/acceptance/performance/render.hpp"

#include "service/acceptance/performance/evidence_file.hpp"

#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/service/export/wav/float_wav_writer.hpp>

#include <base_core/file/posix.hpp>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <span>
#include <string_view>

namespace lutmora_engine::acceptance {
namespace {

// The format tags the decoder accepts: IEEE float, and the extensible form
// whose sub-format names IEEE float.
constexpr std::uint16_t ieee_float_tag = 3;
constexpr std::uint16_t extensible_tag = 0xFFFE;
// Covers the fields accepted_format reads without a further check, the last being the bit count in
// bytes 14 and 15.
constexpr std::uint32_t shortest_format = 16;
// Long enough for the sub-format field read at bytes 24 to 27.
constexpr std::uint32_t shortest_extensible_format = 40;
constexpr std::size_t extensible_sub_format_at = 24;
constexpr std::size_t riff_header_bytes = 12;
constexpr std::size_t wav_chunk_header_bytes = 8;
constexpr std::uint32_t stereo_frame_bytes = 8;

// Little-endian, and the caller must make sure that both bytes exist. The casts to unsigned char
// matter where char is signed: a byte of 0x80 or more would otherwise be sign-extended and set the
// upper bits. Bytes FE FF give 0xFFFE.
std::uint16_t u16_at(std::string_view bytes, std::size_t at) noexcept {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8U);
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8U * i);
    }
    return value;
}

// The caller guarantees at least 16 bytes. The size test stands before the sub-format read, so a
// short extensible body is refused without reading past its end.
bool accepted_format(std::string_view body) noexcept {
    const std::uint16_t tag = u16_at(body, 0);
    const std::uint16_t channel_count = u16_at(body, 2);
    const std::uint16_t bits = u16_at(body, 14);
    const bool float_tag = tag == ieee_float_tag ||
                           (tag == extensible_tag && body.size() >= shortest_extensible_format &&
                            u32_at(body, extensible_sub_format_at) == ieee_float_tag);
    return float_tag && channel_count == 2 && bits == 32;
}

Outcome<TracedRender> parse_wav_evidence(std::string_view bytes) {
    if (bytes.size() < riff_header_bytes || bytes.substr(0, 4) != "RIFF" ||
        bytes.substr(8, 4) != "WAVE") {
        return fail(wav_not_riff_text);
    }
    const std::uint64_t length = bytes.size();
    // The stated length leaves out the first 8 bytes: a file of 60 bytes must say 52. Widening
    // before the addition keeps a stated length near the 32-bit limit from wrapping to a small
    // number.
    if (std::uint64_t{u32_at(bytes, 4)} + 8 != length) {
        return fail(wav_riff_length_text);
    }
    TracedRender decoded;
    bool format_seen = false;
    bool data_seen = false;
    std::uint64_t at = riff_header_bytes;
    while (at + wav_chunk_header_bytes <= length) {
        const std::string_view id = bytes.substr(at, 4);
        const std::uint32_t size = u32_at(bytes, at + 4);
        const std::uint64_t body_at = at + wav_chunk_header_bytes;
        // The sum is 64-bit and cannot wrap for a 32-bit size. Passing it also bounds the resize
        // below by the bytes really present.
        if (body_at + size > length) {
            return fail(wav_truncated_chunk_text);
        }
        const std::string_view body = bytes.substr(body_at, size);
        if (id == "fmt ") {
            if (size < shortest_format) {
                return fail(wav_truncated_format_text);
            }
            if (!accepted_format(body)) {
                return fail(wav_not_stereo_float_text);
            }
            decoded.sample_rate = u32_at(body, 4);
            format_seen = true;
        } else if (id == "data") {
            // A frame is two samples of 4 bytes, so 16 bytes are two frames while 12 are refused.
            // An empty data chunk passes and gives no samples.
            if (data_seen || size % stereo_frame_bytes != 0) {
                return fail(wav_data_shape_text);
            }
            data_seen = true;
            decoded.pcm.resize(size / 4);
            for (std::size_t i = 0; i < decoded.pcm.size(); ++i) {
                // The bits are assembled byte by byte and then reinterpreted, so no unaligned
                // float is read and NaN payloads arrive unchanged at the finite check.
                decoded.pcm[i] = std::bit_cast<float>(u32_at(body, 4 * i));
            }
        }
        // An odd body is followed by one padding byte that its size does not count: a size of 5
        // advances by 6. Chunks with other ids are stepped over in the same way.
        at = body_at + size + (size & 1U);
    }
    // Differs when 1 to 7 bytes remain, too few for a chunk header, or when the padding byte of an
    // odd last chunk is absent and `at` lies one past the end.
    if (at != length) {
        return fail(wav_trailing_text);
    }
    // Asked only after the walk, so the format chunk may stand before or after the data.
    if (!format_seen) {
        return fail(wav_format_missing_text);
    }
    if (!data_seen) {
        return fail(wav_pcm_missing_text);
    }
    if (!std::ranges::all_of(decoded.pcm, [](float sample) { return std::isfinite(sample); })) {
        return fail(wav_nonfinite_text);
    }
    return decoded;
}

} // namespace

Outcome<void> write_wav_evidence(const std::string& path, const TracedRender& render) {
    const auto opened = base_core::posix::open_at(AT_FDCWD, path.c_str(),
                                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (!opened) {
        return std::unexpected(system_error_text(opened.error()));
    }
    const Descriptor file(*opened);
    auto writer = wav::create_float_writer_2(wav::DirectFileOutput(file.get()), render.sample_rate);
    if (!writer) {
        return std::unexpected(writer.error().message());
    }
    std::array<float, wav_evidence_piece_samples / 2> left{};
    std::array<float, wav_evidence_piece_samples / 2> right{};
    const std::span<const float> pcm(render.pcm);
    // An empty render skips the loop, and the writer is created and finished with no block
    // between.
    for (std::size_t at = 0; at < pcm.size(); at += wav_evidence_piece_samples) {
        const std::span<const float> piece =
            pcm.subspan(at, std::min(wav_evidence_piece_samples, pcm.size() - at));
        // An odd last sample has no right partner; the writer refuses the
        // unequal planes.
        const std::size_t left_count = (piece.size() + 1) / 2;
        // A piece of 5 samples gives 3 left and 2 right. Only these counts are handed on, so older
        // samples further back in the reused planes are not written.
        const std::size_t right_count = piece.size() / 2;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            (i % 2 == 0 ? left[i / 2] : right[i / 2]) = piece[i];
        }
        if (auto written = wav::write_float_block_2(*writer, std::span(left).first(left_count),
                                                    std::span(right).first(right_count));
            !written) {
            return std::unexpected(written.error().message());
        }
    }
    // Part of the write: a failure here fails the call even though the blocks before it were
    // accepted.
    if (auto finished = wav::finish_float_writer_2(*writer); !finished) {
        return std::unexpected(finished.error().message());
    }
    return {};
}

Outcome<TracedRender> decode_wav_evidence(const std::string& path) {
    const auto bytes = read_evidence_file(path, largest_wav_evidence, wav_too_large_text);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    // The samples are copied into the result, so nothing in it refers to the file's bytes
    // afterwards.
    return parse_wav_evidence(*bytes);
}

} // namespace lutmora_engine::acceptance
