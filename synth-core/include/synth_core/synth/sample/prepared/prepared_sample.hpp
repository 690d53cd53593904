// A sample made ready to be read at any position and any rate without
// aliasing: its frames (level 0) and copies decimated by 2, 4, 8 … (levels
// 1 to N), read through the process-wide windowed-sinc table.
//
// Preparation (`prepare`, off the render path: it allocates and may build
// the sinc table) takes a `SampleBuffer` and an edge mode and returns a
// shared, immutable prepared sample, or refuses a buffer without frames.
// Level 0 holds the buffer's frames as 32-bit values (`to_prepared_frame`;
// a mono buffer's plane on both channels); the levels above are made by
// half-band decimation (levels/level.hpp) while the level below has more
// than one frame, level k with factor 2^k.
//
// Reads (any thread, any number at once; they lock and allocate nothing):
// positions are level-0 frames, rates level-0 frames per output frame, the
// sign ignored and a rate that is not finite read as 0.
//   level choice: r = |rate|; L0 = floor(log2 r), 0 below 1, at most N; L =
//     L0 + 1 when L0 < N and r reaches that level's factor, else L0;
//   `read_level`: q = position / factor (0 when the position is not
//     finite), wrapped into [0, len) with the remainder's sign then + len
//     (periodic) or clamped to [0, len − 1] (clamp); the sinc read of that
//     level at q with within-level rate min(r / factor, 2);
//   `read_stereo`: level L, and when L < N and w = (r − f(L)) / (f(L + 1) −
//     f(L)) clamped to [0, 1] is not 0 (f(0) = 1), level L + 1 too, mixed as
//     A × (1 − w) + B × w in binary64 and rounded to binary32;
//   `read_lanes4`, `read_lanes8`: the same for every lane, with one batched
//     sinc read for the first reads and a second only when some lane's w is
//     not 0; each lane's result has the bits of `read_stereo` for it.
// A level index above N is a program fault.
#pragma once

#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/sample/prepared/levels/level.hpp>
#include <synth_core/synth/sample/prepared/loop_mode.hpp>

#include <dsp_core/sample_sinc/kernel.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace synth_core {

using StereoFrame = dsp_core::sample_sinc::StereoSample;

enum class PreparedSampleError : std::uint8_t {
    NoFrames,
};

// "a sample without frames cannot be prepared".
[[nodiscard]] std::string_view message(PreparedSampleError error) noexcept;

// The levels a read takes: `level`, and `level + 1` with weight `weight`
// (exactly 0 when the read takes one level).
struct LevelChoice {
    std::size_t level = 0;
    double weight = 0.0;
    friend constexpr bool operator==(const LevelChoice&, const LevelChoice&) = default;
};

// Where one level is read: the level, the position in its frames (wrapped
// or clamped) and the within-level rate.
struct LevelRead {
    std::size_t level = 0;
    double position = 0.0;
    double rate = 0.0;
    friend constexpr bool operator==(const LevelRead&, const LevelRead&) = default;
};

class PreparedSample {
public:
    // Prepares `buffer` with the process-wide sinc reader.
    [[nodiscard]] static std::expected<std::shared_ptr<const PreparedSample>, PreparedSampleError>
    prepare(const SampleBuffer& buffer, SampleLoopMode edge);
    // The same over another kernel set, which must outlive the sample (a
    // test that watches the sinc calls wraps the shared one this way).
    [[nodiscard]] static std::expected<std::shared_ptr<const PreparedSample>, PreparedSampleError>
    prepare(const SampleBuffer& buffer, SampleLoopMode edge,
            const dsp_core::sample_sinc::SincKernel& reader);

    // Level 0's frames (at least 1).
    [[nodiscard]] std::uint64_t frames() const noexcept { return base_->frames(); }
    // The source sample rate in Hz.
    [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] SampleLoopMode edge() const noexcept { return edge_; }
    // N, the levels above level 0.
    [[nodiscard]] std::size_t level_count() const noexcept { return levels_.size(); }
    // Frames and factor of level 0 … N; above N a program fault.
    [[nodiscard]] const LevelFrames& level_frames(std::size_t level) const noexcept;
    [[nodiscard]] double factor(std::size_t level) const noexcept;

    // The level choice and crossfade weight for `rate`.
    [[nodiscard]] LevelChoice choose_level(double rate) const noexcept;
    // Where `read_level` reads level `level` for (position, rate).
    [[nodiscard]] LevelRead locate(std::size_t level, double position, double rate) const noexcept;

    [[nodiscard]] StereoFrame read_level(std::size_t level, double position,
                                         double rate) const noexcept;
    [[nodiscard]] StereoFrame read_stereo(double position, double rate) const noexcept;
    [[nodiscard]] std::array<StereoFrame, 4>
    read_lanes4(std::span<const double, 4> positions,
                std::span<const double, 4> rates) const noexcept;
    [[nodiscard]] std::array<StereoFrame, 8>
    read_lanes8(std::span<const double, 8> positions,
                std::span<const double, 8> rates) const noexcept;

private:
    PreparedSample(std::vector<SampleLevel> levels, std::shared_ptr<const LevelFrames> base,
                   const dsp_core::sample_sinc::SincKernel& reader, SampleLoopMode edge,
                   std::uint32_t sample_rate) noexcept;

    template <std::size_t N>
    [[nodiscard]] std::array<StereoFrame, N>
    read_lanes(std::span<const double, N> positions,
               std::span<const double, N> rates) const noexcept;

    std::vector<SampleLevel> levels_;
    std::shared_ptr<const LevelFrames> base_;
    const dsp_core::sample_sinc::SincKernel* reader_;
    SampleLoopMode edge_;
    std::uint32_t sample_rate_;
};

} // namespace synth_core
