// Key degrees, key membership of chords and the diatonic chords of a key.
#include <harmony_core/tonal/diatonic.hpp>

#include <harmony_core/tonal/scale.hpp>

#include "catalog/basic_chord_of.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <optional>

namespace harmony_core::diatonic {
namespace {

// Derives a key's seven degrees from its scale's bit mask, moves them onto the tonic, and uses the
// result to test chords for membership and to stack thirds into the key's own chords. The mode is
// first mapped to a scale kind, and the other functions build on key_scale_degrees through
// key_pitch_classes. They depend on the degrees rising from the tonic, since scale_notes finds
// thirds by array position.
ScaleKind scale_of(Mode mode) {
    switch (mode) {
    case Mode::Major:
        return ScaleKind::Major;
    case Mode::NaturalMinor:
        return ScaleKind::NaturalMinor;
    case Mode::Dorian:
        return ScaleKind::Dorian;
    case Mode::Mixolydian:
        return ScaleKind::Mixolydian;
    }
    LUTMORA_INVARIANT(false, "a key mode is one of the four declared modes");
    return ScaleKind::Major;
}

// The stacked-third qualities a diatonic degree may have, in the order in
// which they are tried.
constexpr std::array<BasicQuality, 8> diatonic_qualities{
    BasicQuality::Major,     BasicQuality::Minor,          BasicQuality::Diminished,
    BasicQuality::Augmented, BasicQuality::Major7,         BasicQuality::Minor7,
    BasicQuality::Dominant7, BasicQuality::HalfDiminished7};

} // namespace

std::array<Interval, key_degree_count> key_scale_degrees(Mode mode) {
    const std::uint16_t mask = scale_pitch_mask(scale_of(mode));
    std::array<Interval, key_degree_count> degrees{};
    std::size_t found = 0;
    // Bit n stands for the tone n semitones above the tonic, so scanning upwards yields rising
    // degrees: 0, 2, 4, 5, 7, 9, 11 for major. Stopping at seven keeps writes inside the array; a
    // mask with fewer bits fails the invariant below.
    for (Interval bit = 0; bit < pitch_class_count && found < key_degree_count; ++bit) {
        if ((mask >> bit) & 1U) {
            degrees[found] = bit;
            ++found;
        }
    }
    LUTMORA_INVARIANT(found == key_degree_count, "a key mode's scale has seven degrees");
    return degrees;
}

std::array<PitchClass, key_degree_count> key_pitch_classes(Mode mode, PitchClass tonic) {
    const auto degrees = key_scale_degrees(mode);
    std::array<PitchClass, key_degree_count> pcs{};
    std::ranges::transform(degrees, pcs.begin(),
                           [tonic](Interval degree) { return transpose(tonic, degree); });
    return pcs;
}

std::array<PitchClass, key_degree_count> key_pitch_classes(const TonalKey& key) {
    return key_pitch_classes(key.mode, key.tonic);
}

bool chord_fits_key(const Chord& chord, Mode mode, PitchClass tonic) {
    const auto key = key_pitch_classes(mode, tonic);
    const auto in_key = [&key](PitchClass pc) {
        return std::ranges::find(key, pc) != key.end();
    };
    // pitch_classes() leaves the bass out, so it is tested apart: C/F# does not fit C major.
    if (chord.bass() && !in_key(*chord.bass())) {
        return false;
    }
    return std::ranges::all_of(chord.pitch_classes(), in_key);
}

std::vector<BasicChord> scale_notes(Mode mode, PitchClass tonic, bool sevenths) {
    const auto key = key_pitch_classes(mode, tonic);
    const std::size_t stack_height = sevenths ? 4 : 3;
    std::vector<BasicChord> chords;
    chords.reserve(key_degree_count);
    for (std::size_t degree = 0; degree < key_degree_count; ++degree) {
        const PitchClass root = key[degree];
        std::vector<Interval> stack;
        for (std::size_t k = 0; k < stack_height; ++k) {
            // Every second degree is taken, wrapping past the seventh. On degree 6 of C major the
            // positions are 6, 1 and 3, giving B, D, F and the intervals 0, 3, 6.
            const PitchClass tone = key[(degree + 2 * k) % key_degree_count];
            stack.push_back(static_cast<Interval>(index_of(transpose(tone, -index_of(root)))));
        }
        // The comparison includes length, so a three-note stack can match only a triad and a
        // four-note stack only a seventh chord.
        const auto* quality = std::ranges::find_if(diatonic_qualities, [&](BasicQuality q) {
            return std::ranges::equal(basic_quality_intervals(q), stack);
        });
        // A degree whose stack matches no listed quality is left out, without a placeholder.
        if (quality == diatonic_qualities.end()) {
            continue;
        }
        chords.push_back(detail::basic_chord_of(root, *quality, std::nullopt));
    }
    return chords;
}

} // namespace harmony_core::diatonic
