// Scales as 12-bit pitch-class masks above a tonic.
#pragma once

#include <cstdint>

namespace harmony_core {

// The scale vocabulary. The four key modes use Major, NaturalMinor, Dorian
// and Mixolydian; Custom carries its own mask.
enum class ScaleKind : std::uint8_t {
    Chromatic,
    Major,
    NaturalMinor,
    HarmonicMinor,
    MelodicMinor,
    Dorian,
    Phrygian,
    Lydian,
    Mixolydian,
    Locrian,
    MajorPentatonic,
    MinorPentatonic,
    Blues,
    Custom,
};

// Bits 0..11 of a pitch mask; bit i is the pitch class i semitones above the
// tonic.
inline constexpr std::uint16_t pitch_mask_bits = 0x0FFF;

// A scale: one of the named kinds, or a custom one with its own mask.
class ScaleType {
public:
    // A named scale. ScaleKind::Custom given here is the empty custom scale.
    constexpr ScaleType(ScaleKind kind) noexcept : kind_(kind) {}

    // A custom scale; bits above 11 are dropped.
    [[nodiscard]] static constexpr ScaleType custom(std::uint16_t mask) noexcept {
        ScaleType scale(ScaleKind::Custom);
        scale.custom_mask_ = static_cast<std::uint16_t>(mask & pitch_mask_bits);
        return scale;
    }

    [[nodiscard]] constexpr ScaleKind kind() const noexcept { return kind_; }
    // The carried mask of a custom scale; 0 for the named kinds.
    [[nodiscard]] constexpr std::uint16_t custom_mask() const noexcept { return custom_mask_; }

    friend constexpr bool operator==(const ScaleType&, const ScaleType&) = default;

private:
    ScaleKind kind_;
    std::uint16_t custom_mask_ = 0;
};

// The 12-bit mask of a scale: the OR of one bit per interval (0xAB5 for
// Major, 0xFFF for Chromatic), or the carried mask of a custom scale.
[[nodiscard]] std::uint16_t scale_pitch_mask(ScaleType scale);

} // namespace harmony_core
