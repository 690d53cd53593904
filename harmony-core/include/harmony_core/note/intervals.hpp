// Interval lists in semitones above a root, and the pitch classes they sound.
#pragma once

#include <harmony_core/note/pitch_class.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace harmony_core {

// Semitones above a root. Tensions keep their compound value (14 is the
// ninth, 21 the thirteenth).
using Interval = std::uint8_t;

// The most intervals any chord of the catalogs holds (the thirteenth and
// altered chords).
inline constexpr std::size_t interval_list_capacity = 7;

// A short interval list stored inline, so that catalog rows can be constant
// data. Built only at compile time: a list longer than the capacity does not
// compile.
class IntervalList {
public:
    consteval IntervalList(std::initializer_list<Interval> values) : size_(values.size()) {
        std::size_t i = 0;
        for (const Interval value : values) {
            values_[i] = value; // past the capacity: not a constant expression
            ++i;
        }
    }

    [[nodiscard]] constexpr std::span<const Interval> span() const noexcept {
        return {values_.data(), size_};
    }
    constexpr operator std::span<const Interval>() const noexcept { return span(); }

    [[nodiscard]] constexpr const Interval* begin() const noexcept { return values_.data(); }
    [[nodiscard]] constexpr const Interval* end() const noexcept { return values_.data() + size_; }
    [[nodiscard]] constexpr std::size_t size() const noexcept { return size_; }
    [[nodiscard]] constexpr Interval operator[](std::size_t i) const noexcept { return values_[i]; }

    [[nodiscard]] constexpr bool contains(Interval interval) const noexcept {
        return std::ranges::find(*this, interval) != end();
    }

    friend constexpr bool operator==(const IntervalList& a, const IntervalList& b) noexcept {
        return std::ranges::equal(a.span(), b.span());
    }

private:
    std::array<Interval, interval_list_capacity> values_{};
    std::size_t size_ = 0;
};

// The pitch classes that `intervals` sound above `root`: (root + interval)
// mod 12 for each interval in order, each pitch class kept at its first
// appearance only. Compound intervals fold onto their pitch class; an empty
// list gives an empty result.
[[nodiscard]] std::vector<PitchClass> interval_pitch_classes(PitchClass root,
                                                             std::span<const Interval> intervals);

} // namespace harmony_core
