// The resonance analyser's plan, storage and frame.
#include <fx_core/resonance/analyzer.hpp>

#include <fx_core/window/hann.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace fx_core {
namespace {

// The analysis runs at most this fast; faster rates are decimated.
constexpr double analysis_ceiling_hz = 36000.0;
// The widest bin spacing, Hz.
constexpr double widest_bin_hz = 38.0;
// The anti-alias cutoff, a share of the analysis rate.
constexpr double anti_alias_share = 0.39;
// Frames copied into the transform a pushed frame.
constexpr std::uint64_t copy_slice = 32;

using dsp_core::StorageLayoutError;
using dsp_core::StorageSize;

// bytes x count for a buffer, one allocation when not empty.
std::optional<StorageSize> buffer(std::uint64_t count, std::uint64_t bytes) noexcept {
    std::uint64_t total = 0;
    // The builtin returns true when the product does not fit, so a wrapped size never reaches the
    // plan.
    if (__builtin_mul_overflow(count, bytes, &total)) {
        return std::nullopt;
    }
    return StorageSize{total, total == 0 ? 0U : 1U};
}

} // namespace

// Fixes the decimation, then the analysis rate, then the transform size, each from the one before,
// and asks the analyser for the storage of that size. At 96000 Hz the decimation is floor(2.67) =
// 2 and the analysis rate 48000 Hz.
std::expected<ResonancePlan, StorageLayoutError> ResonancePlan::of(float sample_rate) noexcept {
    if (!(std::isfinite(sample_rate) && sample_rate >= 8000.0F)) {
        return std::unexpected(StorageLayoutError::InvalidShape);
    }
    ResonancePlan plan;
    plan.decimation_ = static_cast<std::uint32_t>(
        std::max(1.0, std::floor(static_cast<double>(sample_rate) / analysis_ceiling_hz)));
    plan.analysis_rate_ = static_cast<double>(sample_rate) / plan.decimation_;
    const auto least = static_cast<std::uint64_t>(std::ceil(plan.analysis_rate_ / widest_bin_hz));
    // The next power of two at or above the least size. At 48000 Hz the least is 1264, so the size
    // is 2048 and a bin is 23.4 Hz wide. The lowest accepted rate, 8000 Hz, needs 211 and gets
    // 256.
    plan.fft_size_ = least < 2 ? 1 : std::bit_ceil(least);
    auto storage = ResonanceAnalyzer::storage_size(plan.fft_size_);
    if (!storage) {
        return std::unexpected(storage.error());
    }
    plan.storage_ = *storage;
    return plan;
}

// Adds up the buffers without allocating them. The list has to match what the constructor
// allocates, entry for entry, or the plan's storage figure is wrong.
std::expected<StorageSize, StorageLayoutError>
ResonanceAnalyzer::storage_size(std::uint64_t fft_size) noexcept {
    // Zero has no single bit and fails the first test; the last one keeps the size within what the
    // transform supports.
    if (!std::has_single_bit(fft_size) || fft_size < 2 ||
        fft_size > (std::uint64_t{1} << fft_core::maximum_fft_log2)) {
        return std::unexpected(StorageLayoutError::InvalidShape);
    }
    const std::uint64_t n = fft_size;
    const fft_core::FftStorageShape tables = fft_core::PreparedFft::storage_shape(n);
    const std::optional<StorageSize> parts[] = {
        buffer(2 * n, sizeof(std::array<float, 2>)), // the ring
        buffer(n, sizeof(float)),                    // the window
        buffer(n, sizeof(float)),                    // real parts
        buffer(n, sizeof(float)),                    // imaginary parts
        buffer(n / 2 + 1, sizeof(double)),           // the power spectrum
        buffer(n / 2 + 2, sizeof(double)),           // its running sums
        buffer(tables.cos_entries, sizeof(float)),
        buffer(tables.sin_entries, sizeof(float)),
        buffer(tables.swap_pairs, sizeof(fft_core::PreparedFft::SwapPair)),
    };
    StorageSize total;
    for (const auto& part : parts) {
        // A product that overflowed and a sum that overflows both end up as nullopt and share one
        // error.
        const auto sum = part ? dsp_core::checked_add(total, *part) : std::nullopt;
        if (!sum) {
            return std::unexpected(StorageLayoutError::CapacityOverflow);
        }
        total = *sum;
    }
    return total;
}

// The ring holds two transforms' worth of frames, so the block being copied stays intact while new
// frames arrive. countdown_ starts at a full transform, so the first analysis sees only pushed
// frames. The anti-alias cutoff lies below half the analysis rate: 18720 Hz at 48000 Hz.
ResonanceAnalyzer::ResonanceAnalyzer(const ResonancePlan& plan, float sample_rate)
    : decimation_(plan.decimation()), fft_size_(plan.fft_size()),
      bin_hz_(plan.analysis_rate() / static_cast<double>(plan.fft_size())),
      anti_alias_{ButterworthLowpass12(sample_rate, anti_alias_share * plan.analysis_rate()),
                  ButterworthLowpass12(sample_rate, anti_alias_share * plan.analysis_rate())},
      ring_(2 * plan.fft_size(), std::array<float, 2>{}), countdown_(plan.fft_size()),
      window_(window::hann(plan.fft_size())), real_(plan.fft_size(), 0.0F),
      imaginary_(plan.fft_size(), 0.0F), power_(plan.fft_size() / 2 + 1, 0.0),
      sums_(plan.fft_size() / 2 + 2, 0.0), fft_(fft_core::prepare_fft(plan.fft_size())) {
    // A size of 2 would make the hop 2 / 4 = 0, and the unsigned countdown would wrap at the next
    // decrement.
    LUTMORA_INVARIANT(fft_size_ >= 4, "a resonance analysis hops by a quarter of its size");
}

// Spreads an analysis over many calls: one kept frame starts it, the next ones copy a slice each,
// and one more transforms and picks. Only that last call writes sink and returns true. The work
// has to end within a hop of a quarter transform: for 256 points that is 8 copies and one analysis
// in 64 frames.
bool ResonanceAnalyzer::push(float left, float right, const ResonancePickSettings& settings,
                             ResonancePeaks& sink) noexcept {
    std::array<float, 2> frame{left, right};
    if (decimation_ > 1) {
        // Both filters run on every input frame, also on those dropped just below, since the
        // low-pass must come before the decimation.
        frame = {static_cast<float>(anti_alias_[0].process(left)),
                 static_cast<float>(anti_alias_[1].process(right))};
        if (++decimation_counter_ < decimation_) {
            return false;
        }
        decimation_counter_ = 0;
    }
    const std::uint64_t ring_size = ring_.size();
    ring_[write_] = frame;
    write_ = write_ + 1 == ring_size ? 0 : write_ + 1;
    if (--countdown_ == 0) {
        countdown_ = fft_size_ / 4;
        stage_ = Stage::Copying;
        // write_ has already moved on, so this is the oldest of the last fft_size_ frames. With a
        // ring of 4096, write_ at 100 and a size of 2048, it is (100 + 4096 - 2048) % 4096 = 2148.
        copy_start_ = (write_ + ring_size - fft_size_) % ring_size;
        progress_ = 0;
        return false;
    }
    switch (stage_) {
    case Stage::Idle:
        return false;
    case Stage::Copying:
        copy();
        return false;
    case Stage::Ready:
        analyse(settings, sink);
        return true;
    }
    return false;
}

// Left goes into the real part and right into the imaginary part, so one complex transform serves
// both channels; channel_power takes them apart again.
void ResonanceAnalyzer::copy() noexcept {
    const std::uint64_t ring_size = ring_.size();
    const std::uint64_t end = std::min(fft_size_, progress_ + copy_slice);
    for (std::uint64_t i = progress_; i < end; ++i) {
        const std::array<float, 2>& frame = ring_[(copy_start_ + i) % ring_size];
        real_[i] = frame[0] * window_[i];
        imaginary_[i] = frame[1] * window_[i];
    }
    progress_ = end;
    if (progress_ == fft_size_) {
        stage_ = Stage::Ready;
    }
}

// The spectrum of a real signal is conjugate symmetric, so the sum of bin j and the conjugate of
// its mirror m is twice the left spectrum, and their difference twice the right one in magnitude.
// The results are therefore four times each channel's power. For j = 0 the modulo makes the bin
// its own mirror.
std::array<double, 2> ResonanceAnalyzer::channel_power(std::uint64_t j) const noexcept {
    const std::uint64_t m = (fft_size_ - j) % fft_size_;
    const double a = real_[j];
    const double b = real_[m];
    const double v = imaginary_[j];
    const double w = imaginary_[m];
    return {(a + b) * (a + b) + (v - w) * (v - w), (a - b) * (a - b) + (v + w) * (v + w)};
}

void ResonanceAnalyzer::analyse(const ResonancePickSettings& settings,
                                ResonancePeaks& sink) noexcept {
    fft_core::FftCursor cursor;
    (void)fft_.transform(real_, imaginary_, cursor, std::numeric_limits<std::uint64_t>::max());
    stage_ = Stage::Idle;
    // With channel_power's factor of four, a Hann window of mean one half and an unscaled
    // transform, a sine of amplitude 1 centred on a bin reads as power 1, or 0 dB.
    const double scale =
        (2.0 / static_cast<double>(fft_size_)) * (2.0 / static_cast<double>(fft_size_));
    for (std::uint64_t j = 0; j < power_.size(); ++j) {
        const auto [l, r] = channel_power(j);
        // A NaN channel counts as the smaller.
        power_[j] = scale * (std::isnan(r) || l >= r ? l : r);
        // sums_[0] is never written and stays 0, so sums_[b] - sums_[a] is the total of bins a ..
        // b - 1, the form the peak picker reads.
        sums_[j + 1] = sums_[j] + power_[j];
    }
    sink = ResonancePeaks::pick(power_, sums_, settings, bin_hz_);
}

// The transform buffers, the spectrum and its sums are left alone, because each analysis rewrites
// them before reading. The full countdown again holds off the first analysis until the ring has
// real frames.
void ResonanceAnalyzer::reset() noexcept {
    for (ButterworthLowpass12& filter : anti_alias_) {
        filter.reset();
    }
    std::ranges::fill(ring_, std::array<float, 2>{});
    write_ = 0;
    decimation_counter_ = 0;
    countdown_ = fft_size_;
    stage_ = Stage::Idle;
    progress_ = 0;
}

} // namespace fx_core
