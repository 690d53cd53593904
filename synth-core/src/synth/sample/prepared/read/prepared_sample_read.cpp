// The reads of a prepared sample: level choice, one level, the crossfaded
// stereo read and the four- and eight-lane reads.
#include <synth_core/synth/sample/prepared/prepared_sample.hpp>

#include <dsp_core/sample_sinc/batch/reads.hpp>
#include <dsp_core/sample_sinc/window/addressing.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace synth_core {
namespace {
namespace prepared_read_detail {

namespace ss = dsp_core::sample_sinc;

// The highest rate passed on to the sinc reader within one level. It takes effect at the top
// level, where no coarser level is left to take up a higher rate.
constexpr double top_within_level_rate = 2.0;

// Reverse playback filters like forward playback, so the sign is dropped, and a rate that is NaN
// or infinite counts as 0.
[[nodiscard]] double magnitude(double rate) noexcept {
    return std::isfinite(rate) ? std::fabs(rate) : 0.0;
}

[[nodiscard]] ss::EdgeMode sinc_edge(SampleLoopMode edge) noexcept {
    return edge == SampleLoopMode::Periodic ? ss::EdgeMode::Periodic : ss::EdgeMode::Clamp;
}

// A ∙ (1 − w) + B ∙ w per channel, in binary64.
[[nodiscard]] StereoFrame mix(StereoFrame a, StereoFrame b, double w) noexcept {
    return {static_cast<float>(static_cast<double>(a.left) * (1.0 - w) +
                               static_cast<double>(b.left) * w),
            static_cast<float>(static_cast<double>(a.right) * (1.0 - w) +
                               static_cast<double>(b.right) * w)};
}

} // namespace prepared_read_detail
} // namespace

// Picks the finer of two neighbouring levels and the weight of the coarser one. With enough
// levels, rate 3 gives level 1 and weight (3 − 2) / (4 − 2) = 0.5.
LevelChoice PreparedSample::choose_level(double rate) const noexcept {
    const double r = prepared_read_detail::magnitude(rate);
    const std::size_t top = levels_.size();
    std::size_t level = 0;
    // Below 1 the unsigned subtraction of 1023 would wrap to a huge exponent, so those rates stay
    // at level 0, where the clamp makes the weight 0.
    if (r >= 1.0) {
        // The unbiased binary exponent of a finite r ≥ 1, from its bits.
        const auto exponent =
            static_cast<std::size_t>(((std::bit_cast<std::uint64_t>(r) >> 52) & 0x7ffU) - 1023U);
        level = std::min(exponent, top);
    }
    if (level < top && r >= factor(level + 1)) {
        ++level;
    }
    // The top level has no neighbour above it, and factor(level + 1) would break its invariant.
    // The zero weight also keeps callers from reading that level.
    if (level == top) {
        return {level, 0.0};
    }
    const double below = factor(level);
    const double w = std::clamp((r - below) / (factor(level + 1) - below), 0.0, 1.0);
    return {level, w};
}

// Turns a position and a rate in source frames into those of one level. At level 1, position 10
// becomes 5 and rate 3 becomes 1.5.
LevelRead PreparedSample::locate(std::size_t level, double position, double rate) const noexcept {
    const double f = factor(level);
    const auto len = static_cast<double>(level_frames(level).frames());
    // A position that is not finite is read as the start of the level, so NaN never reaches the
    // wrap or the clamp.
    double q = std::isfinite(position) ? position / f : 0.0;
    if (edge_ == SampleLoopMode::Periodic) {
        if (q < 0.0 || q >= len) {
            // fmod keeps the sign of its first argument, so a negative rest is moved up by one
            // length: with 4 frames, −1.5 becomes 2.5.
            q = std::fmod(q, len);
            if (q < 0.0) {
                q += len;
            }
        }
    } else {
        // Outside the sample the position holds at the first or the last frame.
        q = std::min(std::max(q, 0.0), len - 1.0);
    }
    const double within = std::min(prepared_read_detail::magnitude(rate) / f,
                                   prepared_read_detail::top_within_level_rate);
    return {level, q, within};
}

StereoFrame PreparedSample::read_level(std::size_t level, double position,
                                       double rate) const noexcept {
    const LevelRead where = locate(level, position, rate);
    const LevelFrames& frames = level_frames(level);
    return dsp_core::sample_sinc::read_one(*reader_, frames.left, frames.right,
                                           prepared_read_detail::sinc_edge(edge_), where.position,
                                           where.rate);
}

// Blends two levels so that the sound does not jump when the rate crosses a power of two. At rate
// 3, level 1 is read at rate 1.5 and level 2 at 0.75, mixed half and half.
StereoFrame PreparedSample::read_stereo(double position, double rate) const noexcept {
    const LevelChoice choice = choose_level(rate);
    const StereoFrame a = read_level(choice.level, position, rate);
    // Zero weight saves the second read and is also what guards level + 1: a weight above 0 comes
    // only from a level below the top.
    if (choice.weight == 0.0) {
        return a;
    }
    const StereoFrame b = read_level(choice.level + 1, position, rate);
    return prepared_read_detail::mix(a, b, choice.weight);
}

template <std::size_t N>
std::array<StereoFrame, N>
PreparedSample::read_lanes(std::span<const double, N> positions,
                           std::span<const double, N> rates) const noexcept {
    namespace ss = dsp_core::sample_sinc;
    const ss::EdgeMode edge = prepared_read_detail::sinc_edge(edge_);
    const auto batch = [&](std::span<StereoFrame, N> out, std::span<const ss::SincLane, N> lanes) {
        // N is 4 or 8, the two sizes read_lanes4 and read_lanes8 instantiate. Another size would
        // need a branch of its own here.
        if constexpr (N == 4) {
            ss::read_batch4(out, *reader_, lanes, edge);
        } else {
            ss::read_batch8(out, *reader_, lanes, edge);
        }
    };
    // Uses the same locate as read_level, so a lane addresses its level just as a single read
    // does.
    const auto lane_of = [&](std::size_t level, double position, double rate) {
        const LevelRead where = locate(level, position, rate);
        const LevelFrames& frames = level_frames(level);
        return ss::SincLane{frames.left, frames.right, where.position, where.rate};
    };

    std::array<LevelChoice, N> choices;
    std::array<ss::SincLane, N> lanes;
    bool any_second = false;
    // Lanes choose their levels independently, so one batch may read different levels side by
    // side.
    for (std::size_t lane = 0; lane < N; ++lane) {
        choices[lane] = choose_level(rates[lane]);
        lanes[lane] = lane_of(choices[lane].level, positions[lane], rates[lane]);
        any_second = any_second || choices[lane].weight != 0.0;
    }
    std::array<StereoFrame, N> first;
    batch(first, lanes);
    // The second batch runs only if at least one lane is between two levels.
    if (!any_second) {
        return first;
    }
    // The batch reads all N lanes, so a lane of zero weight keeps its first entry as a valid
    // filler. It may be at the top level, where level + 1 does not exist.
    for (std::size_t lane = 0; lane < N; ++lane) {
        if (choices[lane].weight != 0.0) {
            lanes[lane] = lane_of(choices[lane].level + 1, positions[lane], rates[lane]);
        }
    }
    std::array<StereoFrame, N> second;
    batch(second, lanes);
    // The filler results are ignored here, and those lanes return their first read unmixed, as
    // read_stereo does.
    for (std::size_t lane = 0; lane < N; ++lane) {
        if (choices[lane].weight != 0.0) {
            first[lane] =
                prepared_read_detail::mix(first[lane], second[lane], choices[lane].weight);
        }
    }
    return first;
}

std::array<StereoFrame, 4>
PreparedSample::read_lanes4(std::span<const double, 4> positions,
                            std::span<const double, 4> rates) const noexcept {
    return read_lanes<4>(positions, rates);
}

std::array<StereoFrame, 8>
PreparedSample::read_lanes8(std::span<const double, 8> positions,
                            std::span<const double, 8> rates) const noexcept {
    return read_lanes<8>(positions, rates);
}

} // namespace synth_core
