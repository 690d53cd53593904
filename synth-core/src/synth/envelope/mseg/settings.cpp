// The laws of the multi-segment envelope's segments and settings.
#include <synth_core/synth/envelope/mseg/settings.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace synth_core {
namespace {

// Repairs, decodes and compares the settings of a multi-segment envelope in float and double.
// from_controls turns a flat run of control values into settings without checking them against a
// segment count; sanitized does that once given the count. Both sanitized methods rest on this
// helper, which swaps NaN or an infinity for the fallback before clamping, so +inf gives the
// default and not the upper bound.
template <class T>
T sanitized_value(T value, T fallback, T lower, T upper) noexcept {
    return std::clamp(std::isfinite(value) ? value : fallback, lower, upper);
}

template <class T>
constexpr T value_bound = T{1000000};

// Numbers in binary32, bits in binary64.
template <class T>
bool same_number(T a, T b) noexcept {
    // Comparing bits lets a double NaN match an identical NaN and keeps 0.0 apart from -0.0; the
    // float branch does the opposite in both cases.
    if constexpr (sizeof(T) == sizeof(double)) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    } else {
        return a == b;
    }
}

} // namespace

template <class T>
BasicMsegSegment<T> BasicMsegSegment<T>::sanitized() const noexcept {
    const BasicMsegSegment defaults{};
    return {sanitized_value(time_ms, defaults.time_ms, T{0}, T{60000}),
            sanitized_value(value, defaults.value, -value_bound<T>, value_bound<T>),
            sanitized_value(curve, defaults.curve, T{-8}, T{8})};
}

template <class T>
BasicMsegSettings<T> BasicMsegSettings<T>::sanitized(std::size_t segments) const noexcept {
    const BasicMsegSettings defaults{};
    // n − 1 in eight bits: 255 when there are no segments.
    const auto last = static_cast<std::uint8_t>(segments - 1);
    const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(segments, 255));
    BasicMsegSettings out = *this;
    out.start_value =
        sanitized_value(start_value, defaults.start_value, -value_bound<T>, value_bound<T>);
    out.time_scale = sanitized_value(time_scale, defaults.time_scale, T{0.001}, T{1000});
    // With four segments both loop bounds are cut to index 3; with none, last is 255 and they pass
    // unchanged.
    out.loop_start = std::min(loop_start, last);
    out.loop_end = std::min(loop_end, last);
    // Release may equal the count, one past the last index: with four segments, 4 stays and 9
    // becomes 4.
    out.release_segment = std::min(release_segment, count);
    // An out-of-range sustain index switches the hold off, where clamping would move it to another
    // segment.
    out.sustain_enabled = sustain_enabled && sustain_segment < segments;
    return out;
}

template <class T>
BasicMsegSettings<T> BasicMsegSettings<T>::from_controls(std::span<const T> controls,
                                                         T time_offset) noexcept {
    LUTMORA_INVARIANT(controls.size() >= 8, "a function generator has its eight leading controls");
    const auto byte_of = [](T x) -> std::uint8_t {
        // The negated test sends NaN to 0 along with zero and negatives.
        if (!(x > T{0})) {
            return 0;
        }
        // Saturating first keeps the cast defined, as converting an out-of-range float to an
        // integer is not; fractions truncate, so 2.9 gives 2.
        return x >= T{255} ? std::uint8_t{255} : static_cast<std::uint8_t>(x);
    };
    BasicMsegSettings out;
    out.start_value = controls[0];
    out.time_scale = controls[1] + time_offset;
    const std::uint8_t mode = byte_of(controls[2]);
    out.loop_mode = mode == 0   ? MsegLoopMode::Off
                    : mode == 1 ? MsegLoopMode::WhileGate
                                : MsegLoopMode::Always;
    out.loop_start = byte_of(controls[3]);
    out.loop_end = byte_of(controls[4]);
    const std::uint8_t hold = byte_of(controls[5]);
    out.sustain_enabled = hold != 0;
    // The hold control counts from one, leaving 0 for no hold: 3 means segment 2.
    out.sustain_segment = hold != 0 ? static_cast<std::uint8_t>(hold - 1) : std::uint8_t{0};
    out.release_segment = byte_of(controls[6]);
    out.restart_from_start_value = controls[7] >= T{0.5};
    return out;
}

template <class T>
bool BasicMsegSettings<T>::matches(const BasicMsegSettings& other) const noexcept {
    // The sustain index counts only while sustain is enabled, so two settings with it off match
    // whatever index each still carries.
    const bool same_sustain = sustain_enabled == other.sustain_enabled &&
                              (!sustain_enabled || sustain_segment == other.sustain_segment);
    return same_number(start_value, other.start_value) &&
           same_number(time_scale, other.time_scale) && loop_start == other.loop_start &&
           loop_end == other.loop_end && release_segment == other.release_segment &&
           loop_mode == other.loop_mode &&
           restart_from_start_value == other.restart_from_start_value && same_sustain;
}

// The member templates are defined in this source file, so other units can link only against the
// types instantiated here.
template struct BasicMsegSegment<float>;
template struct BasicMsegSegment<double>;
template struct BasicMsegSettings<float>;
template struct BasicMsegSettings<double>;

} // namespace synth_core
