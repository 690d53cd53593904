// The `contour_envelope` node and the partial envelopes of the additive and
// spectral banks: one delay–attack–hold–decay–sustain–release stage machine
// on a DahdsrState, each curved stage a compensated CurveRamp progress.
//
// Controls 0 "Delay", 1 "Attack", 2 "Hold", 3 "Decay" (ms), 4 "Sustain",
// 5 "Release" (ms), 6 to 8 the attack, decay and release curvatures, 9
// "Reset envelope level on gate", 10 "Contour level"; input 0 the gate
// (high at 0.5 or more); output 0 = level (rounded to binary32) × "Contour
// level".
//
// A frame: changed stage controls re-time the running stage in place; a
// rising gate enters the delay (from 0 when the reset control is set); a
// falling one releases from the level reached, or goes idle at once when
// that level is exactly 0; then, outside idle and sustain, every stage
// whose frames have run out is left (at most five a frame, enough for a
// contour whose times are all 0 to reach its sustain within the gate's
// first frame), one frame runs and a stage that ends on it is left.
//
// frames(ms) = ceil(ms × rate / 1000), negative → 0, at most 2^32. A stage
// of n frames runs the ramp of CurveRamp::coefficients(n, curvature): its
// total reaches 1 after n frames.
//
// A partial envelope runs the same machine; the partials of one bank may
// share an EnvelopeCache, so that partials of identical controls sanitise
// them once and compute each stage's ramp (expm1) once.
#pragma once

#include <synth_core/synth/envelope/dahdsr.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace synth_core::modular {

// The node's shared sanitising and ramp cache. Zeroed it is empty.
struct EnvelopeCache {
    // The last sanitised stage controls and the raw values they came from;
    // `marker` is 0 until they are filled.
    std::uint64_t marker = 0;
    std::array<float, 9> raw{};
    DahdsrSettings sanitized{};

    // One ramp: frames (at least 1), curvature and (r, s).
    struct Ramp {
        std::uint64_t frames = 0; // 0: empty
        float curvature = 0.0f;
        double r = 0.0;
        double s = 0.0;
    };
    std::array<Ramp, 8> ramps{};
    Ramp last{};

    // (r, s) for `frames` frames (0 counts as 1) and `curvature`: the last
    // used entry, else the entry at (curvature bits xor frames xor frames
    // >> 32) & 7, else computed into that entry.
    [[nodiscard]] std::pair<double, double> coefficients(std::uint64_t frames,
                                                         float curvature) noexcept;
};

struct ContourStage {
    // The longest stage, in frames.
    static constexpr std::uint64_t most_frames = 4'294'967'296ULL;
    // The advances one frame may make.
    static constexpr int most_advances = 5;

    // ceil(ms × rate / 1000) frames, negative or NaN → 0, at most 2^32.
    [[nodiscard]] static std::uint64_t frames(float ms, double rate) noexcept;

    // Leaves the current stage for the next (delay → attack → hold → decay
    // → sustain; release → idle), with the plain ramps.
    static void advance(DahdsrState& state) noexcept;

    // Enters `stage` with its full length from the current level.
    static void enter(DahdsrState& state, DahdsrStage stage) noexcept;

    // Idle: every stage field from the level on cleared; the rate, the
    // stage controls and the gate byte stay.
    static void idle(DahdsrState& state) noexcept;
};

class ContourNode {
public:
    static constexpr std::size_t stage_controls = 9;
    static constexpr std::size_t reset_control = 9;
    static constexpr std::size_t level_control = 10;
    static constexpr std::size_t control_count = 11;

    // Idle at level 0 with the first nine controls sanitised, at `rate`
    // (non-finite → 48000, else clamped to 8000 … 1536000). Fewer than nine
    // controls is a program fault.
    ContourNode(std::span<const float> controls, double rate) noexcept;

    // One frame (see the file comment); fewer than eleven controls is a
    // program fault.
    [[nodiscard]] float process(std::span<const float> controls, bool controls_changed,
                                float gate) noexcept;

    // The nine stage controls sanitised; when they differ from the running
    // ones they replace them and the running stage is re-timed in place
    // over what remains of it; a sustain change while sustaining re-enters
    // the decay.
    void stage_values(std::span<const float> controls) noexcept;

    // Note start: changed stage controls applied, level 0 when the reset
    // control is at least 0.5, the delay entered, the gate byte 1.
    void note_start(std::span<const float> controls) noexcept;
    // Voice reset: idle, every stage field and the gate byte 0.
    void reset() noexcept;
    // The running state of a twin.
    void copy_state_from(const ContourNode& other) noexcept { state_ = other.state_; }

    [[nodiscard]] const DahdsrState& state() const noexcept { return state_; }
    [[nodiscard]] DahdsrState& state() noexcept { return state_; }

    friend bool operator==(const ContourNode&, const ContourNode&) = default;

private:
    DahdsrState state_;
};

// The envelope of one partial: the contour's machine with its stage entries
// through the node's shared cache when it has one (`cache` may be null).
class PartialEnvelope {
public:
    // The partial's ten envelope controls: the nine stage values and the
    // reset flag.
    static constexpr std::size_t value_count = 10;

    PartialEnvelope(std::span<const float> stage, double rate) noexcept;

    // Note start: changed stage values applied, level 0 when the reset flag
    // (value 9) is at least 0.5, the delay entered, the gate byte 1.
    void gate_on(std::span<const float> values, EnvelopeCache* cache) noexcept;

    // As ContourNode::stage_values, the sanitised values shared through
    // `cache` (when not null) by partials with the same raw values.
    void stage_values(std::span<const float> stage, EnvelopeCache* cache) noexcept;

    // Enters the current stage over the frames that remain of it,
    // max(length − elapsed, 0) (0 counting as 1 for the ramp), its ramp from
    // `cache` when not null.
    void enter_stage(EnvelopeCache* cache) noexcept;

    // One frame of the gate and the stage machine; the level. `values` are
    // the ten envelope controls, `changed` whether the runtime reported
    // changed controls.
    [[nodiscard]] double process(std::span<const float> values, bool changed, bool gate,
                                 EnvelopeCache* cache) noexcept;

    // Voice reset: idle, every stage field and the gate byte 0.
    void reset() noexcept;

    [[nodiscard]] const DahdsrState& state() const noexcept { return state_; }

    friend bool operator==(const PartialEnvelope&, const PartialEnvelope&) = default;

private:
    DahdsrState state_;
};

} // namespace synth_core::modular
