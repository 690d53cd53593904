// The shaped noise node's settings, generator, frame and restarts.
#include <synth_core/synth/modular/nodes/adapters/noise.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace synth_core::modular {
namespace {
namespace shaped_noise_detail {

// 192 semitones are 16 octaves, so an offset ratio stays between 1/65536 and 65536.
constexpr float most_offset_semitones = 192.0f;
constexpr float gate_high = 0.5f;

// The first four bytes of a seed control: truncated, negative or NaN 0,
// saturating at the top.
[[nodiscard]] std::uint32_t seed_bits(float control) noexcept {
    // Written as a negated comparison so that NaN lands here as well; `control <= 0` would be
    // false for NaN and let it reach the integer conversion.
    if (!(control > 0.0f)) {
        return 0;
    }
    // As a float this constant rounds to 4294967296. The next float below it is 4294967040, so
    // whatever passes this test fits in 32 bits when converted.
    if (control >= 4294967295.0f) {
        return 0xFFFF'FFFFU;
    }
    return static_cast<std::uint32_t>(control);
}

} // namespace shaped_noise_detail
} // namespace

NoiseNode::NoiseNode(NoiseFlavour flavour, std::uint32_t node_seed, std::span<const float> controls,
                     std::uint8_t sections, float sample_rate) noexcept
    : generator_(seeded(node_seed, controls.size() > 5 ? controls[5] : 0.0f)),
      spectrum_(
          sections,
          [controls] {
              // The inputs are empty here, so this throwaway cache serves one call with all
              // offsets at zero.
              OffsetCache unset;
              return NoiseNode::controls(controls, {}, unset);
          }(),
          flavour == NoiseFlavour::Physical, sample_rate),
      node_seed_(node_seed) {}

// Joins knobs and modulation: tilt adds its input, while low, high and pivot are multiplied by a
// ratio from an input in semitones. A low control of 100 with an input of 12 gives 100 * 2 = 200.
// Ports beyond the input span count as 0.
NoiseTiltSettings NoiseNode::controls(std::span<const float> controls,
                                      std::span<const float> inputs, OffsetCache& cache) noexcept {
    using namespace shaped_noise_detail;
    LUTMORA_INVARIANT(controls.size() >= control_count, "a shaped noise node has its controls");
    const auto input = [inputs](std::size_t port) {
        return port < inputs.size() ? inputs[port] : 0.0f;
    };
    const auto ratio = [&](std::size_t k) {
        const float s = std::clamp(input(2 + k), -most_offset_semitones, most_offset_semitones);
        const auto bits = std::bit_cast<std::uint32_t>(s);
        // exp2 runs only when the bits of the clamped offset differ from those cached for this
        // port.
        if (bits != cache.bits[k]) {
            cache.bits[k] = bits;
            cache.ratios[k] = std::exp2(s / 12.0f);
        }
        return cache.ratios[k];
    };
    return NoiseTiltSettings{
        .tilt = controls[1] + input(1),
        .low = controls[2] * ratio(0),
        .high = controls[3] * ratio(1),
        .pivot = controls[4] * ratio(2),
    };
}

NoiseDraw NoiseNode::next_white(NoiseRng& generator, NoiseSpectrumLaw& spectrum) noexcept {
    // The top 24 bits, 0 to 16777215, fit a float exactly. Scaling by 2^-23 and subtracting 1
    // gives -1 up to just below 1.
    const float white = static_cast<float>(generator.next() >> 40) * 0x1p-23f - 1.0f;
    return NoiseDraw{spectrum.process(white), white};
}

// The node seed fills the upper half and the seed control the lower, so nodes with different seeds
// get different generator seeds even at equal controls. Node seed 3 with control 7.9 gives
// 0x0000000300000007.
NoiseRng NoiseNode::seeded(std::uint32_t node_seed, float seed_control) noexcept {
    const std::uint64_t seed = (std::uint64_t{node_seed} << 32) |
                               std::uint64_t{shaped_noise_detail::seed_bits(seed_control)};
    return NoiseRng::seed_from_u64(seed);
}

void NoiseNode::process(std::span<const float> in, std::span<const float> control,
                        std::span<float> out) noexcept {
    LUTMORA_INVARIANT(in.size() >= input_count && control.size() >= control_count &&
                          out.size() >= output_count,
                      "a shaped noise node has its six inputs, eight controls and three outputs");
    // 1. The tilt, updated only when a setting changed.
    spectrum_.update(controls(control, in, offsets_));
    // 2. The restart trigger, on its rising edge.
    const bool restart_now = in[0] >= shaped_noise_detail::gate_high;
    // Runs before the draw, so the triggering frame already outputs the first value of the new
    // sequence. A trigger held high restarts once.
    if (restart_now && !restart_high_) {
        restart(control[5]);
    }
    restart_high_ = restart_now;
    // 3. to 5. The draw and the outputs.
    const NoiseDraw draw = next_white(generator_, spectrum_);
    // The level control and input 5 act on this output alone, and control 7 is added after them,
    // so it remains when either is zero. The other two outputs carry the shaped and white noise
    // unscaled.
    out[0] = control[0] * draw.shaped * in[5] + control[7];
    out[1] = draw.shaped;
    out[2] = draw.white;
}

// Reseeding with the same control replays the same white sequence; the spectrum is reset with it
// so the shaped noise starts over too.
void NoiseNode::restart(float seed_control) noexcept {
    generator_ = seeded(node_seed_, seed_control);
    spectrum_.reset();
}

// Applies the controls without modulation and restarts unconditionally. Clearing the remembered
// trigger means one that is still high counts as a new rise in the next process().
void NoiseNode::fill_block(std::span<const float> control) noexcept {
    spectrum_.update(controls(control, {}, offsets_));
    restart(control[5]);
    restart_high_ = false;
}

void NoiseNode::note_start(std::span<const float> control) noexcept {
    LUTMORA_INVARIANT(control.size() >= control_count, "a shaped noise node has its controls");
    // Control 6 decides whether a note restarts the noise; below 0.5 the sequence runs on across
    // notes.
    if (control[6] >= shaped_noise_detail::gate_high) {
        restart(control[5]);
        restart_high_ = false;
    }
}

void NoiseNode::copy_from(const NoiseNode& other) noexcept {
    generator_ = other.generator_;
    NoiseSpectrumLaw::copy_checkpoint(spectrum_, other.spectrum_);
    // The node seed is copied too, so a later restart of this node matches one of the source.
    node_seed_ = other.node_seed_;
    restart_high_ = other.restart_high_;
    offsets_ = other.offsets_;
}

} // namespace synth_core::modular
