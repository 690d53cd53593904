// The sample player's step, its key-press arming and its reset.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/sample/player/sample_player.hpp>
#include <synth_core/synth/sample/region/sample_region.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {
namespace {
namespace sample_player_detail {

// Plays a prepared sample, one output frame per tick. Each tick resolves the region, decides
// whether to start, refits the position if the region or mode changed, reads, blends the loop seam
// and then advances for the next tick. position is the read point in source frames, and travel is
// the unfolded distance from the region start that ping-pong needs to know its direction. The
// region and mode are kept from tick to tick so that a change can be noticed. The player needs a
// sample before reset or tick, since both dereference it.
constexpr double increment_limit = 1.0e6;
constexpr double longest_crossfade_ms = 2000.0;
constexpr float offset_limit = 4.0f;

// The remainder of a by b made non-negative by adding |b|.
[[nodiscard]] double non_negative_mod(double a, double b) noexcept {
    // fmod keeps the sign of a, so -3 by 10 leaves -3, which becomes 7.
    const double rest = std::fmod(a, b);
    return rest < 0.0 ? rest + std::fabs(b) : rest;
}

[[nodiscard]] double finite_or(double value, double fallback) noexcept {
    return std::isfinite(value) ? value : fallback;
}

// w is the partner's share: 0 leaves the current frame alone and 1 replaces it.
[[nodiscard]] StereoFrame crossfaded(StereoFrame partner, StereoFrame current, double w) noexcept {
    return {static_cast<float>(static_cast<double>(partner.left) * w +
                               static_cast<double>(current.left) * (1.0 - w)),
            static_cast<float>(static_cast<double>(partner.right) * w +
                               static_cast<double>(current.right) * (1.0 - w))};
}

} // namespace sample_player_detail
} // namespace

SamplePlayMode SamplePlayerControls::loop_mode_of(float control) noexcept {
    if (std::isnan(control)) {
        return SamplePlayMode::OneShot;
    }
    // The fraction is dropped before the choice, so 0.9 is still one-shot and 1.9 still a forward
    // loop. Negative values clamp to 0.
    const auto byte = static_cast<std::uint8_t>(std::clamp(control, 0.0f, 255.0f));
    switch (byte) {
    case 0:
        return SamplePlayMode::OneShot;
    case 1:
        return SamplePlayMode::ForwardLoop;
    default:
        return SamplePlayMode::PingPong;
    }
}

SamplePlayer SamplePlayer::with_sample(std::shared_ptr<const PreparedSample> sample,
                                       double rate_ratio) noexcept {
    LUTMORA_INVARIANT(sample != nullptr, "prepared sample has frames");
    SamplePlayer player;
    // The frame count has to be read before the move below empties the pointer.
    player.region_end = sample->frames();
    player.rate_ratio = rate_ratio;
    player.sample = std::move(sample);
    return player;
}

double SamplePlayer::crossfade_frames(std::uint32_t source_rate, float milliseconds,
                                      std::uint64_t s, std::uint64_t e) noexcept {
    const double ms = std::clamp(sample_player_detail::finite_or(milliseconds, 0.0), 0.0,
                                 sample_player_detail::longest_crossfade_ms);
    const double x = static_cast<double>(source_rate) * ms / 1000.0;
    // The cap at half the region keeps the loop period in tick above zero. At 48000 Hz, 10 ms is
    // 480 frames, but a 600-frame region allows only 300. The unsigned subtraction needs e to be
    // no less than s.
    return std::min(x, static_cast<double>(e - s) / 2.0);
}

// The flag lasts for one tick, which consumes it. With a gate connected, the gate's own edge does
// the starting.
void SamplePlayer::press_key(bool gate_connected) noexcept {
    if (!gate_connected) {
        armed = true;
    }
}

// The sample and rate_ratio survive, so the player can start again without being rebuilt.
void SamplePlayer::reset() noexcept {
    position = 0.0;
    travel = 0.0;
    region_start = 0;
    region_end = sample->frames();
    loop_mode = SamplePlayMode::OneShot;
    started = false;
    finished = false;
    armed = false;
    previous_gate = false;
    previous_trigger = false;
}

SamplePlayerFrame SamplePlayer::tick(const SamplePlayerControls& controls, bool gate, bool trigger,
                                     double rate, float offset) noexcept {
    namespace detail = sample_player_detail;
    // 1. The region, anew every frame.
    const auto region = SampleRegion::resolve(sample->frames(), controls.start, controls.end);
    LUTMORA_INVARIANT(region.has_value(), "prepared sample has frames");
    const std::uint64_t s_frame = region->first;
    const std::uint64_t e_frame = region->end;
    const auto s = static_cast<double>(s_frame);
    const auto e = static_cast<double>(e_frame);
    // The distance from the first frame to the last, not the frame count: a region from 10 to 20
    // spans 9, and a single frame spans 0.
    const auto span = static_cast<double>(e_frame - s_frame - 1);

    // 2. Source frames per output frame.
    const double increment =
        std::isfinite(rate)
            ? std::clamp(rate, -detail::increment_limit, detail::increment_limit) * rate_ratio
            : 0.0;

    // 3. Start decision.
    const bool trigger_edge = trigger && !previous_trigger;
    bool starts = false;
    if (armed) {
        previous_gate = gate;
        // An armed start does not need the gate to be high.
        starts = trigger_edge || controls.retrigger || !started;
    } else {
        const bool gate_edge = gate && !previous_gate;
        // A trigger edge restarts unconditionally. started stays true after a one-shot finishes,
        // so a later gate edge restarts it only with retrigger on.
        starts = trigger_edge || (gate_edge && (controls.retrigger || !started));
    }
    armed = false;
    previous_gate = gate;
    previous_trigger = trigger;

    if (starts) {
        // 4. Start.
        const double u = std::clamp(detail::finite_or(controls.start_offset, 0.0), 0.0, 1.0);
        // Going backwards, the offset counts from the far end. With s = 100, span 200 and offset
        // 0.25, forward play starts at 150 and reverse at 250.
        const double fraction = increment < 0.0 ? 1.0 - u : u;
        position = s + span * fraction;
        travel = position - s;
        started = true;
        finished = false;
    } else if (s_frame != region_start || e_frame != region_end ||
               controls.loop_mode != loop_mode) {
        // 5. Continue into a changed region or mode.
        const double previous_span =
            region_end > region_start ? static_cast<double>(region_end - region_start - 1) : 0.0;
        // Travel past the old span means ping-pong was on its way back, and this must be judged
        // before travel is overwritten.
        const bool was_returning = loop_mode == SamplePlayMode::PingPong && travel > previous_span;
        position = std::clamp(position, s, e - 1.0);
        travel = position - s;
        if (was_returning) {
            // Mirroring keeps the return leg: with span 9 and the position 3 frames in, travel
            // becomes 15, which folds back to 3.
            travel = 2.0 * span - (position - s);
        }
    }

    // 6. The frame as it stands.
    region_start = s_frame;
    region_end = e_frame;
    loop_mode = controls.loop_mode;
    // The frame reports the position before this tick's advance, so a one-shot that ends below
    // shows as finished on the next tick.
    SamplePlayerFrame frame{position, 0.0f, 0.0f, finished};
    if (!started || finished) {
        return frame;
    }

    // 7. The read.
    const double offset_frames =
        static_cast<double>(std::clamp(std::isfinite(offset) ? offset : 0.0f, -detail::offset_limit,
                                       detail::offset_limit)) *
        span;
    // The offset shifts only the read; position and the seam tests ignore it.
    StereoFrame read = sample->read_stereo(position + offset_frames, increment);

    // 8. The loop seam's crossfade.
    double crossfade = 0.0;
    if (loop_mode == SamplePlayMode::ForwardLoop) {
        crossfade = crossfade_frames(sample->sample_rate(), controls.crossfade, s_frame, e_frame);
    }
    if (crossfade > 0.0) {
        // A negative depth means the position lies outside the seam.
        double depth = -1.0;
        double partner = 0.0;
        // With s = 0, e = 1000 and a crossfade of 100, position 950 has depth 50 and blends with
        // frame 50.
        if (increment >= 0.0 && position >= e - crossfade) {
            depth = position - (e - crossfade);
            partner = s + depth;
        } else if (increment < 0.0 && position < s + crossfade) {
            // Reverse play fades near the start instead: in the same region, position 30 has depth
            // 70 and partner 930.
            depth = (s + crossfade) - position;
            partner = (e - crossfade) + (position - s);
        }
        if (depth >= 0.0) {
            const double t = depth / crossfade;
            const double c = std::clamp(detail::finite_or(controls.crossfade_curve, 1.0), 0.0, 1.0);
            // The curve runs from linear at c = 0 to raised cosine at c = 1. At t = 0.25 these
            // give 0.25 and about 0.146.
            const double w = c * (0.5 - 0.5 * std::cos(std::numbers::pi * t)) + (1.0 - c) * t;
            const StereoFrame other = sample->read_stereo(partner + offset_frames, increment);
            read = detail::crossfaded(other, read, w);
        }
    }
    frame.left = read.left;
    frame.right = read.right;

    // 9. The advance.
    if (controls.freeze) {
        return frame;
    }
    switch (loop_mode) {
    case SamplePlayMode::OneShot:
        position += increment;
        finished = position < s || position >= e;
        break;
    case SamplePlayMode::ForwardLoop: {
        position += increment;
        const double period = (e - s) - crossfade;
        if (position >= e) {
            // The first crossfade frames were already blended in before the seam, so play resumes
            // after them. With e = 1000 and a crossfade of 100, position 1003 becomes 103.
            position = s + crossfade + detail::non_negative_mod(position - e, period);
        } else if (position < s) {
            position = (e - crossfade) - detail::non_negative_mod(s - position, period);
        }
        // Wrapping backwards with no crossfade can land exactly on e, which is outside the region.
        if (position == e) {
            position = s;
        }
        break;
    }
    case SamplePlayMode::PingPong:
        // A single frame would make the modulus 2 * span zero, and fmod would return NaN.
        if (span == 0.0) {
            position = s;
            travel = 0.0;
            break;
        }
        travel += increment;
        if (travel < 0.0 || travel >= 2.0 * span) {
            travel = detail::non_negative_mod(travel, 2.0 * span);
        }
        // Travel beyond the span is folded back: with span 9, travel 12 reads 6 frames after s.
        position = travel <= span ? s + travel : s + (2.0 * span - travel);
        break;
    }
    return frame;
}

} // namespace synth_core
