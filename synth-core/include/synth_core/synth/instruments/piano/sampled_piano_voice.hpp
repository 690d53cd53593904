// One voice of a piano with sampled layers: the layer the velocity map names
// for the key and velocity, read by Catmull-Rom at the key's pitch relative
// to the layer's root, through a one-pole lowpass whose cutoff follows
// brightness and velocity, widened or narrowed as mid and side, panned by
// key, under a near-instant envelope with the piano's release. A layer that
// runs out stops the voice at once.
//
// Per frame, with b = clamp((0.28 v² + 0.72) × brightness, 0, 1):
//     state += (in − state)(1 − e^(−(18000 b + 1200) 2π / rate))   per side
//     mid = (l + r) / 2,  side = (l − r) / 2 × width
//     p = (key − 64) / 64 × 0.28 × width
//     out = (√max(1 − p, 0.1) (mid + side), √max(1 + p, 0.1) (mid − side))
//           × v² × envelope × layer gain.
#pragma once

#include <synth_core/synth/envelope/adsr.hpp>
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/piano_params.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

namespace synth_core {

class SampledPianoVoice {
public:
    // Idle at key 60 on layer 0 of `bank` (not null; validated where it was
    // made), with the sanitized `params` at `sample_rate`.
    SampledPianoVoice(std::shared_ptr<const PianoBank> bank, const PianoParams& params,
                      float sample_rate) noexcept;

    // v = clamp(velocity, 0, 1) (non-finite → 0). v² of 0 releases a voice
    // that sounds and does nothing else. Otherwise: key cut to 127, cents
    // clamped to ±1200 (non-finite → 0), the layer of the map's entry for the
    // key and velocity byte round(127 v), the read from frame 0 with the
    // lowpass at rest, and the envelope attacks from where it is.
    void start(std::uint8_t key, float cents, float velocity) noexcept;
    void release() noexcept { envelope_.release(); }
    // New (sanitized) parameters: the envelope's release follows (its level
    // and stage stay), the increment is recomputed.
    void apply(const PianoParams& params) noexcept;
    // Idle at key 60 on layer 0, the read at frame 0, the lowpass at rest.
    void reset() noexcept;

    // One stereo frame (see the file comment); (0, 0) while idle. At the
    // layer's end the envelope goes idle at once and the frame is silent.
    [[nodiscard]] std::pair<float, float> next_frame() noexcept;

    [[nodiscard]] bool sounding() const noexcept { return envelope_.stage != AdsrStage::Idle; }
    [[nodiscard]] bool releasing() const noexcept { return envelope_.stage == AdsrStage::Release; }
    [[nodiscard]] std::uint8_t key() const noexcept { return key_; }
    [[nodiscard]] std::uint16_t layer() const noexcept { return layer_; }
    [[nodiscard]] double position() const noexcept { return position_; }
    [[nodiscard]] double increment() const noexcept { return increment_; }
    [[nodiscard]] const AdsrEnvelope& envelope() const noexcept { return envelope_; }

private:
    void update_increment() noexcept;
    [[nodiscard]] const PianoLayer& playing() const noexcept { return bank_->layers()[layer_]; }

    std::shared_ptr<const PianoBank> bank_;
    std::uint16_t layer_ = 0;
    double position_ = 0.0;
    double increment_ = 0.0;
    float sample_rate_;
    PianoParams params_;
    float note_cents_ = 0.0f;
    float velocity_gain_ = 0.0f;
    std::array<float, 2> lowpass_{};
    AdsrEnvelope envelope_;
    std::uint8_t key_ = 60;
};

} // namespace synth_core
