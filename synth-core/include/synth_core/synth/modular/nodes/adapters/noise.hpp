// The shaped noise nodes `colored_noise` and `physical_noise`: white noise
// from a seeded xoshiro256++ generator, tilted to a slope in dB per octave
// between two corner frequencies with unity gain at a chosen frequency, by
// the tilt shelves on the bilinear axis (`colored_noise`, "Bilinear spectrum
// slope") or the retuned bank on the physical Hz axis (`physical_noise`,
// "Physical-Hz spectrum slope"), with the patch's number of sections.
//
// Controls: 0 "Output level", 1 slope, 2 "Approximation range start", 3
// "Approximation range end", 4 "Unity magnitude frequency", 5 "Note-start
// seed", 6 "Restart history on note", 7 "Output offset". Inputs: 0 restart
// trigger, 1 slope offset (dB per octave), 2 to 4 offsets of range start,
// range end and unity frequency in semitones (each within ±192), 5
// amplitude. Outputs: 0 level × shaped × amplitude + offset, 1 shaped, 2
// white.
//
// A restart seeds the generator with SplitMix64 from (node seed << 32) | s,
// s the "Note-start seed" truncated to unsigned 32 bits (negative or NaN
// giving 0), so that nodes of one seed control still differ by their node
// seeds, and clears the spectrum's states.
#pragma once

#include <synth_core/synth/noise/noise_rng.hpp>
#include <synth_core/synth/noise/spectrum/law.hpp>
#include <synth_core/synth/noise/spectrum/tilt_settings.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core::modular {

// Which axis the shelves approximate the slope on.
enum class NoiseFlavour : std::uint8_t {
    Colored = 0,  // bilinear (warped) frequencies: the tilt shelves
    Physical = 1, // physical Hz: the retuned bank
};

// One generator draw: the shaped and the white value.
struct NoiseDraw {
    float shaped = 0.0f;
    float white = 0.0f;
    friend constexpr bool operator==(const NoiseDraw&, const NoiseDraw&) = default;
};

class NoiseNode {
public:
    static constexpr std::size_t control_count = 8;
    static constexpr std::size_t input_count = 6;
    static constexpr std::size_t output_count = 3;

    // Seeded from the node seed and the initial "Note-start seed", the
    // spectrum built for `sections`, the flavour and the rate from the
    // initial controls with no offsets.
    NoiseNode(NoiseFlavour flavour, std::uint32_t node_seed, std::span<const float> controls,
              std::uint8_t sections, float sample_rate) noexcept;

    // The tilt settings of the controls with `inputs`' offsets (none: the
    // controls alone); the three semitone offsets' ratios come from `cache`,
    // computed again only for an offset whose bits changed.
    struct OffsetCache {
        std::array<std::uint32_t, 3> bits{}; // 0.0f: ratio 1
        std::array<float, 3> ratios{1.0f, 1.0f, 1.0f};
    };
    [[nodiscard]] static NoiseTiltSettings controls(std::span<const float> controls,
                                                    std::span<const float> inputs,
                                                    OffsetCache& cache) noexcept;

    // One xoshiro256++ step through the spectrum: white = (result >> 40) ×
    // 2^−23 − 1, in [−1, 1) with steps of 2^−23.
    [[nodiscard]] static NoiseDraw next_white(NoiseRng& generator,
                                              NoiseSpectrumLaw& spectrum) noexcept;

    // The generator's state for a node seed and a "Note-start seed"
    // control.
    [[nodiscard]] static NoiseRng seeded(std::uint32_t node_seed, float seed_control) noexcept;

    // One frame.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) noexcept;

    // A voice reset: the controls applied with no offsets, the generator
    // seeded again, the spectrum's states and the latch cleared.
    void fill_block(std::span<const float> controls) noexcept;
    // A note start: seeded again, the spectrum's states and the latch
    // cleared, while "Restart history on note" is at least 0.5.
    void note_start(std::span<const float> controls) noexcept;
    // Everything rendering changes, from a twin of the same flavour.
    void copy_from(const NoiseNode& other) noexcept;

    [[nodiscard]] const NoiseRng& generator() const noexcept { return generator_; }
    [[nodiscard]] const NoiseSpectrumLaw& spectrum() const noexcept { return spectrum_; }
    [[nodiscard]] std::uint32_t node_seed() const noexcept { return node_seed_; }

private:
    void restart(float seed_control) noexcept;

    NoiseRng generator_;
    NoiseSpectrumLaw spectrum_;
    std::uint32_t node_seed_ = 0;
    bool restart_high_ = false;
    OffsetCache offsets_{};
};

} // namespace synth_core::modular
