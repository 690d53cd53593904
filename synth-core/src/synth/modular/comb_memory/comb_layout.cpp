// The comb resonator's history layout.
#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

namespace synth_core::modular {
namespace {

// Sizes the delay history from the lowest frequency and the sample rate, checking both ranges
// before any arithmetic, and renders layouts and their errors as debug text.
constexpr std::uint64_t capacity_limit = std::uint64_t{1} << 61;

// A binary64 count converted to unsigned 64 bits: negative values to 0,
// saturating at the top.
[[nodiscard]] std::uint64_t saturated_count(double value) noexcept {
    // Written as a negated comparison so that NaN also gives 0.
    if (!(value > 0.0)) {
        return 0;
    }
    // 2^64 is the first binary64 value out of range, and casting it would be undefined.
    if (value >= 0x1p64) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(value);
}

// A binary64 number as a debug record shows it: the shortest digits that
// read back, with ".0" on a whole number.
[[nodiscard]] std::string debug_number(double value) {
    std::string text = fmt::format("{}", value);
    // Infinity and NaN print without a dot or an e, so the finite test keeps ".0" off them; 48000
    // becomes "48000.0".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace

std::expected<CombLayout, CombLayoutError> CombLayout::create(std::uint16_t minimum_frequency_hz,
                                                              double sample_rate) noexcept {
    if (!std::isfinite(sample_rate) || sample_rate < lowest_rate || sample_rate > highest_rate) {
        return std::unexpected(CombLayoutError::InvalidSampleRate);
    }
    if (minimum_frequency_hz < lowest_frequency_hz || minimum_frequency_hz > highest_frequency_hz) {
        return std::unexpected(CombLayoutError::InvalidMinimumFrequency);
    }
    // Rounding up leaves room for the whole longest period: 44100 / 64 = 689.06 gives 690.
    const std::uint64_t period =
        saturated_count(std::ceil(sample_rate / static_cast<double>(minimum_frequency_hz)));
    std::uint64_t capacity = 0;
    if (__builtin_add_overflow(period, margin, &capacity) || capacity >= capacity_limit) {
        return std::unexpected(CombLayoutError::HistoryCapacityOverflow);
    }
    // The capacity is below 2^61 here, so eight times it stays below 2^64 and cannot wrap.
    return CombLayout{sample_rate, minimum_frequency_hz, capacity, 8 * capacity};
}

std::string debug_form(const CombLayout& layout) {
    return fmt::format(
        "CombLayout {{ sample_rate: {}, minimum_frequency_hz: {}, capacity: {}, bytes: {} }}",
        debug_number(layout.sample_rate), layout.minimum_frequency_hz, layout.capacity,
        layout.bytes);
}

std::string debug_form(CombLayoutError error) {
    static constexpr std::array<const char*, 3> names{
        "InvalidSampleRate", "InvalidMinimumFrequency", "HistoryCapacityOverflow"};
    // The enumerator's value is the index, so the names must follow the enum's order.
    return names[static_cast<std::size_t>(error)];
}

} // namespace synth_core::modular
