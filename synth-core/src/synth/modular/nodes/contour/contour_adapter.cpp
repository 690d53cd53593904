// The contour stage machine, the contour envelope node, the partial
// envelopes and their shared cache.
#include <synth_core/synth/modular/nodes/contour/contour_adapter.hpp>

#include <synth_core/synth/envelope/curve_ramp.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace synth_core::modular {
namespace contour_machine {

// The plain ramps of a contour node.
struct PlainRamps {
    // Has the same signature as CachedRamps::coefficients, so the stage machine's templates accept
    // either one.
    [[nodiscard]] std::pair<double, double> coefficients(std::uint64_t frames,
                                                         float curvature) const noexcept {
        return CurveRamp::coefficients(frames, curvature);
    }
};

// The ramps of a partial, through its node's cache when it has one.
struct CachedRamps {
    // Borrowed, and may be null, in which case the coefficients are computed on each call.
    EnvelopeCache* cache = nullptr;
    [[nodiscard]] std::pair<double, double> coefficients(std::uint64_t frames,
                                                         float curvature) const noexcept {
        return cache != nullptr ? cache->coefficients(frames, curvature)
                                : CurveRamp::coefficients(frames, curvature);
    }
};

// The order of the nine values must match the order of the DahdsrSettings members. Values past the
// ninth are ignored, so callers can pass their whole control span. Nothing is sanitised here.
[[nodiscard]] DahdsrSettings settings_of(std::span<const float> stage) noexcept {
    LUTMORA_INVARIANT(stage.size() >= 9, "a contour has its nine stage controls");
    return DahdsrSettings{stage[0], stage[1], stage[2], stage[3], stage[4],
                          stage[5], stage[6], stage[7], stage[8]};
}

// Whether the raw stage controls differ from the running ones as numbers
// (a NaN always differs).
[[nodiscard]] bool differs(std::span<const float> stage, const DahdsrSettings& running) noexcept {
    // The raw values are compared with settings that stage_values stores sanitised. A control that
    // sanitising alters therefore differs on each check, and retime then finds the sanitised
    // values equal and returns early.
    const DahdsrSettings raw = settings_of(stage);
    return !(raw == running);
}

// In these stages run moves the level along a ramp; in Delay and Hold the level stands still.
[[nodiscard]] bool curved(DahdsrStage stage) noexcept {
    return stage == DahdsrStage::Attack || stage == DahdsrStage::Decay ||
           stage == DahdsrStage::Release;
}

// The current stage over what remains of it from the current level; the
// elapsed count stays, the ramp's sums start again.
template <class Ramps>
void enter_remaining(DahdsrState& state, const Ramps& ramps) noexcept {
    const DahdsrSettings& s = state.settings;
    const double rate = state.sample_rate;
    // The ramp sum runs from 0 to 1 between start_level and end_level. As the start becomes the
    // current level, the sum must return to 0 or the level would jump.
    state.ramp_total = 0.0;
    state.ramp_compensation = 0.0;
    float curvature = 0.0f;
    state.start_level = state.level;
    switch (state.stage) {
    case DahdsrStage::Delay:
        state.length = ContourStage::frames(s.delay_ms, rate);
        state.end_level = state.level;
        break;
    case DahdsrStage::Attack:
        state.length = ContourStage::frames(s.attack_ms, rate);
        state.end_level = 1.0;
        curvature = s.attack_curve;
        break;
    case DahdsrStage::Hold:
        state.length = ContourStage::frames(s.hold_ms, rate);
        state.end_level = state.level;
        break;
    case DahdsrStage::Decay:
        state.length = ContourStage::frames(s.decay_ms, rate);
        state.end_level = static_cast<double>(s.sustain);
        curvature = s.decay_curve;
        break;
    case DahdsrStage::Release:
        state.length = ContourStage::frames(s.release_ms, rate);
        state.end_level = 0.0;
        curvature = s.release_curve;
        break;
    case DahdsrStage::Sustain:
        // Sustain has no ramp, so the level is set outright. This also makes a decay of zero
        // length land on the sustain level.
        state.level = static_cast<double>(s.sustain);
        state.start_level = state.level;
        state.end_level = state.level;
        state.length = 0;
        state.ramp_growth = 0.0;
        state.ramp_step = 0.0;
        return;
    case DahdsrStage::Idle:
        return;
    }
    // The guard keeps the unsigned subtraction from wrapping when a stage is shortened below what
    // has elapsed. With a length of 480 and 120 elapsed, the ramp covers 360 frames; with a length
    // of 100 it gets 0, and the next run leaves the stage.
    const std::uint64_t remaining = state.length > state.elapsed ? state.length - state.elapsed : 0;
    const auto [r, step] = ramps.coefficients(remaining, curvature);
    state.ramp_growth = r;
    state.ramp_step = step;
}

template <class Ramps>
void enter(DahdsrState& state, DahdsrStage stage, const Ramps& ramps) noexcept {
    // The elapsed count must be zero before enter_remaining, so that the whole length counts as
    // remaining.
    state.stage = stage;
    state.elapsed = 0;
    // An attack of zero length never moves the level, so Hold sets the peak itself. It does so
    // before enter_remaining copies the level into start_level.
    if (stage == DahdsrStage::Hold) {
        state.level = 1.0;
    }
    enter_remaining(state, ramps);
}

// Moves to the stage that follows in time. Sustain and Idle have no successor here: they are left
// through gate, retime or a note start.
template <class Ramps>
void advance(DahdsrState& state, const Ramps& ramps) noexcept {
    switch (state.stage) {
    case DahdsrStage::Delay:
        enter(state, DahdsrStage::Attack, ramps);
        return;
    case DahdsrStage::Attack:
        enter(state, DahdsrStage::Hold, ramps);
        return;
    case DahdsrStage::Hold:
        enter(state, DahdsrStage::Decay, ramps);
        return;
    case DahdsrStage::Decay:
        enter(state, DahdsrStage::Sustain, ramps);
        return;
    case DahdsrStage::Release:
        ContourStage::idle(state);
        return;
    case DahdsrStage::Idle:
    case DahdsrStage::Sustain:
        return;
    }
}

// New sanitised stage values: stored, and the running stage re-timed when
// one of its own values changed.
template <class Ramps>
void retime(DahdsrState& state, const DahdsrSettings& fresh, const Ramps& ramps) noexcept {
    const DahdsrSettings old = state.settings;
    if (fresh == old) {
        return;
    }
    state.settings = fresh;
    // A change to another stage's value is only stored; that stage picks it up when it is entered.
    // A new release time during Decay, for example, leaves the decay ramp alone.
    bool own = false;
    switch (state.stage) {
    case DahdsrStage::Delay:
        own = !(fresh.delay_ms == old.delay_ms);
        break;
    case DahdsrStage::Attack:
        own = !(fresh.attack_ms == old.attack_ms) || !(fresh.attack_curve == old.attack_curve);
        break;
    case DahdsrStage::Hold:
        own = !(fresh.hold_ms == old.hold_ms);
        break;
    case DahdsrStage::Decay:
        own = !(fresh.decay_ms == old.decay_ms) || !(fresh.sustain == old.sustain) ||
              !(fresh.decay_curve == old.decay_curve);
        break;
    case DahdsrStage::Release:
        own = !(fresh.release_ms == old.release_ms) || !(fresh.release_curve == old.release_curve);
        break;
    case DahdsrStage::Sustain:
        // Replays Decay in full from the current level, so a sustain change glides instead of
        // jumping. Going from 0.5 to 0.8 with a decay of 100 ms rises over 100 ms, then rests in
        // Sustain again.
        if (!(fresh.sustain == old.sustain)) {
            enter(state, DahdsrStage::Decay, ramps);
        }
        return;
    case DahdsrStage::Idle:
        return;
    }
    if (own) {
        enter_remaining(state, ramps);
    }
}

// The gate's edges and the gate byte.
template <class Ramps>
void gate(DahdsrState& state, bool high, float reset, const Ramps& ramps) noexcept {
    // Without the reset, a retrigger keeps the current level through Delay and the attack climbs
    // from there.
    if (high && state.gate == 0) {
        if (reset >= 0.5f) {
            state.level = 0.0;
        }
        enter(state, DahdsrStage::Delay, ramps);
    } else if (!high && state.gate == 1 && state.stage != DahdsrStage::Idle &&
               state.stage != DahdsrStage::Release) {
        // At level 0 there is nothing to fade, for instance when the gate falls during the delay
        // of a note begun from rest, so the envelope goes idle without a release.
        if (state.level != 0.0) {
            enter(state, DahdsrStage::Release, ramps);
        } else {
            ContourStage::idle(state);
        }
    }
    // Written last, since both edge tests compare against the previous gate.
    state.gate = high ? 1 : 0;
}

// One frame of the stage machine.
template <class Ramps>
void run(DahdsrState& state, const Ramps& ramps) noexcept {
    const auto resting = [&state] {
        return state.stage == DahdsrStage::Idle || state.stage == DahdsrStage::Sustain;
    };
    if (resting()) {
        return;
    }
    int advances = 0;
    // Passes through stages with no frames left, so zero-length stages take no time of their own.
    // The count bounds the work in one frame; on reaching the limit, the frame ends without a ramp
    // step.
    while (state.elapsed >= state.length) {
        advance(state, ramps);
        ++advances;
        if (resting() || advances == ContourStage::most_advances) {
            return;
        }
    }
    ++state.elapsed;
    if (curved(state.stage)) {
        const double total = state.ramp_total;
        // Each step adds growth × total + step, with Kahan compensation so that rounding errors do
        // not build up over long stages. With a growth of 0 and a step of 0.25 the sum goes 0.25,
        // 0.5, 0.75, 1. The clamp below keeps rounding from overshooting the end level.
        const double d = state.ramp_growth * total + state.ramp_step - state.ramp_compensation;
        const double next = total + d;
        state.ramp_compensation = (next - total) - d;
        state.ramp_total = next;
        state.level =
            state.start_level + (state.end_level - state.start_level) * std::clamp(next, 0.0, 1.0);
    }
    // Advancing in the stage's last frame makes that frame's level exact: the end of Attack gives
    // 1, the end of Decay the sustain level, the end of Release 0.
    if (state.elapsed == state.length) {
        advance(state, ramps);
    }
}

} // namespace contour_machine

namespace cm = contour_machine;

// Looks first at the last answer, then at one of eight slots, and computes only when both miss.
// Frame counts 0 and 1 share an entry. Curvatures are matched by their bits, so a NaN can match
// itself.
std::pair<double, double> EnvelopeCache::coefficients(std::uint64_t frames,
                                                      float curvature) noexcept {
    const std::uint64_t n = std::max<std::uint64_t>(frames, 1);
    const auto bits = std::bit_cast<std::uint32_t>(curvature);
    if (last.frames == n && std::bit_cast<std::uint32_t>(last.curvature) == bits) {
        return {last.r, last.s};
    }
    // The low three bits choose the slot. With a curvature of 0, 480 frames map to slot 0 and 481
    // to slot 1; 488 also maps to slot 0 and replaces what is there.
    Ramp& entry = ramps[(std::uint64_t{bits} ^ n ^ (n >> 32U)) & 7U];
    if (entry.frames != n || std::bit_cast<std::uint32_t>(entry.curvature) != bits) {
        const auto [r, s] = CurveRamp::coefficients(n, curvature);
        entry = Ramp{n, curvature, r, s};
    }
    // Kept as a copy, so it stays valid when its slot is overwritten.
    last = entry;
    return {entry.r, entry.s};
}

// Rounds up, so any positive time lasts at least one frame: 1 ms at 44100 is 44.1 and becomes 45.
// Zero, negative and NaN results give 0. Large ones saturate before the cast, which would be
// undefined out of range.
std::uint64_t ContourStage::frames(float ms, double rate) noexcept {
    const double up = std::ceil(static_cast<double>(ms) * rate / 1000.0);
    if (!(up > 0.0)) {
        return 0;
    }
    return up >= static_cast<double>(most_frames) ? most_frames : static_cast<std::uint64_t>(up);
}

void ContourStage::advance(DahdsrState& state) noexcept {
    cm::advance(state, cm::PlainRamps{});
}

void ContourStage::enter(DahdsrState& state, DahdsrStage stage) noexcept {
    cm::enter(state, stage, cm::PlainRamps{});
}

// Clears the level and the ramp but leaves the settings and the gate byte, which callers that need
// it low must reset themselves.
void ContourStage::idle(DahdsrState& state) noexcept {
    state.level = 0.0;
    state.elapsed = 0;
    state.length = 0;
    state.start_level = 0.0;
    state.end_level = 0.0;
    state.ramp_total = 0.0;
    state.ramp_compensation = 0.0;
    state.ramp_growth = 0.0;
    state.ramp_step = 0.0;
    state.stage = DahdsrStage::Idle;
}

ContourNode::ContourNode(std::span<const float> controls, double rate) noexcept
    : state_(cm::settings_of(controls), rate) {}

// Takes new stage values first, then the gate, then runs one frame, so changes and edges already
// shape the value returned. Stage changes are noticed only when controls_changed is set, while the
// reset and level controls are read on each call.
float ContourNode::process(std::span<const float> controls, bool controls_changed,
                           float gate) noexcept {
    LUTMORA_INVARIANT(controls.size() >= ContourNode::control_count,
                      "a contour envelope has its eleven controls");
    if (controls_changed && cm::differs(controls, state_.settings)) {
        stage_values(controls);
    }
    cm::gate(state_, gate >= 0.5f, controls[reset_control], cm::PlainRamps{});
    cm::run(state_, cm::PlainRamps{});
    return static_cast<float>(state_.level) * controls[level_control];
}

void ContourNode::stage_values(std::span<const float> controls) noexcept {
    // Sanitising before the comparison in retime keeps a raw change that sanitises to the running
    // value from restarting the ramp.
    cm::retime(state_, cm::settings_of(controls).sanitized(), cm::PlainRamps{});
}

// Starts the envelope without needing a gate edge, so it also restarts one whose gate is already
// high.
void ContourNode::note_start(std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(controls.size() >= ContourNode::control_count,
                      "a contour envelope has its eleven controls");
    if (cm::differs(controls, state_.settings)) {
        stage_values(controls);
    }
    if (controls[reset_control] >= 0.5f) {
        state_.level = 0.0;
    }
    cm::enter(state_, DahdsrStage::Delay, cm::PlainRamps{});
    // Marks the gate as high so that a high gate in the next process is not taken for a new edge,
    // and a low one leads to the release.
    state_.gate = 1;
}

void ContourNode::reset() noexcept {
    ContourStage::idle(state_);
    // With the gate low, a gate that is still high at the next process starts the envelope afresh.
    state_.gate = 0;
}

PartialEnvelope::PartialEnvelope(std::span<const float> stage, double rate) noexcept
    : state_(cm::settings_of(stage), rate) {}

void PartialEnvelope::stage_values(std::span<const float> stage, EnvelopeCache* cache) noexcept {
    DahdsrSettings fresh;
    // Partials given the same raw values share one sanitising pass. A marker of 0 means that
    // nothing is stored yet. The comparison is by bytes, so a repeated NaN still hits, and the
    // stage span must hold at least as many values as the raw array.
    if (cache != nullptr && cache->marker != 0 &&
        std::memcmp(cache->raw.data(), stage.data(), sizeof(cache->raw)) == 0) {
        fresh = cache->sanitized;
    } else {
        fresh = cm::settings_of(stage).sanitized();
        if (cache != nullptr) {
            cache->marker = 1;
            std::copy_n(stage.begin(), cache->raw.size(), cache->raw.begin());
            cache->sanitized = fresh;
        }
    }
    // Only the sanitised values are shared; each partial still re-times its own state, from its
    // own level and elapsed count.
    cm::retime(state_, fresh, cm::CachedRamps{cache});
}

// The caller sets the stage and the elapsed count first. A Hold that is just beginning gets the
// peak level, as in the machine's own enter.
void PartialEnvelope::enter_stage(EnvelopeCache* cache) noexcept {
    if (state_.stage == DahdsrStage::Hold && state_.elapsed == 0) {
        state_.level = 1.0;
    }
    cm::enter_remaining(state_, cm::CachedRamps{cache});
}

// The counterpart of ContourNode::note_start with cached ramps: it begins at Delay whatever the
// gate was, and value 9 decides whether the level first drops to 0.
void PartialEnvelope::gate_on(std::span<const float> values, EnvelopeCache* cache) noexcept {
    LUTMORA_INVARIANT(values.size() >= PartialEnvelope::value_count,
                      "a partial envelope has its ten controls");
    if (cm::differs(values, state_.settings)) {
        stage_values(values, cache);
    }
    if (values[9] >= 0.5f) {
        state_.level = 0.0;
    }
    state_.stage = DahdsrStage::Delay;
    state_.elapsed = 0;
    enter_stage(cache);
    state_.gate = 1;
}

// Follows the same order as ContourNode::process, but takes the gate as already decided and
// returns the level in double, with no level control applied.
double PartialEnvelope::process(std::span<const float> values, bool changed, bool gate,
                                EnvelopeCache* cache) noexcept {
    LUTMORA_INVARIANT(values.size() >= PartialEnvelope::value_count,
                      "a partial envelope has its ten controls");
    if (changed && cm::differs(values, state_.settings)) {
        stage_values(values, cache);
    }
    const cm::CachedRamps ramps{cache};
    cm::gate(state_, gate, values[9], ramps);
    cm::run(state_, ramps);
    return state_.level;
}

void PartialEnvelope::reset() noexcept {
    ContourStage::idle(state_);
    state_.gate = 0;
}

} // namespace synth_core::modular
