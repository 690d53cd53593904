// The plucked-string guitar: up to 64 pooled voices, each a tuned waveguide
// string through a low-order body model, under a smoothed level and a
// smoothed constant-power pan.
//
// The voices render mono into a scratch plane in chunks of at most 256
// frames; the instrument then adds plane × level × (√(1 − pan), √(1 + pan))
// to the output, stepping its three 15 ms smoothers once per frame. With no
// voice sounding a render adds nothing and advances the smoothers over the
// frames in closed form. Unlike the fretboard string model it plays any key
// (pitches beyond the string's range are clamped to it) and keeps no pedal:
// the sustain wrapper holds its note-offs.
#pragma once

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/instruments/guitar/guitar_synth_voice.hpp>
#include <synth_core/synth/instruments/pooled_instrument.hpp>
#include <synth_core/synth/smoothing/frame_smoother.hpp>

#include <cstdint>
#include <span>

namespace synth_core {

class GuitarSynth final : public PooledInstrument<GuitarSynthVoice> {
public:
    // `voices` voices (0 → 1, above 64 → 64) with the sanitized eleven tone
    // fields of `config` (its string identity plays no part), at a rate that
    // is 48000 when not finite and otherwise 8000 … 384000. Allocates every
    // voice's string here and only here.
    GuitarSynth(std::uint64_t voices, const GuitarConfig& config, float sample_rate) noexcept;

    // The default tone (seed 0x6724B381).
    [[nodiscard]] static GuitarSynth with_default_config(std::uint64_t voices,
                                                         float sample_rate) noexcept {
        return GuitarSynth(voices, GuitarConfig{}, sample_rate);
    }

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const GuitarConfig& config() const noexcept { return config_; }
    [[nodiscard]] const smoothing::FrameSmoother& level() const noexcept { return level_; }
    [[nodiscard]] const smoothing::FrameSmoother& left_gain() const noexcept { return left_gain_; }
    [[nodiscard]] const smoothing::FrameSmoother& right_gain() const noexcept {
        return right_gain_;
    }

    // Variant 5: the eleven tone fields, sanitized; the level and pan glide
    // to their new values, every voice takes the tone. Other variants are
    // ignored.
    void set_parameters(const InstrumentParameters& parameters) noexcept override;
    void render(std::span<float> left, std::span<float> right) noexcept override;
    // The pool's bookkeeping and every voice reset; level and pan at rest on
    // their configured values.
    void reset() noexcept override;

private:
    void settle_smoothers() noexcept;

    float sample_rate_;
    GuitarConfig config_;
    smoothing::FrameSmoother level_;
    smoothing::FrameSmoother left_gain_;
    smoothing::FrameSmoother right_gain_;
};

} // namespace synth_core
