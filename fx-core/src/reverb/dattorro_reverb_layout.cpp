// Buffer lengths of the plate reverb at a sample rate.
#include <fx_core/reverb/dattorro_reverb.hpp>

#include <fx_core/history/history_buffer.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

// Plans the reverb's buffers: lengths given in samples at 48000 Hz are scaled to the requested
// rate, and their storage is added up with overflow checks. layout() fills the individual lengths
// first, then buffer_lengths() lists them for the sum, so a new buffer must appear in both and in
// the constructor. history_storage() reports just the total.
constexpr float reference_rate = 48000.0F;
constexpr std::uint64_t predelay_base = 3072;
constexpr std::uint64_t longest_predelay_ms = 200;
constexpr std::array<double, 4> input_allpass_samples{147, 112, 384, 282};
constexpr std::array<double, 4> tank_allpass_base_samples{142, 107, 379, 277};
constexpr double modulation_depth_samples = 4;
constexpr std::array<double, 4> tank_line_samples{672, 4453, 1800, 3720};
constexpr std::array<double, 4> output_allpass_samples{677, 913, 677, 913};
constexpr std::array<float, 4> lfo_increments_48k{5.3e-4F, 8.9e-4F, 1.01e-3F, 1.21e-3F};

// round(samples x k), half away from zero, at least 1.
std::uint64_t scaled(double samples, double k) noexcept {
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::round(samples * k)), 1);
}

// The array form scales each entry through the scalar overload above, so the same rounding and
// minimum of 1 apply.
template <std::size_t N>
std::array<std::uint64_t, N> scaled(const std::array<double, N>& samples, double k) noexcept {
    std::array<std::uint64_t, N> lengths{};
    std::ranges::transform(samples, lengths.begin(), [k](double s) { return scaled(s, k); });
    return lengths;
}

} // namespace

std::expected<DattorroLayout, dsp_core::StorageLayoutError>
DattorroReverb::layout(float sample_rate) noexcept {
    // A non-finite rate falls back to 48000 Hz and others are clamped, so k stays between 1/6 and
    // 8.
    const float rate =
        std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0F, 384000.0F) : reference_rate;
    const double k = static_cast<double>(rate) / static_cast<double>(reference_rate);
    DattorroLayout layout;
    layout.sample_rate = rate;
    const auto whole_rate = static_cast<std::uint64_t>(rate);
    // The scaled base comes on top of a full 200 ms. At 48000 Hz that is 3072 + 9600 = 12672
    // samples.
    layout.predelay =
        scaled(static_cast<double>(predelay_base), k) + whole_rate * longest_predelay_ms / 1000;
    layout.input_allpasses = scaled(input_allpass_samples, k);
    layout.tank_allpass_bases = scaled(tank_allpass_base_samples, k);
    layout.modulation_depth = scaled(modulation_depth_samples, k);
    for (std::size_t i = 0; i < 4; ++i) {
        // The LFO can add up to modulation_depth to the base, so the line must reach that far,
        // with one sample to spare. At 48000 Hz the first is 142 + 4 + 1 = 147.
        layout.tank_allpasses[i] = layout.tank_allpass_bases[i] + layout.modulation_depth + 1;
    }
    layout.tank_lines = scaled(tank_line_samples, k);
    layout.output_allpasses = scaled(output_allpass_samples, k);
    for (std::size_t i = 0; i < 4; ++i) {
        // Increments are radians per frame, so they shrink as the rate grows to keep the LFO speed
        // in Hz: at 96000 Hz they are halved.
        layout.lfo_increments[i] = lfo_increments_48k[i] * (reference_rate / rate);
    }
    for (const std::uint64_t length : layout.buffer_lengths()) {
        const auto sum =
            dsp_core::checked_add(layout.storage, {HistoryBuffer::line_bytes(length), 1});
        // Dividing the byte count back into samples exposes a multiplication that wrapped, which
        // the checked sum alone would not notice.
        if (!sum || HistoryBuffer::line_bytes(length) / sizeof(float) != length) {
            return std::unexpected(dsp_core::StorageLayoutError::CapacityOverflow);
        }
        layout.storage = *sum;
    }
    return layout;
}

// Has no error path: a layout that fails counts as a broken invariant. With the rate clamped, the
// longest line is the predelay, at most 101376 samples.
dsp_core::StorageSize DattorroReverb::history_storage(float sample_rate) noexcept {
    const auto planned = layout(sample_rate);
    LUTMORA_INVARIANT(planned.has_value(),
                      "reverb histories must have addressable storage layouts");
    return planned->storage;
}

// One predelay and four groups of four make 17. The tank allpass bases are read positions rather
// than buffers, so they are not listed.
std::array<std::uint64_t, 17> DattorroLayout::buffer_lengths() const noexcept {
    std::array<std::uint64_t, 17> lengths{};
    auto at = lengths.begin();
    *at++ = predelay;
    at = std::ranges::copy(input_allpasses, at).out;
    at = std::ranges::copy(tank_allpasses, at).out;
    at = std::ranges::copy(tank_lines, at).out;
    std::ranges::copy(output_allpasses, at);
    return lengths;
}

} // namespace fx_core
