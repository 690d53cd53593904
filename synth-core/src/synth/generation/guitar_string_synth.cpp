// The fretboard string model: notes, contact, hand-over, gate and rendering.
#include <synth_core/synth/generation/guitar_string_synth.hpp>

#include "synth/generation/rate_law.hpp"
#include "synth/generation/string_frame.hpp"
#include "synth/generation/string_laws.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace synth_core {
namespace {

using generation::damping_scale;
using generation::decay_law;
using generation::limit;
using generation::meter_silence;
using generation::smoothstep;
using generation::string_silence;
using generation::top_fraction;

constexpr float transient_ms = 4.0f;
constexpr float gate_ms = 3.0f;

// The string's noise seed: spread by string index so that six strings with
// one configured seed still sound different.
std::uint32_t string_seed(std::uint32_t seed, std::uint8_t string_index) noexcept {
    return generation::spread_seed(string_index, seed);
}

// A duration in frames, at least 1: ceil(rate × ms / 1000).
std::uint64_t frames_of(float sample_rate, float ms) noexcept {
    return std::max<std::uint64_t>(
        static_cast<std::uint64_t>(std::ceil(sample_rate * ms / 1000.0f)), 1);
}

// Authored contact rows by fret from the nut, interpolated linearly.
struct ContactRow {
    float fret;
    ContactCoefficients coefficients;
};

constexpr std::array<ContactRow, 4> contact_rows{{
    {1.0f, {0.88f, 0.065f, 1.22f}},
    {7.0f, {1.08f, -0.025f, 0.92f}},
    {12.0f, {1.02f, 0.01f, 1.04f}},
    {24.0f, {0.92f, 0.045f, 1.14f}},
}};
constexpr ContactCoefficients nut_contact{1.0f, 0.0f, 1.0f};
constexpr ContactCoefficients capo_contact{1.04f, 0.025f, 1.08f};

float lerp(float lower, float upper, float t) noexcept {
    return lower + (upper - lower) * t;
}

} // namespace

GuitarStringSynth::GuitarStringSynth(const GuitarConfig& config, float sample_rate) noexcept
    : config_(config.sanitized()), sample_rate_(generation::sanitized_sample_rate(sample_rate)),
      string_(string_seed(config_.seed, config_.string_index), sample_rate_, string_lowest_hz),
      body_(GuitarBody::configure(sample_rate_, config_.body_scale)),
      transient_(static_cast<std::size_t>(frames_of(sample_rate_, transient_ms)), 0.0f),
      meter_coefficient_(generation::meter_coefficient(sample_rate_)),
      gate_ramp_frames_(frames_of(sample_rate_, gate_ms)) {
    string_.set_decay(decay_law(config_.decay_s));
    // config_ is sanitized: its damping is already finite and within 0 … 1.
    string_.set_damping(config_.damping * damping_scale);
    string_.retune_loop();
    const float coefficient = smoothing::frame_smoothing_coefficient(sample_rate_);
    for (Smoother* smoother : {&level_, &left_gain_, &right_gain_, &body_mix_}) {
        smoother->coefficient = coefficient;
    }
    settle_smoothers();
}

ContactCoefficients GuitarStringSynth::contact_coefficients(StringPosition position,
                                                            std::uint8_t capo) noexcept {
    switch (position.kind) {
    case StringPosition::Kind::NutOpen:
        return nut_contact;
    case StringPosition::Kind::CapoOpen:
        return capo_contact;
    case StringPosition::Kind::Fretted:
        break;
    }
    const float from_nut = static_cast<float>(unsigned{position.fret} + capo);
    const std::size_t lower = from_nut < 8.0f ? 0 : (from_nut < 13.0f ? 1 : 2);
    const ContactRow& low = contact_rows[lower];
    const ContactRow& high = contact_rows[lower + 1];
    const float t = limit((from_nut - low.fret) / (high.fret - low.fret), 0.0f, 1.0f);
    return ContactCoefficients{
        lerp(low.coefficients.decay_multiplier, high.coefficients.decay_multiplier, t),
        lerp(low.coefficients.damping_offset, high.coefficients.damping_offset, t),
        lerp(low.coefficients.attack_multiplier, high.coefficients.attack_multiplier, t),
    };
}

void GuitarStringSynth::apply_contact(StringPosition position) noexcept {
    const ContactCoefficients contact = contact_coefficients(position, config_.capo);
    string_.set_damping(limit(config_.damping + contact.damping_offset, 0.0f, 1.0f) *
                        damping_scale);
    string_.set_decay(decay_law(released_ ? config_.release_ms * 0.001f
                                          : config_.decay_s * contact.decay_multiplier));
    string_.retune_loop();
    attack_step_ =
        1.0f /
        std::max(contact.attack_multiplier * sample_rate_ * config_.attack_ms * 0.001f, 1.0f);
}

float GuitarStringSynth::shaped_string_sample() noexcept {
    const float a = generation::advance_attack(attack_value_, attack_step_);
    return string_rings() ? string_.render_sample() * smoothstep(a) : 0.0f;
}

bool GuitarStringSynth::string_rings() const noexcept {
    return string_.energy() > string_silence;
}

void GuitarStringSynth::hand_over() noexcept {
    // Render the string's remaining sound into the transient buffer with a
    // smoothstep fade-out, so the string can start afresh without a click.
    const std::size_t n = transient_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float x = shaped_string_sample();
        const float g = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 1.0f;
        const std::size_t j = (transient_position_ + i) % n;
        transient_[j] = (transient_[j] + x) * (1.0f - smoothstep(g));
    }
    transient_queued_ = n;
    string_.clear();
    attack_value_ = 0.0f;
}

void GuitarStringSynth::start_release() noexcept {
    string_.set_decay(decay_law(config_.release_ms * 0.001f));
    string_.retune_loop();
    released_ = true;
}

void GuitarStringSynth::start_gate_ramp(float target) noexcept {
    gate_target_ = target;
    gate_frames_left_ = gate_ramp_frames_;
    gate_step_ = (target - gate_) / static_cast<float>(gate_ramp_frames_);
}

void GuitarStringSynth::clear_transient() noexcept {
    std::fill(transient_.begin(), transient_.end(), 0.0f);
    transient_position_ = 0;
    transient_queued_ = 0;
}

void GuitarStringSynth::settle_smoothers() noexcept {
    level_.settle(config_.level);
    left_gain_.settle(std::sqrt(1.0f - config_.pan));
    right_gain_.settle(std::sqrt(1.0f + config_.pan));
    body_mix_.settle(config_.body_mix);
}

void GuitarStringSynth::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    if (!std::isfinite(velocity)) {
        return;
    }
    if (velocity <= 0.0f) {
        note_off(key);
        return;
    }
    if (!std::isfinite(cents)) {
        return;
    }
    const std::optional<StringPosition> position = config_.string_position(key);
    if (!position) {
        return;
    }
    const float frequency = generation::pitch_frequency(static_cast<float>(key) + cents / 100.0f);
    if (!std::isfinite(frequency) || frequency < string_lowest_hz ||
        frequency > sample_rate_ * top_fraction) {
        return;
    }

    if (!sounding_) {
        string_.clear();
        attack_value_ = 0.0f;
    } else if (!(has_note_ && key == key_ && cents == cents_)) {
        hand_over();
    }
    // The same key and cents re-struck while sounding keeps the vibration:
    // the new burst adds to it and the attack ramp continues.

    has_note_ = true;
    key_ = key;
    cents_ = cents;
    position_ = position;
    released_ = false;
    key_released_ = false;
    apply_contact(*position);

    const float v = std::min(velocity, 1.0f);
    string_.excite(frequency, v * v, limit((0.45f * v + 0.65f) * config_.brightness, 0.0f, 1.0f),
                   config_.pick_position);
    if (gate_target_ == 0.0f) {
        start_gate_ramp(1.0f);
    }
    // The meter last: a string that rings or has sound queued sounds
    // whatever it reads. The engine's strings' pipeline applies a note to a
    // sounding string while a later stage still meters the chunk before,
    // and such a string always rings or queues its handed-over sound here.
    sounding_ = transient_queued_ > 0 || string_rings() || meter_ >= meter_silence;
}

void GuitarStringSynth::note_off(std::uint8_t key) noexcept {
    if (!has_note_ || key != key_) {
        return;
    }
    key_released_ = true;
    if (!pedal_down_ && !released_) {
        start_release();
    }
}

void GuitarStringSynth::set_sustain(bool down) noexcept {
    pedal_down_ = down;
    if (!down && key_released_ && !released_) {
        start_release();
    }
}

void GuitarStringSynth::release_all() noexcept {
    pedal_down_ = false;
    key_released_ = true;
    if (!released_) {
        start_release();
    }
}

void GuitarStringSynth::silence_all() noexcept {
    pedal_down_ = false;
    key_released_ = true;
    if (sounding_ && gate_target_ != 0.0f) {
        start_gate_ramp(0.0f);
    }
}

void GuitarStringSynth::set_parameters(const InstrumentParameters& parameters) noexcept {
    if (const GuitarConfig* config = parameters.guitar_string_config()) {
        apply_config(*config);
    }
}

void GuitarStringSynth::apply_config(const GuitarConfig& config) noexcept {
    const GuitarConfig next = config.sanitized();
    const bool identity_changed = next.open_note != config_.open_note ||
                                  next.capo != config_.capo ||
                                  next.string_index != config_.string_index;
    if (identity_changed) {
        if (sounding_) {
            hand_over();
        }
        has_note_ = false;
        position_.reset();
        released_ = false;
        key_released_ = false;
    }
    if (next.seed != config_.seed || next.string_index != config_.string_index) {
        string_.set_seed(string_seed(next.seed, next.string_index));
    }
    config_ = next;
    if (position_) {
        apply_contact(*position_);
    }
    body_.set_scale(config_.body_scale);
    body_mix_.target = config_.body_mix;
    level_.target = config_.level;
    left_gain_.target = std::sqrt(1.0f - config_.pan);
    right_gain_.target = std::sqrt(1.0f + config_.pan);
}

void GuitarStringSynth::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t at = 0; at < n;) {
        if (!sounding_) {
            // Idle: the smoothers glide on in one closed-form step.
            advance_smoothers(n - at);
            return;
        }
        const std::size_t frames = std::min(render_chunk, n - at);
        at += render_chunk_frames(left.subspan(at, frames), right.subspan(at, frames));
    }
}

void GuitarStringSynth::advance_smoothers(std::size_t frames) noexcept {
    for (Smoother* smoother : {&level_, &left_gain_, &right_gain_, &body_mix_}) {
        smoother->advance(frames);
    }
}

void GuitarStringSynth::add_transient(std::span<float> dry) noexcept {
    for (std::size_t k = 0; k < dry.size() && transient_queued_ > 0; ++k) {
        dry[k] += transient_[transient_position_];
        transient_[transient_position_] = 0.0f;
        transient_position_ =
            transient_position_ + 1 == transient_.size() ? 0 : transient_position_ + 1;
        --transient_queued_;
    }
}

GuitarStringSynth::Output GuitarStringSynth::output_stage() const noexcept {
    return Output{body_mix_, level_, left_gain_, right_gain_, meter_, meter_coefficient_};
}

std::size_t GuitarStringSynth::render_chunk_frames(std::span<float> left,
                                                   std::span<float> right) noexcept {
    // Passes over the chunk, each the per-frame arithmetic in its order. The
    // first renders the string's loop, the second shapes it by the attack
    // and the third adds the handed-over sound; they may run past the frame
    // at which the string falls idle, which is harmless, since going idle
    // clears the string, the attack and the transient buffer. The last runs
    // the body, the meter, the smoothers and the gate with their states in
    // locals, and stops at that frame.
    const std::size_t n = left.size();
    std::array<float, render_chunk> dry;
    const std::size_t ringing = string_.render_while_above(std::span(dry).first(n), string_silence);
    const bool rings_on = string_rings();
    const std::size_t queued = transient_queued_;
    for (std::size_t k = 0; k < n; ++k) {
        const float a = generation::advance_attack(attack_value_, attack_step_);
        dry[k] = k < ringing ? dry[k] * smoothstep(a) : 0.0f;
    }
    add_transient(std::span(dry).first(n));
    // Whether the string still rings, or handed-over sound is queued, after
    // frame k.
    const auto busy_after = [&](std::size_t k) {
        return k + 1 < ringing || (k + 1 == ringing && rings_on) || k + 1 < queued;
    };

    GuitarBody::Run body(body_);
    Output output = output_stage();
    const float gate_target = gate_target_;
    const float gate_step = gate_step_;
    float gate = gate_;
    std::uint64_t gate_frames_left = gate_frames_left_;
    std::size_t k = 0;
    bool idle = false;
    for (; k < n; ++k) {
        float l = 0.0f;
        float r = 0.0f;
        output.step(body, dry[k], gate, l, r);
        left[k] += l;
        right[k] += r;

        if (gate_frames_left > 0) {
            --gate_frames_left;
            gate = gate_frames_left == 0 ? gate_target : gate + gate_step;
        }
        if (gate == 0.0f || (output.meter < meter_silence && !busy_after(k))) {
            idle = true;
            ++k;
            break;
        }
    }
    body_mix_ = output.body_mix;
    level_ = output.level;
    left_gain_ = output.left_gain;
    right_gain_ = output.right_gain;
    if (idle) {
        idle_reset();
        return k;
    }
    body.store(body_);
    meter_ = output.meter;
    gate_ = gate;
    gate_frames_left_ = gate_frames_left;
    return n;
}

void GuitarStringSynth::idle_reset() noexcept {
    string_.clear();
    body_.clear();
    clear_transient();
    has_note_ = false;
    position_.reset();
    cents_ = 0.0f;
    attack_value_ = 0.0f;
    sounding_ = false;
    released_ = false;
    key_released_ = false;
    meter_ = 0.0f;
    gate_ = 1.0f;
    gate_target_ = 1.0f;
    gate_step_ = 0.0f;
    gate_frames_left_ = 0;
}

void GuitarStringSynth::reset() noexcept {
    idle_reset();
    pedal_down_ = false;
    string_.set_seed(string_seed(config_.seed, config_.string_index));
    settle_smoothers();
}

} // namespace synth_core
