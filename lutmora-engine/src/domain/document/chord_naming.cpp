// Chord names from sounding notes, the omitted-fifth rule and shape labels.
#include <lutmora_engine/domain/document/chord_naming.hpp>
#include <lutmora_engine/domain/document/document.hpp>

#include "domain/document/contains.hpp"
#include "domain/document/parsed_chord.hpp"
#include "domain/document/sounding.hpp"

#include <harmony_core/catalog/chord_quality.hpp>
#include <harmony_core/note/intervals.hpp>
#include <harmony_core/note/note_name.hpp>

#include <algorithm>

namespace lutmora_engine::pitch {
namespace {

using harmony_core::Chord;
using harmony_core::ChordQuality;
using harmony_core::PitchClass;

// Semitones above the root. The same number finds the fifth's pitch class and is the value
// `omitted_fifth` returns. A fifth altered to 6 or 8 semitones is a different class and gets no
// exemption in this code.
constexpr int perfect_fifth = 7;
constexpr std::string_view note_separator = " · ";

// What a shape sounds, as the naming needs it.
struct SoundedShape {
    std::vector<PitchClass> pitch_classes; // in order of first appearance
    std::optional<PitchClass> bass;        // of the lowest sounding pitch
};

// Both members are read from the same open pitches and frets, so the bass belongs to the notes it
// is compared with.
SoundedShape sounded(const OpenPitches& sounding_open, const Frets& frets) {
    return {Shape::pitch_classes(detail::open_classes_of(sounding_open), frets),
            detail::bass_over(sounding_open, frets)};
}

// The tones of `root` and `quality` equal the shape's pitch-class set.
bool tones_equal(PitchClass root, const ChordQuality& quality,
                 const std::vector<PitchClass>& shape_classes) {
    const auto tones = harmony_core::interval_pitch_classes(root, quality.formula);
    // Both tests are needed: C E G are all found in a shape sounding C E G B, and only the sizes,
    // 3 against 4, reject it.
    return tones.size() == shape_classes.size() && std::ranges::all_of(tones, [&](PitchClass pc) {
               return detail::contains(shape_classes, pc);
           });
}

// A chord without a slash bass agrees with any shape. One with a slash bass fails when nothing
// sounds, because a value never equals an empty optional.
bool bass_agrees(const Chord& chord, const SoundedShape& shape) {
    return !chord.bass() || chord.bass() == shape.bass;
}

// Roots in the order the search tries them: the bass, then the shape's
// pitch classes in their order without the bass.
std::vector<PitchClass> candidate_roots(const SoundedShape& shape) {
    // The bass must be present here; `shape_chord_name` returns before searching when it is not.
    // Classes C, E, G over bass E give the roots E, C, G.
    std::vector<PitchClass> roots{*shape.bass};
    for (const PitchClass pc : shape.pitch_classes) {
        if (pc != *shape.bass) {
            roots.push_back(pc);
        }
    }
    return roots;
}

// The name of a chord found by search: the bass as slash bass unless it is
// the root.
std::string searched_name(PitchClass root, const ChordQuality& quality, PitchClass bass) {
    return Chord::make(root, quality, bass == root ? std::nullopt : std::optional(bass)).name();
}

// The first root and catalog quality, in search order, that `matches`.
template <typename Matches>
std::optional<std::string> search_catalog(const SoundedShape& shape, Matches matches) {
    // The root is the outer loop, so every quality on the bass is tried before any other root, and
    // a name without a slash wins over one with it. Within a root, catalog order settles ties.
    for (const PitchClass root : candidate_roots(shape)) {
        for (const ChordQuality& quality : harmony_core::chord_quality_catalog) {
            if (matches(root, quality)) {
                return searched_name(root, quality, *shape.bass);
            }
        }
    }
    return std::nullopt;
}

} // namespace

// The loose match: the perfect fifth may be missing, but no note foreign to the chord may sound.
bool chord_covers_shape(std::span<const PitchClass> shape_pitch_classes,
                        std::optional<PitchClass> bass, const Chord& chord) {
    // With the fifth excused below, a single note could otherwise pass for a quality whose
    // essential tones are just root and fifth.
    if (shape_pitch_classes.size() < 2) {
        return false;
    }
    const PitchClass fifth = harmony_core::transpose(chord.root(), perfect_fifth);
    const auto essential =
        harmony_core::interval_pitch_classes(chord.root(), chord.quality().essential);
    const bool essentials_present = std::ranges::all_of(essential, [&](PitchClass pc) {
        return pc == fifth || detail::contains(shape_pitch_classes, pc);
    });
    const auto tones = chord.pitch_classes();
    const bool only_chord_tones = std::ranges::all_of(
        shape_pitch_classes, [&](PitchClass pc) { return detail::contains(tones, pc); });
    const bool bass_fits = !chord.bass() || chord.bass() == bass;
    return essentials_present && only_chord_tones && bass_fits;
}

// Tries four passes and returns the first hit: the given symbol exactly, the catalog exactly, the
// given symbol loosely, the catalog loosely.
std::optional<std::string> shape_chord_name(const OpenPitches& sounding_open,
                                            std::optional<std::string_view> symbol,
                                            const Frets& frets) {
    const SoundedShape shape = sounded(sounding_open, frets);
    // A silent shape has no name, and the search below relies on this check because it
    // dereferences the bass.
    if (!shape.bass) {
        return std::nullopt;
    }
    const std::optional<Chord> given = detail::parsed_chord(symbol);

    // Every exact match, the given symbol first, runs before any loose one.
    if (given && tones_equal(given->root(), given->quality(), shape.pitch_classes) &&
        bass_agrees(*given, shape)) {
        // The caller's reading wins where one set of notes has two names: A C E G over A stays C6
        // if that was given, although the search would try root A first.
        return given->name();
    }
    if (auto exact = search_catalog(shape, [&](PitchClass root, const ChordQuality& quality) {
            return tones_equal(root, quality, shape.pitch_classes);
        })) {
        return exact;
    }
    if (given && chord_covers_shape(shape.pitch_classes, shape.bass, *given)) {
        return given->name();
    }
    return search_catalog(shape, [&](PitchClass root, const ChordQuality& quality) {
        // The chord is built without a bass so that the bass test passes; `searched_name` adds the
        // sounding bass afterwards.
        return chord_covers_shape(shape.pitch_classes, shape.bass,
                                  Chord::make(root, quality, std::nullopt));
    });
}

// The result is either empty or the single value 7. It is empty when the symbol gives no chord,
// the chord has no perfect fifth, or the fifth sounds.
std::vector<std::uint8_t> omitted_fifth(const OpenPitches& sounding_open,
                                        std::optional<std::string_view> symbol,
                                        const Frets& frets) {
    const std::optional<Chord> chord = detail::parsed_chord(symbol);
    if (!chord) {
        return {};
    }
    const PitchClass fifth = harmony_core::transpose(chord->root(), perfect_fifth);
    const SoundedShape shape = sounded(sounding_open, frets);
    // The chord itself must contain the fifth: C diminished has G flat instead of G, so a missing
    // G is not reported.
    if (detail::contains(chord->pitch_classes(), fifth) &&
        !detail::contains(shape.pitch_classes, fifth)) {
        return {static_cast<std::uint8_t>(perfect_fifth)};
    }
    return {};
}

// Takes root and quality from the symbol if it parses, without checking them against the frets;
// otherwise from the name found for the notes, and failing that lists the notes.
std::string shape_note_summary(const Document& document, std::string_view symbol,
                               const Frets& frets) {
    const OpenPitches sounding_open = document.sounding_open_pitches();
    std::optional<Chord> chord = detail::parsed_chord(symbol);
    if (!chord) {
        if (const auto name = shape_chord_name(sounding_open, std::nullopt, frets)) {
            // Parsing the found name back yields root and quality, so both sources share the
            // ending below, which works out the slash bass afresh.
            chord = detail::parsed_chord(*name);
        }
    }
    if (!chord) {
        const auto classes = Shape::pitch_classes(document.open_pitch_classes(), frets);
        if (classes.empty()) {
            return "Rest";
        }
        std::string names;
        for (const PitchClass pc : classes) {
            if (!names.empty()) {
                names += note_separator;
            }
            names += harmony_core::pitch_name(pc);
        }
        return names;
    }
    const std::optional<PitchClass> bass = detail::bass_over(sounding_open, frets);
    if (!bass) {
        // Only a symbol that parsed gets here, since a silent shape is never named from its notes;
        // its text is returned as written.
        return std::string(symbol);
    }
    // The bass that sounds replaces any written slash bass.
    return searched_name(chord->root(), chord->quality(), *bass);
}

} // namespace lutmora_engine::pitch
