// The history a comb resonator keeps: at least one whole period of its
// lowest fundamental at the rate it runs at, plus four samples of margin
// for the comb law's fractional read, in binary64 samples.
//
//   capacity = ceil(rate / minimum frequency) + 4,   bytes = 8 × capacity
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace synth_core::modular {

// The refusals, in the order they are tested.
enum class CombLayoutError : std::uint8_t {
    InvalidSampleRate = 0,       // not finite, or outside 8000 … 1,536,000 Hz
    InvalidMinimumFrequency = 1, // outside 20 … 1000 Hz
    HistoryCapacityOverflow = 2, // a capacity of 2^61 or more
};

struct CombLayout {
    static constexpr double lowest_rate = 8000.0;
    static constexpr double highest_rate = 1536000.0;
    static constexpr std::uint16_t lowest_frequency_hz = 20;
    static constexpr std::uint16_t highest_frequency_hz = 1000;
    static constexpr std::uint64_t margin = 4;

    double sample_rate = 0.0;
    std::uint16_t minimum_frequency_hz = 0;
    std::uint64_t capacity = 0;
    std::uint64_t bytes = 0;

    // The layout for a minimum frequency at a rate; the rate is checked
    // first.
    [[nodiscard]] static std::expected<CombLayout, CombLayoutError>
    create(std::uint16_t minimum_frequency_hz, double sample_rate) noexcept;

    friend constexpr bool operator==(const CombLayout&, const CombLayout&) = default;
};

// "CombLayout { sample_rate: 48000.0, minimum_frequency_hz: 20, capacity:
// 2404, bytes: 19232 }".
[[nodiscard]] std::string debug_form(const CombLayout& layout);
// "InvalidSampleRate", "InvalidMinimumFrequency", "HistoryCapacityOverflow".
[[nodiscard]] std::string debug_form(CombLayoutError error);

} // namespace synth_core::modular
