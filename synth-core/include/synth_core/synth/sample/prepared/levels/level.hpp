// The frames of a prepared sample at one decimation: level 0 holds the
// source frames, level k (k ≥ 1) a copy decimated by 2^k.
//
// Each level is made from the one below by a half-band low-pass of
// `halfband_taps` taps (a Kaiser-windowed sinc with cutoff at a quarter of
// the lower level's rate, beta `halfband_kaiser_beta`: flat within 1e-5 dB
// below 0.21 of that rate and more than 110 dB down above 0.29) evaluated
// at every other frame, in binary64 on the lower level's unrounded values
// and centred, so that frame j of level k lies at source frame j × 2^k.
// Beyond the lower level's ends the filter reads as the sample's reads do:
// wrapped (periodic) or the end frames repeated (clamp). A level has
// ceil(n / 2) frames of the n below it, and levels are made while the level
// below has more than one frame; a periodic sample whose length is not a
// multiple of 2^k has a level-k loop slightly longer than the source's.
#pragma once

#include <synth_core/synth/sample/prepared/loop_mode.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace synth_core {

inline constexpr std::size_t halfband_taps = 127;
inline constexpr double halfband_kaiser_beta = 12.0;

// Left and right frames of one level, equal in length, as 32-bit values
// (see `frame_scale`).
struct LevelFrames {
    std::vector<std::int32_t> left;
    std::vector<std::int32_t> right;

    [[nodiscard]] std::size_t frames() const noexcept { return left.size(); }
    friend bool operator==(const LevelFrames&, const LevelFrames&) = default;
};

// One decimated copy: its frames and the number of source frames one of its
// frames covers.
struct SampleLevel {
    LevelFrames frames;
    double factor = 2.0;

    friend bool operator==(const SampleLevel&, const SampleLevel&) = default;
};

// The half-band taps, centre at index halfband_taps / 2, summing to 1.
[[nodiscard]] std::span<const double> halfband_coefficients();

// One level from the unrounded binary64 values of the level below (left
// and right equal in length, at least two frames): fills `left_out` and
// `right_out` with the next level's unrounded values.
void decimate_halfband(std::span<const double> left, std::span<const double> right,
                       SampleLoopMode edge, std::vector<double>& left_out,
                       std::vector<double>& right_out);

} // namespace synth_core
