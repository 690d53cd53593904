// The float WAV writer over its two outputs: one implementation, two entry
// points for each operation.
#include <lutmora_engine/service/export/wav/float_wav_writer.hpp>

#include <lutmora_engine/infra/file/system_error.hpp>

#include "infra/file/posix.hpp"
#include "service/export/wav/plane_scan.hpp"

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

namespace lutmora_engine::wav {
namespace {

// Writes stereo 32-bit float WAV files block by block, to a buffered or a direct file output,
// through one shared implementation in detail::WavWriting. Creation records the output's position
// and writes a header whose two size fields are zero. Each block is checked, interleaved and
// appended while the writer counts its bytes, and finishing goes back to fill in both sizes. The
// calls must come in that order: a file that is never finished keeps its zero sizes, and with the
// buffered output may lack its last samples.
enum class WriterRefusal : std::uint8_t { InvalidRate, InvalidBlock };

constexpr std::array<base_core::MessageRow<WriterRefusal>, 2> writer_sentences{{
    {WriterRefusal::InvalidRate, "Float WAV requires a valid rate"},
    {WriterRefusal::InvalidBlock,
     "Float WAV block must be finite stereo within the RIFF size limit"},
}};
// Stops the build if a refusal is added or moved without its sentence following the enum's order.
static_assert(base_core::rows_in_order(writer_sentences));

[[nodiscard]] std::unexpected<AudioIoError> refuse(WriterRefusal refusal) {
    return std::unexpected(
        AudioIoError::with_text(AudioIoErrorKind::InvalidInput,
                                std::string(base_core::sentence_of(refusal, writer_sentences))));
}

[[nodiscard]] std::unexpected<AudioIoError> encode_failure(int os_error) {
    return std::unexpected(
        AudioIoError::with_text(AudioIoErrorKind::Encode, system_error_text(os_error)));
}

// A file that took no byte of a write reports as an I/O error of the device.
[[nodiscard]] std::expected<void, int> file_result(std::expected<void, int> written) noexcept {
    if (!written && written.error() == 0) {
        return std::unexpected(EIO);
    }
    return written;
}

constexpr std::uint32_t riff_size_before_data = 60; // the header after the RIFF size field
constexpr std::uint64_t riff_size_offset = 4;
// The "data" tag stands at 60, its size at 64 and the first sample at 68. The RIFF size leaves out
// the tag and size field at the front, hence 68 − 8 = 60 for the constant above.
constexpr std::uint64_t data_size_offset = 64;
// Two channels of four bytes each.
constexpr std::uint32_t bytes_per_frame = 8;

// Little-endian bytes of `value` at `at`.
template <typename Unsigned>
constexpr void put_le(std::span<std::byte> out, std::size_t at, Unsigned value) noexcept {
    // The lowest byte goes first whatever the processor's own order: the 16-bit 0xFFFE is stored
    // as FE FF.
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
        out[at + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFFU);
    }
}

constexpr void put_text(std::span<std::byte> out, std::size_t at, std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[at + i] = static_cast<std::byte>(text[i]);
    }
}

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as stored in the file.
constexpr std::array<std::uint8_t, 16> ieee_float_guid{
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

[[nodiscard]] constexpr std::array<std::byte, float_wav_header_bytes>
header_bytes(std::uint32_t sample_rate) noexcept {
    // Starting from zeros leaves the size fields at 4 and 64 empty until finish fills them.
    std::array<std::byte, float_wav_header_bytes> header{};
    put_text(header, 0, "RIFF");
    put_text(header, 8, "WAVE");
    put_text(header, 12, "fmt ");
    // The format chunk's body is 40 bytes, from 20 up to the "data" tag at 60.
    put_le<std::uint32_t>(header, 16, 40);
    // The extensible format tag; the actual sample type is given by the GUID at 44.
    put_le<std::uint16_t>(header, 20, 0xFFFE);
    put_le<std::uint16_t>(header, 22, 2);
    put_le<std::uint32_t>(header, 24, sample_rate);
    // Bytes per second, 384,000 at 48,000 Hz. The product is formed in 32 bits, so the rate has to
    // be bounded first, as create does.
    put_le<std::uint32_t>(header, 28, sample_rate * bytes_per_frame);
    put_le<std::uint16_t>(header, 32, bytes_per_frame);
    put_le<std::uint16_t>(header, 34, 32);
    // The extension that follows takes 22 bytes, 38 to 59: valid bits, channel mask and GUID.
    put_le<std::uint16_t>(header, 36, 22);
    put_le<std::uint16_t>(header, 38, 32);
    // Bits 0 and 1 of the channel mask name the front left and front right speakers, matching the
    // left-first order of interleave.
    put_le<std::uint32_t>(header, 40, 3);
    for (std::size_t i = 0; i < ieee_float_guid.size(); ++i) {
        header[44 + i] = static_cast<std::byte>(ieee_float_guid[i]);
    }
    put_text(header, 60, "data");
    return header;
}

[[nodiscard]] bool all_finite(std::span<const float> samples) noexcept {
    return detail::scan_plane(samples).finite;
}

// Frames of the two planes as little-endian binary32 pairs, left first.
// Where the processor is little-endian the bytes are the samples' own, so
// four frames go at a time as two vectors of interleaved lanes.
void interleave(std::span<const float> left, std::span<const float> right,
                std::span<std::byte> out) noexcept {
    // Shared by both loops, so the second takes up where the first stops: of 10 frames, two vector
    // rounds do 0 to 7 and the scalar loop does 8 and 9. On a big-endian processor the scalar loop
    // does them all.
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        using Quad = float __attribute__((vector_size(4 * sizeof(float))));
        for (; i + 4 <= left.size(); i += 4) {
            Quad l;
            Quad r;
            // memcpy because a span of floats need not have the alignment of a 16-byte vector.
            std::memcpy(&l, &left[i], sizeof(Quad));
            std::memcpy(&r, &right[i], sizeof(Quad));
            // Indices 0 to 3 pick lanes of `l` and 4 to 7 lanes of `r`, so `low` is l0 r0 l1 r1
            // and `high` is l2 r2 l3 r3.
            const Quad low = __builtin_shufflevector(l, r, 0, 4, 1, 5);
            const Quad high = __builtin_shufflevector(l, r, 2, 6, 3, 7);
            std::memcpy(&out[i * bytes_per_frame], &low, sizeof(Quad));
            std::memcpy(&out[i * bytes_per_frame + sizeof(Quad)], &high, sizeof(Quad));
        }
    }
    for (; i < left.size(); ++i) {
        put_le(out, i * bytes_per_frame, std::bit_cast<std::uint32_t>(left[i]));
        put_le(out, i * bytes_per_frame + 4, std::bit_cast<std::uint32_t>(right[i]));
    }
}

[[nodiscard]] std::string_view as_text(std::span<const std::byte> bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

[[nodiscard]] std::expected<std::uint64_t, int> descriptor_position(int descriptor) noexcept {
    // Moving by zero from the current place only reports the offset. It fails on a descriptor that
    // cannot seek, such as a pipe, so create stops there before writing a header that could never
    // be completed.
    const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
    if (at < 0) {
        return std::unexpected(errno);
    }
    return static_cast<std::uint64_t>(at);
}

} // namespace

// The buffer has its full size from the start; used_ tells how much of it is waiting to be
// written.
BufferedFileOutput::BufferedFileOutput(int descriptor)
    : descriptor_(descriptor), buffer_(buffer_bytes) {}

std::expected<void, int> BufferedFileOutput::write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        // Flushing waits until more bytes arrive for a full buffer, so a write that ends exactly
        // at its end returns with everything still held in memory.
        if (used_ == buffer_.size()) {
            if (auto flushed = flush(); !flushed) {
                return flushed;
            }
        }
        const std::size_t taken = std::min(bytes.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, bytes.data(), taken);
        used_ += taken;
        bytes = bytes.subspan(taken);
    }
    return {};
}

std::expected<void, int> BufferedFileOutput::flush() {
    if (used_ == 0) {
        return {};
    }
    const auto written =
        file_result(posix::write_all(descriptor_, as_text(std::span(buffer_).first(used_))));
    if (!written) {
        return written;
    }
    // Reset only after the whole content has gone out; a failed flush returns earlier and leaves
    // used_ as it was.
    used_ = 0;
    return {};
}

std::expected<void, int> BufferedFileOutput::write_at(std::uint64_t offset,
                                                      std::span<const std::byte> bytes) {
    // Pending bytes must go out first. In a short file the header itself may still be buffered,
    // and a size patched in before the flush would be overwritten by the header's zeros. This
    // flush is also what sends the last samples when finish is called.
    if (auto flushed = flush(); !flushed) {
        return flushed;
    }
    return file_result(
        posix::write_all_at(descriptor_, as_text(bytes), static_cast<off_t>(offset)));
}

std::expected<std::uint64_t, int> BufferedFileOutput::position() const {
    auto at = descriptor_position(descriptor_);
    if (!at) {
        return at;
    }
    // Buffered bytes count as written, so the result is where the next byte will end up, not where
    // the descriptor stands.
    return *at + used_;
}

std::expected<void, int> DirectFileOutput::write(std::span<const std::byte> bytes) {
    return file_result(posix::write_all(descriptor_, as_text(bytes)));
}

std::expected<void, int> DirectFileOutput::write_at(std::uint64_t offset,
                                                    std::span<const std::byte> bytes) {
    return file_result(
        posix::write_all_at(descriptor_, as_text(bytes), static_cast<off_t>(offset)));
}

std::expected<std::uint64_t, int> DirectFileOutput::position() const {
    return descriptor_position(descriptor_);
}

namespace detail {

struct WavWriting {
    template <typename Output>
    [[nodiscard]] static std::expected<FloatWavWriter<Output>, AudioIoError>
    create(Output output, std::uint32_t sample_rate) {
        // The rate is checked before any output, so a refused rate leaves the file as it was.
        if (sample_rate == 0 || sample_rate > most_float_wav_rate) {
            return refuse(WriterRefusal::InvalidRate);
        }
        // Taken before the header is written, so that the sizes land correctly when the file
        // already holds data: for a header starting at 100, finish patches 104 and 164.
        const auto position = output.position();
        if (!position) {
            return encode_failure(position.error());
        }
        const auto header = header_bytes(sample_rate);
        if (auto written = output.write(header); !written) {
            return encode_failure(written.error());
        }
        return FloatWavWriter<Output>(std::move(output), sample_rate, *position);
    }

    template <typename Output>
    [[nodiscard]] static std::expected<void, AudioIoError>
    write_block(FloatWavWriter<Output>& writer, std::span<const float> left,
                std::span<const float> right) {
        // The whole block is checked before its first byte goes out, so a refusal writes nothing.
        // Subtracting from the limit avoids a sum that could wrap, and cannot go below zero
        // because frames_ grows only by blocks that passed this test. An empty block is accepted
        // and adds nothing.
        if (left.size() != right.size() || !all_finite(left) || !all_finite(right) ||
            left.size() > most_float_wav_frames - writer.frames_) {
            return refuse(WriterRefusal::InvalidBlock);
        }
        // Interleaved in pieces of this many frames, each handed over whole.
        constexpr std::size_t piece_frames = 512;
        // Left uninitialized, since only the bytes interleave has just filled are passed on.
        std::array<std::byte, piece_frames * bytes_per_frame> piece;
        for (std::size_t first = 0; first < left.size(); first += piece_frames) {
            // The last piece may be shorter: 1,200 frames go out as 512, 512 and 176.
            const std::size_t frames = std::min(piece_frames, left.size() - first);
            interleave(left.subspan(first, frames), right.subspan(first, frames), piece);
            const auto bytes = std::span<const std::byte>(piece).first(frames * bytes_per_frame);
            if (auto written = writer.output_.write(bytes); !written) {
                return encode_failure(written.error());
            }
            writer.data_bytes_ += static_cast<std::uint32_t>(bytes.size());
        }
        // data_bytes_ grows with each piece, but frames_ only once the full block has been
        // written.
        writer.frames_ += left.size();
        return {};
    }

    template <typename Output>
    [[nodiscard]] static std::expected<void, AudioIoError> finish(FloatWavWriter<Output>& writer) {
        LUTMORA_INVARIANT(writer.data_bytes_ % bytes_per_frame == 0,
                          "a float WAV holds whole stereo frames");
        std::array<std::byte, 4> size{};
        // After 1,000 frames data_bytes_ is 8,000, so the RIFF size is 8,060 and the data size
        // below is 8,000.
        put_le<std::uint32_t>(size, 0, riff_size_before_data + writer.data_bytes_);
        if (auto written =
                writer.output_.write_at(writer.header_position_ + riff_size_offset, size);
            !written) {
            return encode_failure(written.error());
        }
        put_le<std::uint32_t>(size, 0, writer.data_bytes_);
        if (auto written =
                writer.output_.write_at(writer.header_position_ + data_size_offset, size);
            !written) {
            return encode_failure(written.error());
        }
        return {};
    }
};

} // namespace detail

// This and the next two functions serve the buffered output; the writer's type alone selects the
// template instance.
std::expected<FileWavWriter, AudioIoError> create_float_writer(BufferedFileOutput output,
                                                               std::uint32_t sample_rate) {
    return detail::WavWriting::create(std::move(output), sample_rate);
}

std::expected<void, AudioIoError> write_float_block(FileWavWriter& writer,
                                                    std::span<const float> left,
                                                    std::span<const float> right) {
    return detail::WavWriting::write_block(writer, left, right);
}

std::expected<void, AudioIoError> finish_float_writer(FileWavWriter& writer) {
    return detail::WavWriting::finish(writer);
}

// The `_2` functions take the same path over DirectFileOutput, where each piece of up to 512
// frames goes to the descriptor at once and finish has nothing left to flush.
std::expected<DirectWavWriter, AudioIoError> create_float_writer_2(DirectFileOutput output,
                                                                   std::uint32_t sample_rate) {
    return detail::WavWriting::create(std::move(output), sample_rate);
}

std::expected<void, AudioIoError> write_float_block_2(DirectWavWriter& writer,
                                                      std::span<const float> left,
                                                      std::span<const float> right) {
    return detail::WavWriting::write_block(writer, left, right);
}

std::expected<void, AudioIoError> finish_float_writer_2(DirectWavWriter& writer) {
    return detail::WavWriting::finish(writer);
}

} // namespace lutmora_engine::wav
