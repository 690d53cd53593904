// The stereo 32-bit float WAV writer: a 68-byte extensible RIFF header, the
// samples interleaved left then right, and the sizes settled at the end.
// It refuses whatever would not fit the classic 32-bit RIFF sizes, and
// checks a whole block before any of it is written.
//
// The file, all numbers little-endian: "RIFF", RIFF size (60 + data bytes),
// "WAVE", "fmt ", 40, format 0xFFFE, 2 channels, the rate, rate × 8 bytes a
// second, block align 8, 32 bits, extension 22, 32 valid bits, channel mask
// 3, the IEEE float sub-format GUID, "data", data bytes (frames × 8), then
// the samples. Both sizes are 0 until the writer finishes.
#pragma once

#include <lutmora_engine/infra/audio/audio_io_error.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

namespace lutmora_engine::wav {

inline constexpr std::uint32_t most_float_wav_rate = 536'870'911; // 2^29 − 1
// 8 bytes a frame after the 68-byte header stay below 4 GiB.
inline constexpr std::uint64_t most_float_wav_frames = 536'870'895; // 2^29 − 17
inline constexpr std::size_t float_wav_header_bytes = 68;

// An open file (the descriptor is borrowed, never closed here) written
// through an 8192-byte buffer: the file writer of exports. Failures are
// operating-system error numbers.
class BufferedFileOutput {
public:
    static constexpr std::size_t buffer_bytes = 8192;

    explicit BufferedFileOutput(int descriptor);

    std::expected<void, int> write(std::span<const std::byte> bytes);
    // Hands everything buffered to the file.
    std::expected<void, int> flush();
    // Flushes, then writes `bytes` at file offset `offset`, leaving the
    // position where it was.
    std::expected<void, int> write_at(std::uint64_t offset, std::span<const std::byte> bytes);
    // The file offset the next written byte goes to.
    [[nodiscard]] std::expected<std::uint64_t, int> position() const;

private:
    int descriptor_ = -1;
    std::vector<std::byte> buffer_;
    std::size_t used_ = 0;
};

// An open file (borrowed) written without a buffer of its own: for callers
// that hand over large pieces, such as the headless checks' evidence files.
class DirectFileOutput {
public:
    explicit DirectFileOutput(int descriptor) noexcept : descriptor_(descriptor) {}

    std::expected<void, int> write(std::span<const std::byte> bytes);
    std::expected<void, int> flush() { return {}; }
    std::expected<void, int> write_at(std::uint64_t offset, std::span<const std::byte> bytes);
    [[nodiscard]] std::expected<std::uint64_t, int> position() const;

private:
    int descriptor_ = -1;
};

namespace detail {
struct WavWriting;
struct FloatWavWriterTestAccess;
} // namespace detail

// A writer over `Output`, which it owns. Made only by `create_float_writer`
// and `create_float_writer_2`.
template <typename Output>
class FloatWavWriter {
public:
    [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::uint64_t frames_written() const noexcept { return frames_; }
    [[nodiscard]] std::uint32_t data_bytes() const noexcept { return data_bytes_; }
    [[nodiscard]] Output& output() noexcept { return output_; }

private:
    friend struct detail::WavWriting;
    friend struct detail::FloatWavWriterTestAccess;

    FloatWavWriter(Output output, std::uint32_t sample_rate, std::uint64_t header_position)
        : output_(std::move(output)), sample_rate_(sample_rate), header_position_(header_position) {
    }

    Output output_;
    std::uint32_t sample_rate_ = 0;
    std::uint64_t frames_ = 0;
    std::uint32_t data_bytes_ = 0;
    std::uint64_t header_position_ = 0; // where the header (and so the RIFF size) starts
};

using FileWavWriter = FloatWavWriter<BufferedFileOutput>;
using DirectWavWriter = FloatWavWriter<DirectFileOutput>;

// Writes the header with both sizes 0 at the output's position. Refused
// with "invalid input: Float WAV requires a valid rate" for a rate outside
// 1 to 536,870,911, or "encode failed: " and the system's text.
[[nodiscard]] std::expected<FileWavWriter, AudioIoError>
create_float_writer(BufferedFileOutput output, std::uint32_t sample_rate);

// Appends one stereo block. Refused, with nothing written, by "invalid
// input: Float WAV block must be finite stereo within the RIFF size limit"
// when the planes differ in length, a sample of the left and then of the
// right plane is not finite, or the frames would pass 536,870,895; a failed
// write gives "encode failed: " and the system's text.
[[nodiscard]] std::expected<void, AudioIoError>
write_float_block(FileWavWriter& writer, std::span<const float> left, std::span<const float> right);

// Writes the RIFF size (60 + data bytes) at offset 4 and the data size at
// offset 64 of the header; "encode failed: " and the system's text.
[[nodiscard]] std::expected<void, AudioIoError> finish_float_writer(FileWavWriter& writer);

// The same three over a direct file, byte for byte alike.
[[nodiscard]] std::expected<DirectWavWriter, AudioIoError>
create_float_writer_2(DirectFileOutput output, std::uint32_t sample_rate);
[[nodiscard]] std::expected<void, AudioIoError> write_float_block_2(DirectWavWriter& writer,
                                                                    std::span<const float> left,
                                                                    std::span<const float> right);
[[nodiscard]] std::expected<void, AudioIoError> finish_float_writer_2(DirectWavWriter& writer);

} // namespace lutmora_engine::wav
