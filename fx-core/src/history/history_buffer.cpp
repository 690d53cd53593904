// Construction and reset of history buffers.
#include <fx_core/history/history_buffer.hpp>

#include <fx_core/history/delay_line_plan.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace fx_core {

HistoryBuffer::HistoryBuffer(std::uint64_t length) : samples_(length, 0.0F) {
    LUTMORA_INVARIANT(length > 0, "a history buffer holds at least one sample");
}

// Overwrites the samples in place, so the length stays as it was and nothing is allocated.
void HistoryBuffer::reset() noexcept {
    std::ranges::fill(samples_, 0.0F);
    position_ = 0;
    nonzero_ = 0;
}

ModulatedRead HistoryBuffer::read_modulated(double base, double offset) const noexcept {
    LUTMORA_INVARIANT(base >= 2.0, "a modulated read's base delay is at least two frames");
    // The offset is held to base - 2 either way, which keeps the delay between 2 and 2 * base - 2:
    // base 100 reads at 2 for offset -150 and at 198 for +150. With a base below 2 the limits
    // would cross, which std::clamp does not allow.
    const double delay = base + std::clamp(offset, 2.0 - base, base - 2.0);
    // The linear read at the same delay takes two of the cubic read's
    // samples, y(k) and y(k + 1), and its fraction.
    const double whole = std::floor(delay);
    const double t = delay - whole;
    const Taps y = taps(static_cast<std::uint64_t>(whole));
    return {cubic_of(y, t).value, y.y0 + (y.y1 - y.y0) * t};
}

// Builds one zeroed buffer per line, in plan order, from lengths that already include the plan's
// headroom.
HistoryBank HistoryBuffer::bank(const DelayLinePlan& plan) {
    const auto lengths = plan.lengths();
    LUTMORA_INVARIANT(lengths.size() % 2 == 0 && lengths.size() <= 8,
                      "a history bank holds two, four, six or eight lines");
    HistoryBank bank;
    for (const std::uint64_t length : lengths) {
        bank.lines_[bank.count_++] = HistoryBuffer(length);
    }
    return bank;
}

HistoryBuffer& HistoryBank::operator[](std::size_t line) noexcept {
    LUTMORA_INVARIANT(line < count_, "a bank line exists");
    return lines_[line];
}

const HistoryBuffer& HistoryBank::operator[](std::size_t line) const noexcept {
    LUTMORA_INVARIANT(line < count_, "a bank line exists");
    return lines_[line];
}

// Moves the line out and leaves a default-constructed buffer in its place. count_ does not change,
// so the index still passes the check but no longer reaches the old samples.
HistoryBuffer HistoryBank::take(std::size_t line) noexcept {
    return std::exchange((*this)[line], HistoryBuffer{});
}

} // namespace fx_core
