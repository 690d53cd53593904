// The multi-segment envelope's frame step, segment entry, settling, gate-off
// and settings updates, for both flavours.
#include <synth_core/synth/envelope/mseg/engine.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

namespace synth_core {
namespace {

// Steps a multi-segment envelope one frame per handle_gate call. Gate, trigger and reset edges are
// handled first, then settle passes every segment that has no frames left, and then the running
// ramp moves by one frame. start_segment, prepare and advance_past share elapsed_, length_ and
// ramp_, and value_ carries over between segments so each ramp begins where the last one stopped.
// Settings and segments may be edited between frames, which re-plans the current segment where
// needed.
double engine_rate(double rate, double lowest, double highest, double fallback) noexcept {
    return std::isfinite(rate) ? std::clamp(rate, lowest, highest) : fallback;
}

// ceil(x) as a frame count: negative or NaN → 0, saturating at the top.
std::uint64_t frame_count(double x) noexcept {
    const double up = std::ceil(x);
    if (!(up > 0.0)) {
        return 0;
    }
    // The largest 64-bit count is not exact as a double, and converting 2^64 or more would be
    // undefined, so the comparison is against 2^64 itself.
    constexpr double beyond = 18446744073709551616.0; // 2^64
    return up >= beyond ? std::numeric_limits<std::uint64_t>::max()
                        : static_cast<std::uint64_t>(up);
}

// The segments a settle has met, one bit each.
class SegmentMarks {
public:
    // Marks `index`; false when it was marked already.
    bool mark(std::uint8_t index) noexcept {
        // Index 200 lands in word 3, bit 8. Four words give 256 bits, enough for every 8-bit
        // index.
        const std::uint64_t bit = std::uint64_t{1} << (index % 64);
        std::uint64_t& word = words_[index / 64];
        const bool fresh = (word & bit) == 0;
        word |= bit;
        return fresh;
    }

private:
    std::array<std::uint64_t, 4> words_{};
};

} // namespace

template <class T>
BasicMsegEngine<T>::BasicMsegEngine(std::span<const Segment> segments, const Settings& settings,
                                    double rate, bool release_on_gate_off)
    : segments_(segments.begin(), segments.end()),
      sample_rate_(engine_rate(rate, lowest_sample_rate, highest_sample_rate, default_sample_rate)),
      settings_(settings.sanitized(segments.size())), release_on_gate_off_(release_on_gate_off) {
    // With at most 255 segments, the index one past the last still fits the 8-bit segment_.
    LUTMORA_INVARIANT(segments.size() <= most_segments,
                      "a multi-segment envelope has at most 255 segments");
    for (Segment& segment : segments_) {
        segment = segment.sanitized();
    }
    value_ = static_cast<double>(settings_.start_value);
}

template <class T>
std::uint64_t BasicMsegEngine<T>::frames_of(const Segment& segment) const noexcept {
    const double ms =
        static_cast<double>(settings_.time_scale) * static_cast<double>(segment.time_ms);
    // Rounds up: 1 ms at 44100 Hz and a time scale of 1 is 44.1, so 45 frames.
    const std::uint64_t frames = frame_count(ms * sample_rate_ / 1000.0);
    if constexpr (std::is_same_v<T, double>) {
        // The binary64 flavour never lets a time that is not 0 vanish.
        if (frames == 0 && segment.time_ms != 0.0) {
            return 1;
        }
    }
    return frames;
}

template <class T>
void BasicMsegEngine<T>::start_segment(std::size_t index) noexcept {
    // Cleared before prepare, which subtracts elapsed_ from the new length. value_ is left alone,
    // so the ramp starts from the current level.
    elapsed_ = 0;
    segment_ = static_cast<std::uint8_t>(index);
    if (index >= segments_.size()) {
        state_ = MsegState::Finished;
        return;
    }
    state_ = MsegState::Running;
    prepare(segment_);
}

template <class T>
void BasicMsegEngine<T>::prepare(std::uint8_t index) noexcept {
    if (index >= segments_.size()) {
        return;
    }
    const Segment& segment = segments_[index];
    length_ = frames_of(segment);
    // Also used in the middle of a segment. After 50 elapsed frames, a new length of 200 leaves
    // 150 to ramp from the current value; a new length of 40 leaves 0, and the next settle ends
    // the segment.
    const std::uint64_t remaining = length_ > elapsed_ ? length_ - elapsed_ : 0;
    ramp_ = Ramp::make(remaining, value_, static_cast<double>(segment.value), segment.curve);
}

template <class T>
void BasicMsegEngine<T>::advance_past(std::uint8_t index) noexcept {
    const bool held = gate_ && !released_;
    // Tested before the loop, so a segment that is both the sustain and the loop end sustains
    // while the gate is held.
    if (held && settings_.sustain_enabled && index == settings_.sustain_segment) {
        state_ = MsegState::Sustaining;
        segment_ = index;
        return;
    }
    std::size_t next = std::size_t{index} + 1;
    const MsegLoopMode mode = settings_.loop_mode;
    // With a loop from 1 to 3, passing 3 goes back to 1. Once released, or with the end before the
    // start, the envelope simply goes on to the next segment.
    if (!released_ && settings_.loop_end >= settings_.loop_start && mode != MsegLoopMode::Off &&
        index == settings_.loop_end && (mode != MsegLoopMode::WhileGate || gate_)) {
        next = settings_.loop_start;
        looped_ = true;
    }
    start_segment(next);
}

template <class T>
void BasicMsegEngine<T>::settle() noexcept {
    SegmentMarks met;
    for (;;) {
        if (state_ == MsegState::Sustaining) {
            // Checked anew each time, so a dropped gate or changed sustain settings let the
            // envelope leave the sustain.
            if (gate_ && !released_ && settings_.sustain_enabled &&
                segment_ == settings_.sustain_segment) {
                return;
            }
            advance_past(segment_);
            continue;
        }
        if (state_ != MsegState::Running || elapsed_ < length_) {
            return;
        }
        // Meeting a segment twice in one settle means a loop that takes no time. With segments 1
        // and 2 both empty and looped, the marks go 1, 2, 1 and the state becomes Stalled; without
        // this the loop would never end.
        if (!met.mark(segment_)) {
            state_ = MsegState::Stalled;
            return;
        }
        value_ = static_cast<double>(segments_[segment_].value);
        segment_ended_ = true;
        advance_past(segment_);
    }
}

template <class T>
void BasicMsegEngine<T>::retrigger() noexcept {
    // Without this setting the first segment ramps from wherever the envelope stands now.
    if (settings_.restart_from_start_value) {
        value_ = static_cast<double>(settings_.start_value);
    }
    released_ = false;
    elapsed_ = 0;
    if (segments_.empty()) {
        state_ = MsegState::Finished;
        return;
    }
    start_segment(0);
}

template <class T>
void BasicMsegEngine<T>::gate_off() noexcept {
    gate_ = false;
    const bool active = state_ == MsegState::Running || state_ == MsegState::Sustaining ||
                        state_ == MsegState::Stalled;
    if (release_on_gate_off_ && !released_ && active) {
        released_ = true;
        start_segment(settings_.release_segment);
        return;
    }
    // Without a release jump, losing the gate matters here only to a stalled envelope; a
    // sustaining one is moved on by the settle that follows.
    if (state_ != MsegState::Stalled) {
        return;
    }
    if (!released_ && settings_.loop_end >= settings_.loop_start &&
        loops_always(settings_.loop_mode)) {
        return;
    }
    // The gate may have been what kept the empty loop going, so the segment starts again and
    // settle can find a way out.
    start_segment(segment_);
}

template <class T>
MsegFrame BasicMsegEngine<T>::handle_gate(std::uint32_t flags) noexcept {
    segment_ended_ = false;
    looped_ = false;
    const bool gate_in = (flags & gate_flag) != 0;
    const bool trigger_in = (flags & trigger_flag) != 0;
    // Either input can trigger on its own. If the trigger rises in the frame where the gate falls,
    // the retrigger wins and gate_off is skipped.
    const bool rising = (gate_in && !gate_) || (trigger_in && !trigger_gate_);
    const bool falling = gate_ && !gate_in;
    if ((flags & reset_flag) != 0) {
        // Reset acts only on the first frame of its flag; while the flag stays set, later frames
        // run normally.
        if (!reset_armed_) {
            // Taking over both inputs here keeps a gate held through the reset from counting as a
            // rising edge on the next frame.
            gate_ = gate_in;
            trigger_gate_ = trigger_in;
            reset_armed_ = true;
            value_ = static_cast<double>(settings_.start_value);
            state_ = MsegState::Idle;
            elapsed_ = 0;
            length_ = 0;
            ramp_ = Ramp{};
            released_ = false;
            return frame();
        }
    } else {
        reset_armed_ = false;
    }
    gate_ = gate_in;
    trigger_gate_ = trigger_in;
    if (rising) {
        retrigger();
    } else if (falling) {
        gate_off();
    }
    // Hold freezes time only: the edges above have already been handled.
    if ((flags & hold_flag) == 0) {
        settle();
        if (state_ == MsegState::Running) {
            ++elapsed_;
            value_ = ramp_.next_value();
            if (elapsed_ >= length_) {
                // Lands exactly on the segment's target, free of rounding gathered by the ramp.
                value_ = static_cast<double>(segments_[segment_].value);
                segment_ended_ = true;
                advance_past(segment_);
                // Settles again so that empty segments after this one pass, or stall, within the
                // same frame.
                settle();
            }
        }
    }
    return frame();
}

template <class T>
void BasicMsegEngine<T>::set_settings(const Settings& settings) noexcept {
    if (settings.matches(settings_)) {
        return;
    }
    const Settings sanitized = settings.sanitized(segments_.size());
    if (sanitized.matches(settings_)) {
        return;
    }
    const bool rescaled = !(sanitized.time_scale == settings_.time_scale);
    settings_ = sanitized;
    // Only a new time scale alters the length of the running segment; other settings take effect
    // when a segment ends.
    if (state_ == MsegState::Running && rescaled) {
        prepare(segment_);
    } else if (state_ == MsegState::Stalled) {
        // New settings may have opened the empty loop, so the next settle gets to try again.
        start_segment(segment_);
    }
}

template <class T>
void BasicMsegEngine<T>::edit_segment(std::size_t index, const Segment& segment) noexcept {
    if (index >= segments_.size()) {
        return;
    }
    Segment& stored = segments_[index];
    const Segment sanitized = segment.sanitized();
    if (same_bits(sanitized, stored)) {
        return;
    }
    const bool target_changed =
        std::bit_cast<Bits>(sanitized.value) != std::bit_cast<Bits>(stored.value);
    stored = sanitized;
    const bool own = index == segment_;
    switch (state_) {
    case MsegState::Stalled:
        elapsed_ = 0;
        start_segment(segment_);
        break;
    case MsegState::Sustaining:
        // A sustaining envelope has finished its ramp, so only a new target matters; it runs the
        // segment again to reach that level.
        if (own && target_changed) {
            elapsed_ = 0;
            start_segment(segment_);
        }
        break;
    case MsegState::Running:
        if (own) {
            prepare(segment_);
        }
        break;
    case MsegState::Idle:
    case MsegState::Finished:
        break;
    }
}

template <class T>
void BasicMsegEngine<T>::restart() noexcept {
    value_ = static_cast<double>(settings_.start_value);
    state_ = MsegState::Idle;
    segment_ = 0;
    elapsed_ = 0;
    length_ = 0;
    ramp_ = Ramp{};
    // Forgetting the inputs means a gate still high on the next frame counts as rising and starts
    // the envelope, unlike the reset flag. Settings and segments are kept.
    gate_ = false;
    trigger_gate_ = false;
    reset_armed_ = false;
    released_ = false;
    segment_ended_ = false;
    looped_ = false;
}

template <class T>
void BasicMsegEngine<T>::copy_state_from(const BasicMsegEngine& other) noexcept {
    // The copy below writes into the existing storage without growing it, so a longer source would
    // run past its end.
    LUTMORA_INVARIANT(other.segments_.size() == segments_.size(),
                      "multi-segment envelope twins have the same segment count");
    std::copy(other.segments_.begin(), other.segments_.end(), segments_.begin());
    ramp_ = other.ramp_;
    sample_rate_ = other.sample_rate_;
    value_ = other.value_;
    elapsed_ = other.elapsed_;
    length_ = other.length_;
    settings_ = other.settings_;
    state_ = other.state_;
    segment_ = other.segment_;
    release_on_gate_off_ = other.release_on_gate_off_;
    gate_ = other.gate_;
    trigger_gate_ = other.trigger_gate_;
    reset_armed_ = other.reset_armed_;
    released_ = other.released_;
    segment_ended_ = other.segment_ended_;
    looped_ = other.looped_;
}

template <class T>
MsegFrame BasicMsegEngine<T>::frame() const noexcept {
    MsegFrame out;
    out.value = value_;
    switch (state_) {
    case MsegState::Running:
        out.progress =
            length_ == 0
                ? 0.0
                : std::min(static_cast<double>(elapsed_) / static_cast<double>(length_), 1.0);
        break;
    case MsegState::Sustaining:
    case MsegState::Finished:
        out.progress = 1.0;
        break;
    case MsegState::Idle:
    case MsegState::Stalled:
        out.progress = 0.0;
        break;
    }
    out.active = state_ == MsegState::Running || state_ == MsegState::Sustaining ||
                 state_ == MsegState::Stalled;
    out.running = out.active;
    // When inactive, the field carries the number of the state in place of a segment index, so
    // check active before using it.
    out.segment = out.active ? segment_ : static_cast<std::uint8_t>(state_);
    out.segment_ended = segment_ended_;
    out.looped = looped_;
    out.finished = state_ == MsegState::Finished;
    out.stalled = state_ == MsegState::Stalled;
    return out;
}

// The template bodies live in this source file, so both flavours are instantiated here for other
// files to link against.
template class BasicMsegEngine<float>;
template class BasicMsegEngine<double>;

} // namespace synth_core
