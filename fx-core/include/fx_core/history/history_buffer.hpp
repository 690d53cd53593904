// A mono delay line of binary32 samples that counts its non-zero entries.
//
// Every delay-based effect keeps its audio history here. The line holds L
// samples and a write position, the slot the next sample goes to; the sample
// written k frames ago sits at (position - k) mod L, so k = 1 is the newest
// and k = L (or 0) the oldest, the slot about to be overwritten. Each write
// adjusts the count of entries that are not exactly 0.0 (a NaN counts), so an
// owner's silence test is one comparison instead of a scan of the line.
//
// Fractional reads take a delay D in frames, k = floor(D), t = D - k, and
// y(j) the sample j frames ago: the linear read y(k) + (y(k+1) - y(k)) t and
// the Catmull-Rom read through y(k-1) ... y(k+2),
//     y(k) + t (m0 + t (3 (y(k+1) - y(k)) - 2 m0 - m1 + t (2 (y(k) - y(k+1)) + m0 + m1)))
// with the slopes m0 = (y(k+1) - y(k-1)) / 2 and m1 = (y(k+2) - y(k)) / 2: a
// smooth read that reproduces straight lines and passes through every
// sample, so a swept delay neither zips nor dulls. A meaningful cubic read
// needs 2 <= D <= L - 3 (below 2, y(k-1) is the slot about to be
// overwritten). Reads are binary64 over the binary32 samples.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fx_core {

class DelayLinePlan;
class HistoryBank;

// A cubic read and the sample at its whole delay, y(floor(D)).
struct CubicRead {
    double value = 0.0;
    double floor_sample = 0.0;

    friend bool operator==(const CubicRead&, const CubicRead&) = default;
};

// A modulated read: the cubic read for the output and the linear read at
// the same delay for a feedback path.
struct ModulatedRead {
    double cubic = 0.0;
    double linear = 0.0;

    friend bool operator==(const ModulatedRead&, const ModulatedRead&) = default;
};

// A blended read and the fraction it blended with.
struct BlendRead {
    double value = 0.0;
    double fraction = 0.0;

    friend bool operator==(const BlendRead&, const BlendRead&) = default;
};

class HistoryBuffer {
public:
    // The lines of `plan`, zeroed: one allocation a line. A plan of an odd
    // number of lines, or of more than 8, is a program fault (banks hold
    // pairs of lines).
    [[nodiscard]] static HistoryBank bank(const DelayLinePlan& plan);

    // An empty line: no storage, never written or read.
    HistoryBuffer() = default;

    // A zeroed line of `length` samples at position 0. A length of 0 is a
    // program fault. Allocates the line.
    explicit HistoryBuffer(std::uint64_t length);

    // Replaces the sample at the write position with `x`, keeps the count
    // exact and advances the position, wrapping at the length.
    void write(float x) noexcept {
        float& slot = samples_[position_];
        nonzero_ += static_cast<std::uint64_t>(x != 0.0F);
        nonzero_ -= static_cast<std::uint64_t>(slot != 0.0F);
        slot = x;
        position_ = position_ + 1 == samples_.size() ? 0 : position_ + 1;
    }

    // The sample written `frames` frames ago (1 is the newest); the count is
    // taken modulo the length, so 0 and the length both give the oldest.
    [[nodiscard]] float ago(std::uint64_t frames) const noexcept {
        const std::uint64_t length = samples_.size();
        const std::uint64_t k = frames <= length ? frames : frames % length;
        return position_ >= k ? samples_[position_ - k] : samples_[position_ + length - k];
    }

    // The four samples a cubic read at whole delay k takes, as ago() gives
    // them: y(k - 1) (y(0) when k is 0), y(k), y(k + 1) and y(k + 2). Where
    // none of the counts wraps past the length (1 <= k, k + 2 <= L), the slot
    // of y(k) is found once and its neighbours taken beside it.
    [[nodiscard]] std::array<float, 4> four_ago(std::uint64_t k) const noexcept {
        const std::uint64_t length = samples_.size();
        if (k >= 1 && k + 2 <= length) {
            const std::uint64_t at = position_ >= k ? position_ - k : position_ + length - k;
            const std::uint64_t newer = at + 1 == length ? 0 : at + 1;
            const std::uint64_t older = at == 0 ? length - 1 : at - 1;
            const std::uint64_t oldest = older == 0 ? length - 1 : older - 1;
            return {samples_[newer], samples_[at], samples_[older], samples_[oldest]};
        }
        return {ago(k == 0 ? 0 : k - 1), ago(k), ago(k + 1), ago(k + 2)};
    }

    // The linear read at `delay` frames (at least 0).
    [[nodiscard]] double read_linear(double delay) const noexcept {
        const double whole = std::floor(delay);
        const auto k = static_cast<std::uint64_t>(whole);
        const double t = delay - whole;
        const double y0 = ago(k);
        const double y1 = ago(k + 1);
        return y0 + (y1 - y0) * t;
    }

    // The linear read one frame further back, at `delay` + 1.
    [[nodiscard]] double read_linear_plus_one(double delay) const noexcept {
        return read_linear(delay + 1.0);
    }

    // A read that reaches down to no delay at all, for a predelay that may
    // be shorter than a frame: from 1 frame on the linear read at `delay`;
    // below it the incoming sample `input`, not yet written, moved towards
    // the newest stored one by the delay, input + (y(1) - input) x delay.
    // Returns the value and the fraction it interpolated with.
    [[nodiscard]] BlendRead read_blend(double input, double delay) const noexcept {
        if (delay < 1.0) {
            return {input + (static_cast<double>(ago(1)) - input) * delay, delay};
        }
        return {read_linear(delay), delay - std::floor(delay)};
    }

    // The Catmull-Rom read at `delay` frames (at least 0), and y(floor(D)).
    [[nodiscard]] CubicRead read_cubic(double delay) const noexcept {
        const double whole = std::floor(delay);
        return cubic_of(taps(static_cast<std::uint64_t>(whole)), delay - whole);
    }

    // The reads at `base` + `offset` frames, the offset held to
    // 2 - base ..= base - 2 so the delay stays within 2 ..= 2 base - 2. A base
    // below 2 frames is a program fault.
    [[nodiscard]] ModulatedRead read_modulated(double base, double offset) const noexcept;

    // Zeroes every sample, the count and the position.
    void reset() noexcept;

    [[nodiscard]] std::uint64_t length() const noexcept { return samples_.size(); }
    [[nodiscard]] std::uint64_t position() const noexcept { return position_; }
    [[nodiscard]] std::uint64_t nonzero_count() const noexcept { return nonzero_; }
    [[nodiscard]] std::span<const float> samples() const noexcept { return samples_; }

    // The bytes a line of `length` samples takes.
    [[nodiscard]] static constexpr std::uint64_t line_bytes(std::uint64_t length) noexcept {
        return length * sizeof(float);
    }

private:
    // The four samples of a cubic read, in binary64.
    struct Taps {
        double before = 0.0;
        double y0 = 0.0;
        double y1 = 0.0;
        double y2 = 0.0;
    };

    [[nodiscard]] Taps taps(std::uint64_t k) const noexcept {
        const std::array<float, 4> y = four_ago(k);
        return {y[0], y[1], y[2], y[3]};
    }

    // The Catmull-Rom curve through `y` at fraction `t`, and y(k).
    [[nodiscard]] static CubicRead cubic_of(const Taps& y, double t) noexcept {
        const double m0 = (y.y1 - y.before) / 2.0;
        const double m1 = (y.y2 - y.y0) / 2.0;
        const double value = y.y0 + t * (m0 + t * (3.0 * (y.y1 - y.y0) - 2.0 * m0 - m1 +
                                                   t * (2.0 * (y.y0 - y.y1) + m0 + m1)));
        return {value, y.y0};
    }

    std::vector<float> samples_;
    std::uint64_t position_ = 0;
    std::uint64_t nonzero_ = 0;
};

// Two, four, six or eight lines of a kind, built from its delay-line plan.
class HistoryBank {
public:
    [[nodiscard]] std::size_t size() const noexcept { return count_; }
    [[nodiscard]] HistoryBuffer& operator[](std::size_t line) noexcept;
    [[nodiscard]] const HistoryBuffer& operator[](std::size_t line) const noexcept;
    // Hands line `line` over to its owner; the bank keeps an empty line.
    [[nodiscard]] HistoryBuffer take(std::size_t line) noexcept;

private:
    friend class HistoryBuffer;

    std::array<HistoryBuffer, 8> lines_;
    std::size_t count_ = 0;
};

} // namespace fx_core
