// Gathering of sinc read windows with periodic or clamped edges.
#include <dsp_core/sample_sinc/window/clamp.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace dsp_core::sample_sinc {

namespace {

// Supplies a window of taps consecutive samples starting at any signed index, including ones
// outside the buffer. window_at points straight into the samples when the whole window lies
// inside, and otherwise has gather_window fill the caller's scratch by wrapping or by repeating
// the edge samples. The length is kept as a signed value so it can be compared with negative
// starts.
constexpr std::int64_t window_length = static_cast<std::int64_t>(taps);

void gather_periodic(std::span<const std::int32_t> samples, std::int64_t start,
                     std::span<std::int32_t, taps> out) noexcept {
    const auto length = static_cast<std::int64_t>(samples.size());
    // The remainder takes the sign of start, so a negative one is shifted up: with 5 samples,
    // start -2 gives index 3.
    std::int64_t from = start % length;
    if (from < 0) {
        from += length;
    }
    std::size_t filled = 0;
    // A buffer shorter than the window is copied repeatedly, each further run starting at index 0.
    while (filled < taps) {
        const auto run =
            std::min<std::size_t>(taps - filled, static_cast<std::size_t>(length - from));
        std::copy_n(samples.begin() + from, run, out.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += run;
        from = 0;
    }
}

// As runs: leading copies of the first sample, the in-range run, trailing
// copies of the last. Never forms start + 64, so any start is valid.
void gather_clamped(std::span<const std::int32_t> samples, std::int64_t start,
                    std::span<std::int32_t, taps> out) noexcept {
    const auto length = static_cast<std::int64_t>(samples.size());
    if (start >= length) {
        std::fill(out.begin(), out.end(), samples.back());
        return;
    }
    std::int64_t lead = 0;
    if (start < 0) {
        // Comparing first avoids negating the smallest 64-bit value, which would overflow.
        lead = start <= -window_length ? window_length : -start;
    }
    std::fill_n(out.begin(), lead, samples.front());
    const std::int64_t first = std::max<std::int64_t>(start, 0);
    // With 10 samples and start -3, lead is 3 and the run takes the smaller of window_length - 3
    // and 10. A lead that fills the window leaves a run of 0.
    const std::int64_t run = std::min(window_length - lead, length - first);
    std::copy_n(samples.begin() + first, run, out.begin() + lead);
    std::fill(out.begin() + lead + run, out.end(), samples.back());
}

} // namespace

void gather_window(std::span<const std::int32_t> samples, std::int64_t start, EdgeMode edge,
                   std::span<std::int32_t, taps> out) noexcept {
    LUTMORA_INVARIANT(!samples.empty(), "a sinc read window is gathered from a non-empty buffer");
    switch (edge) {
    case EdgeMode::Periodic:
        gather_periodic(samples, start, out);
        return;
    case EdgeMode::Clamp:
        gather_clamped(samples, start, out);
        return;
    }
}

const std::int32_t* window_at(std::span<const std::int32_t> samples, std::int64_t start,
                              EdgeMode edge, std::span<std::int32_t, taps> scratch) noexcept {
    const auto length = static_cast<std::int64_t>(samples.size());
    // Subtracting from the length, already known to be at least one window, avoids an overflow in
    // start + window_length.
    if (start >= 0 && length >= window_length && start <= length - window_length) {
        return samples.data() + start;
    }
    gather_window(samples, start, edge, scratch);
    return scratch.data();
}

} // namespace dsp_core::sample_sinc
