// The interval table of the named scales and their pitch masks.
#include <harmony_core/tonal/scale.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>
#include <initializer_list>

namespace harmony_core {
namespace {

// The OR of one bit per interval, bit 0 being the tonic.
consteval std::uint16_t mask_of(std::initializer_list<unsigned> intervals) {
    // Each interval sets its own bit, so order and repeats in the list don't matter. Major, {0, 2,
    // 4, 5, 7, 9, 11}, gives 1 + 4 + 16 + 32 + 128 + 512 + 2048 = 2741, or 0xAB5.
    unsigned mask = 0;
    for (const unsigned interval : intervals) {
        mask |= 1U << interval;
    }
    // Intervals must stay below 16, because the narrowing keeps the low sixteen bits.
    return static_cast<std::uint16_t>(mask);
}

struct ScaleRow {
    ScaleKind kind;
    std::uint16_t mask;
};

// Every kind but Custom, in declaration order.
constexpr std::array<ScaleRow, 13> named_scales{{
    {ScaleKind::Chromatic, mask_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
    {ScaleKind::Major, mask_of({0, 2, 4, 5, 7, 9, 11})},
    {ScaleKind::NaturalMinor, mask_of({0, 2, 3, 5, 7, 8, 10})},
    {ScaleKind::HarmonicMinor, mask_of({0, 2, 3, 5, 7, 8, 11})},
    {ScaleKind::MelodicMinor, mask_of({0, 2, 3, 5, 7, 9, 11})},
    {ScaleKind::Dorian, mask_of({0, 2, 3, 5, 7, 9, 10})},
    {ScaleKind::Phrygian, mask_of({0, 1, 3, 5, 7, 8, 10})},
    {ScaleKind::Lydian, mask_of({0, 2, 4, 6, 7, 9, 11})},
    {ScaleKind::Mixolydian, mask_of({0, 2, 4, 5, 7, 9, 10})},
    {ScaleKind::Locrian, mask_of({0, 1, 3, 5, 6, 8, 10})},
    {ScaleKind::MajorPentatonic, mask_of({0, 2, 4, 7, 9})},
    {ScaleKind::MinorPentatonic, mask_of({0, 3, 5, 7, 10})},
    {ScaleKind::Blues, mask_of({0, 3, 5, 6, 7, 10})},
}};

// scale_pitch_mask uses the kind's numeric value as the row index, so a row out of order would
// return another scale's mask.
static_assert(base_core::rows_in_order(named_scales, &ScaleRow::kind));
// Custom's value equals the row count, 13, which puts it directly past the last valid index.
static_assert(static_cast<std::size_t>(ScaleKind::Custom) == named_scales.size());

} // namespace

std::uint16_t scale_pitch_mask(ScaleType scale) {
    // Custom has no row in the table; its mask travels inside the ScaleType and must be returned
    // before the lookup.
    if (scale.kind() == ScaleKind::Custom) {
        return scale.custom_mask();
    }
    const auto index = static_cast<std::size_t>(scale.kind());
    LUTMORA_INVARIANT(index < named_scales.size(), "a scale has a declared kind");
    return named_scales[index].mask;
}

} // namespace harmony_core
