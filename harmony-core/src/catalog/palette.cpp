// Roman-numeral labels, chord functions and the key palette.
#include <harmony_core/catalog/palette.hpp>

#include <harmony_core/note/intervals.hpp>
#include <harmony_core/tonal/diatonic.hpp>

#include <base_core/invariant.hpp>
#include <base_core/utf8.hpp>

#include <algorithm>
#include <array>
#include <string_view>

namespace harmony_core {
namespace {

// Labels chords with Roman numerals, sorts them by their function in a key, and builds the palette
// of every catalog quality on all twelve roots. build_key_palette works out the key, its parallel
// modes and the neighbouring chords' tones once, then passes them to label_in and function_of for
// each chord. Full chords go through label_in, which can write accidentals for roots off the key.
// chord_degree labels basic chords by separate tables and gives no label off the key, so a change
// to one labelling path does not reach the other.
constexpr std::array<std::string_view, diatonic::key_degree_count> numerals{"I", "II", "III", "IV",
                                                                            "V", "VI", "VII"};

// For a root off the key, the degree whose numeral it is written against,
// by the root's distance above the tonic.
constexpr std::array<std::size_t, pitch_class_count> neighbouring_degree{0, 1, 1, 2, 2, 3,
                                                                         3, 4, 5, 5, 6, 6};

// Basic qualities whose degree numeral is written in lower case.
constexpr std::array<BasicQuality, 7> lower_case_degree_qualities{
    BasicQuality::Minor,       BasicQuality::Minor7,     BasicQuality::HalfDiminished7,
    BasicQuality::Diminished7, BasicQuality::Diminished, BasicQuality::Minor6,
    BasicQuality::Minor9};

// A row replaces the text of quality_suffix, even with an empty suffix; a quality without a row
// keeps its own suffix.
struct DegreeSuffixRow {
    BasicQuality quality;
    std::string_view suffix;
};

// Where the degree label shortens the quality's own suffix (the lower-case
// numeral already says minor).
constexpr std::array<DegreeSuffixRow, 5> shortened_degree_suffixes{{
    {BasicQuality::Major, ""},
    {BasicQuality::Minor, ""},
    {BasicQuality::Minor7, "7"},
    {BasicQuality::Minor6, "6"},
    {BasicQuality::Minor9, "9"},
}};

template <std::size_t N>
bool contains(const std::array<PitchClass, N>& pcs, PitchClass pc) {
    return std::ranges::find(pcs, pc) != pcs.end();
}

// Gives the zero-based position in the key, which also indexes numerals, or nullopt for a root off
// the key.
std::optional<std::size_t> degree_of(const std::array<PitchClass, diatonic::key_degree_count>& key,
                                     PitchClass root) {
    const auto* found = std::ranges::find(key, root);
    if (found == key.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - key.begin());
}

// The pitch classes of `pcs` that also occur in `other`, in `pcs` order.
std::vector<PitchClass> common_tones(const std::vector<PitchClass>& pcs,
                                     const std::vector<PitchClass>& other) {
    std::vector<PitchClass> shared;
    for (const PitchClass pc : pcs) {
        if (std::ranges::find(other, pc) != other.end()) {
            shared.push_back(pc);
        }
    }
    return shared;
}

// A key's pitch classes and scale degrees, computed once for every chord
// labelled against it.
struct KeyDegrees {
    PitchClass tonic = PitchClass::C;
    // Element i is the tonic raised by degrees[i], so one degree index serves both arrays.
    std::array<PitchClass, diatonic::key_degree_count> pitch_classes{};
    std::array<Interval, diatonic::key_degree_count> degrees{};

    [[nodiscard]] static KeyDegrees of(Mode mode, PitchClass tonic) {
        return {tonic, diatonic::key_pitch_classes(mode, tonic), diatonic::key_scale_degrees(mode)};
    }
};

// One of the other modes on the same tonic, where a borrowed chord is looked
// for.
struct ParallelKey {
    Mode mode = Mode::Major;
    std::array<PitchClass, diatonic::key_degree_count> pitch_classes{};
};

using ParallelKeys = std::array<ParallelKey, key_modes.size() - 1>;

// The modes other than `mode`, in `key_modes` order, with their keys.
ParallelKeys parallel_keys(Mode mode, PitchClass tonic) {
    ParallelKeys keys{};
    std::size_t count = 0;
    for (const Mode parallel : key_modes) {
        if (parallel == mode) {
            continue;
        }
        // The array has room for one mode fewer than key_modes. A mode outside that list would
        // never be skipped, and this stops the loop before it writes past the end.
        LUTMORA_INVARIANT(count < keys.size(), "a key mode is one of the four declared modes");
        keys[count++] = {parallel, diatonic::key_pitch_classes(parallel, tonic)};
    }
    return keys;
}

// The label `roman_numeral_label` gives the chord in `key`.
std::string label_in(const KeyDegrees& key, const Chord& chord) {
    std::string numeral;
    if (const auto degree = degree_of(key.pitch_classes, chord.root())) {
        numeral = numerals[*degree];
    } else {
        // In C major, C# lies 1 above the tonic and is written against II at 2, so the offset is
        // -1 and the label starts "bII". F# lies 6 above and is written against IV at 5, giving
        // "#IV". The offset cannot be 0 here, since a root at a degree's distance would have been
        // found in the key.
        const std::size_t above_tonic = index_of(transpose(chord.root(), -index_of(key.tonic)));
        const std::size_t nearest = neighbouring_degree[above_tonic];
        const int offset = static_cast<int>(above_tonic) - static_cast<int>(key.degrees[nearest]);
        numeral.assign(static_cast<std::size_t>(offset < 0 ? -offset : offset),
                       offset > 0 ? '#' : 'b');
        numeral += numerals[nearest];
    }
    const IntervalList& formula = chord.quality().formula;
    std::string_view suffix = chord.quality().suffix;
    // A minor third without a major third makes the numeral lower case, which covers diminished
    // chords too. An accidental already in front is unaffected, as "b" and "#" have no lower form.
    if (formula.contains(3) && !formula.contains(4)) {
        numeral = base_core::ascii_lowercase(numeral);
        // The lower-case numeral already says minor, so "m7" on D in C major gives "ii7". The test
        // sits inside this branch so that "maj7" on a major chord keeps its "m".
        if (suffix.starts_with('m')) {
            suffix.remove_prefix(1);
        }
    }
    numeral += suffix;
    return numeral;
}

// The function of a palette chord (no bass) whose pitch classes are `tones`.
ChordFunction function_of(const Chord& chord, const std::vector<PitchClass>& tones,
                          bool has_outside_tones, const ParallelKeys& parallels,
                          const std::optional<Chord>& following) {
    // The tests run from strongest claim to weakest, and the first that holds decides. A chord
    // wholly inside the key is diatonic even when it is a dominant resolving to the next chord, as
    // G7 before C in C major.
    if (!has_outside_tones) {
        return ChordFunction::diatonic();
    }
    const IntervalList& formula = chord.quality().formula;
    const bool dominant_type = formula.contains(4) && formula.contains(10);
    // The root has to lie a fifth above the following root: D7 before G passes, as 7 + 7 wraps to
    // 2. This comes before the borrowed test, so in C major Bb7 before Eb is a secondary dominant
    // although C natural minor holds all its tones.
    if (dominant_type && following && chord.root() == transpose(following->root(), 7)) {
        return ChordFunction::secondary_dominant();
    }
    // All tones must fit one parallel key; F minor in C major fits C natural minor through its Ab.
    // When several modes fit, the first in key_modes order is reported.
    for (const ParallelKey& parallel : parallels) {
        if (std::ranges::all_of(
                tones, [&](PitchClass pc) { return contains(parallel.pitch_classes, pc); })) {
            return ChordFunction::borrowed(parallel.mode);
        }
    }
    return ChordFunction::chromatic();
}

} // namespace

// The bass plays no part in the label, so a slash chord reads like the same chord without its
// bass.
std::string roman_numeral_label(Mode mode, PitchClass tonic, const Chord& chord) {
    return label_in(KeyDegrees::of(mode, tonic), chord);
}

std::vector<PaletteEntry> build_key_palette(Mode mode, PitchClass tonic,
                                            const std::optional<Chord>& previous,
                                            const std::optional<Chord>& following) {
    const KeyDegrees key = KeyDegrees::of(mode, tonic);
    const ParallelKeys parallels = parallel_keys(mode, tonic);
    // Without a neighbouring chord this list is empty, and so is the matching common-tone list of
    // each entry.
    const std::vector<PitchClass> previous_tones =
        previous ? previous->pitch_classes() : std::vector<PitchClass>{};
    const std::vector<PitchClass> following_tones =
        following ? following->pitch_classes() : std::vector<PitchClass>{};

    std::vector<PaletteEntry> entries;
    entries.reserve(key_palette_size);
    // Entries run by root in semitones up from the tonic, then by catalog row within each root.
    for (int step = 0; step < pitch_class_count; ++step) {
        const PitchClass root = transpose(tonic, step);
        for (const ChordQuality& quality : chord_quality_catalog) {
            Chord chord = Chord::make(root, quality, std::nullopt);
            const std::vector<PitchClass> tones = chord.pitch_classes();
            std::vector<PitchClass> outside;
            for (const PitchClass pc : tones) {
                if (!contains(key.pitch_classes, pc)) {
                    outside.push_back(pc);
                }
            }
            const ChordFunction function =
                function_of(chord, tones, !outside.empty(), parallels, following);
            std::string numeral = label_in(key, chord);
            // The chord is moved here, so its tones, function and numeral have to be worked out
            // before this point.
            entries.push_back(PaletteEntry{std::move(chord), std::move(numeral), std::move(outside),
                                           common_tones(tones, previous_tones),
                                           common_tones(tones, following_tones), function});
        }
    }
    return entries;
}

namespace palette {

std::optional<std::string> chord_degree(Mode mode, PitchClass tonic, const BasicChord& chord) {
    const auto key = diatonic::key_pitch_classes(mode, tonic);
    const auto degree = degree_of(key, chord.root);
    if (!degree) {
        return std::nullopt;
    }
    std::string label(numerals[*degree]);
    // Case follows the chord's own quality, not the one the key would have on that degree: D major
    // in C major is "II", D minor is "ii".
    if (std::ranges::find(lower_case_degree_qualities, chord.basic) !=
        lower_case_degree_qualities.end()) {
        label = base_core::ascii_lowercase(label);
    }
    const auto* shortened =
        std::ranges::find(shortened_degree_suffixes, chord.basic, &DegreeSuffixRow::quality);
    // The test is for a missing row, not an empty suffix, because Major and Minor have rows that
    // are empty on purpose.
    label += shortened != shortened_degree_suffixes.end() ? shortened->suffix
                                                          : quality_suffix(chord.basic);
    return label;
}

// Returns one label, not a list, and nullopt when the chord's quality is not a row of the catalog.
std::optional<std::string> key_palette_entries(Mode mode, PitchClass tonic, const Chord& chord) {
    // Rows are matched by address, so an equal copy held elsewhere does not count. The lambda has
    // to take its argument by reference, or it would compare the address of a local copy.
    const bool in_catalog =
        std::ranges::any_of(chord_quality_catalog,
                            [&](const ChordQuality& entry) { return &entry == &chord.quality(); });
    if (!in_catalog) {
        return std::nullopt;
    }
    // The palette entry of this root and quality carries exactly this label;
    // computing it directly spares building the other 971 entries.
    return roman_numeral_label(mode, tonic, chord);
}

} // namespace palette
} // namespace harmony_core
