// Basic chord qualities, the quick chord reading and its fallback.
#include <harmony_core/catalog/basic_chord.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/catalog/chord_quality.hpp>
#include <harmony_core/note/note_name.hpp>

#include "catalog/basic_chord_of.hpp"
#include "catalog/chord_name.hpp"
#include "note/chord_root_view.hpp"

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>
#include <base_core/utf8.hpp>

#include <array>

namespace harmony_core {
namespace {

// Turns a chord symbol into a BasicChord by one of two paths. A lookup of common spellings comes
// first and yields the quality directly; a symbol it gives up on is read by parse_chord_symbol,
// and the formula found there is matched to the nearest quality. Both paths rest on one constant
// table of suffixes and intervals, which static assertions tie to the enumeration and the catalog.
// Nothing here keeps state between calls.
struct BasicQualityRow {
    BasicQuality quality;
    std::string_view suffix;
    IntervalList intervals;
};

// No two rows share a formula, so the exact match in classify_formula has at most one answer. A
// new quality needs a row at its enumerator's position, a larger basic_quality_count and a catalog
// entry with the same suffix and intervals.
constexpr std::array<BasicQualityRow, basic_quality_count> basic_qualities{{
    {BasicQuality::Major, "", {0, 4, 7}},
    {BasicQuality::Minor, "m", {0, 3, 7}},
    {BasicQuality::Dominant7, "7", {0, 4, 7, 10}},
    {BasicQuality::Major7, "maj7", {0, 4, 7, 11}},
    {BasicQuality::Minor7, "m7", {0, 3, 7, 10}},
    {BasicQuality::MinorMajor7, "mMaj7", {0, 3, 7, 11}},
    {BasicQuality::HalfDiminished7, "m7b5", {0, 3, 6, 10}},
    {BasicQuality::Diminished7, "dim7", {0, 3, 6, 9}},
    {BasicQuality::Diminished, "dim", {0, 3, 6}},
    {BasicQuality::Augmented, "aug", {0, 4, 8}},
    {BasicQuality::Sus2, "sus2", {0, 2, 7}},
    {BasicQuality::Sus4, "sus4", {0, 5, 7}},
    {BasicQuality::Dominant7Sus4, "7sus4", {0, 5, 7, 10}},
    {BasicQuality::Add9, "add9", {0, 4, 7, 14}},
    {BasicQuality::Major6, "6", {0, 4, 7, 9}},
    {BasicQuality::Minor6, "m6", {0, 3, 7, 9}},
    {BasicQuality::Dominant9, "9", {0, 4, 7, 10, 14}},
    {BasicQuality::Major9, "maj9", {0, 4, 7, 11, 14}},
    {BasicQuality::Minor9, "m9", {0, 3, 7, 10, 14}},
    {BasicQuality::Dominant11, "11", {0, 4, 7, 10, 14, 17}},
    {BasicQuality::Dominant13, "13", {0, 4, 7, 10, 14, 17, 21}},
}};

// Rows are indexed by value, and each agrees with its catalog entry.
static_assert(base_core::rows_in_order(basic_qualities, &BasicQualityRow::quality));

// Suffix and intervals must agree within a single catalog entry; a row whose suffix fits one entry
// and whose formula fits another stops the build.
constexpr bool basic_rows_match_catalog() {
    for (const BasicQualityRow& row : basic_qualities) {
        bool found = false;
        for (const ChordQuality& entry : chord_quality_catalog) {
            found = found || (entry.suffix == row.suffix && entry.formula == row.intervals);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(basic_rows_match_catalog());

struct QuickSpellingRow {
    std::string_view spelling; // after ASCII lower-casing
    BasicQuality quality;
};

// Spellings here must be in lower case, since they are compared with folded text. The longest,
// "minmajor7", takes nine bytes; a longer one would not be reached without raising
// quick_suffix_limit.
constexpr std::array<QuickSpellingRow, 51> quick_spellings{{
    {"maj", BasicQuality::Major},
    {"major", BasicQuality::Major},
    {"m", BasicQuality::Minor},
    {"min", BasicQuality::Minor},
    {"minor", BasicQuality::Minor},
    {"7", BasicQuality::Dominant7},
    {"dom7", BasicQuality::Dominant7},
    {"ma7", BasicQuality::Major7},
    {"maj7", BasicQuality::Major7},
    {"major7", BasicQuality::Major7},
    {"\u03947", BasicQuality::Major7},
    {"\u25B37", BasicQuality::Major7},
    {"m7", BasicQuality::Minor7},
    {"min7", BasicQuality::Minor7},
    {"minor7", BasicQuality::Minor7},
    {"mmaj7", BasicQuality::MinorMajor7},
    {"minmaj7", BasicQuality::MinorMajor7},
    {"minmajor7", BasicQuality::MinorMajor7},
    {"m\u03947", BasicQuality::MinorMajor7},
    {"m\u25B37", BasicQuality::MinorMajor7},
    {"\u00F8", BasicQuality::HalfDiminished7},
    {"\u00F87", BasicQuality::HalfDiminished7},
    {"m7b5", BasicQuality::HalfDiminished7},
    {"halfdim", BasicQuality::HalfDiminished7},
    {"half-dim", BasicQuality::HalfDiminished7},
    {"dim7", BasicQuality::Diminished7},
    {"\u00B07", BasicQuality::Diminished7},
    {"dim", BasicQuality::Diminished},
    {"\u00B0", BasicQuality::Diminished},
    {"aug", BasicQuality::Augmented},
    {"+", BasicQuality::Augmented},
    {"sus2", BasicQuality::Sus2},
    {"sus", BasicQuality::Sus4},
    {"sus4", BasicQuality::Sus4},
    {"7sus", BasicQuality::Dominant7Sus4},
    {"sus7", BasicQuality::Dominant7Sus4},
    {"7sus4", BasicQuality::Dominant7Sus4},
    {"add9", BasicQuality::Add9},
    {"6", BasicQuality::Major6},
    {"m6", BasicQuality::Minor6},
    {"min6", BasicQuality::Minor6},
    {"minor6", BasicQuality::Minor6},
    {"9", BasicQuality::Dominant9},
    {"ma9", BasicQuality::Major9},
    {"maj9", BasicQuality::Major9},
    {"major9", BasicQuality::Major9},
    {"m9", BasicQuality::Minor9},
    {"min9", BasicQuality::Minor9},
    {"minor9", BasicQuality::Minor9},
    {"11", BasicQuality::Dominant11},
    {"13", BasicQuality::Dominant13},
}};

// The upper-case spellings recognised before lower-casing.
constexpr std::array<QuickSpellingRow, 5> case_sensitive_spellings{{
    {"", BasicQuality::Major},
    {"M", BasicQuality::Major},
    {"M6", BasicQuality::Major6},
    {"M7", BasicQuality::Major7},
    {"M9", BasicQuality::Major9},
}};

// A longer suffix is never one of the quick spellings.
constexpr std::size_t quick_suffix_limit = 9;

// The row is constant static data, so suffix views and interval spans taken from it stay valid for
// the whole program.
const BasicQualityRow& row_of(BasicQuality quality) {
    const auto index = static_cast<std::size_t>(quality);
    LUTMORA_INVARIANT(index < basic_qualities.size(), "a basic quality has a declared value");
    return basic_qualities[index];
}

std::optional<BasicQuality> quick_quality(std::string_view suffix) {
    // Has to run before the folding: "M7" in lower case is "m7", which the larger table reads as
    // Minor7 instead of Major7.
    for (const QuickSpellingRow& row : case_sensitive_spellings) {
        if (row.spelling == suffix) {
            return row.quality;
        }
    }
    if (suffix.size() > quick_suffix_limit) {
        return std::nullopt;
    }
    const std::string folded = base_core::ascii_lowercase(suffix);
    for (const QuickSpellingRow& row : quick_spellings) {
        if (row.spelling == folded) {
            return row.quality;
        }
    }
    return std::nullopt;
}

// The quick reading; nothing when any step does not recognise the symbol.
std::optional<BasicChord> read_quickly(std::string_view symbol) {
    std::string_view chord_part = base_core::trim_white_space(symbol);
    if (chord_part.empty()) {
        return std::nullopt;
    }
    std::optional<PitchClass> bass;
    // Cuts at the first slash, so "C/G/E" leaves "G/E" as the bass, which is no note name. Such a
    // symbol, like "C6/9" with its "9", is not an error here but goes whole to parse_chord_symbol.
    if (const std::size_t slash = chord_part.find('/'); slash != std::string_view::npos) {
        const std::string_view bass_text =
            base_core::trim_white_space(chord_part.substr(slash + 1));
        const auto bass_pc = parse_pitch_name(bass_text); // refuses the empty text too
        if (!bass_pc) {
            return std::nullopt;
        }
        bass = *bass_pc;
        chord_part = base_core::trim_white_space(chord_part.substr(0, slash));
    }
    const auto split = detail::split_chord_root_view(chord_part);
    if (!split) {
        return std::nullopt;
    }
    const auto root = parse_pitch_name(split->root);
    if (!root) {
        return std::nullopt;
    }
    const auto quality = quick_quality(base_core::trim_white_space(split->remainder));
    if (!quality) {
        return std::nullopt;
    }
    return detail::basic_chord_of(*root, *quality, bass);
}

// The basic quality nearest to a catalog formula: an exact match first, then
// the presence of literal intervals (a compound 17 is not a 5).
BasicQuality classify_formula(std::span<const Interval> formula) {
    // Needed before the interval tests, which tell fewer qualities apart: 0, 4, 7, 9 would
    // otherwise end as Major and 0, 3, 6, 9 as Minor.
    for (const BasicQualityRow& row : basic_qualities) {
        if (std::ranges::equal(row.intervals.span(), formula)) {
            return row.quality;
        }
    }
    const auto has = [&](Interval interval) {
        return std::ranges::find(formula, interval) != formula.end();
    };
    // The order of the tests matters: 0, 3, 6, 10, 14 also holds 3 and 10, so this test must come
    // before the one for Minor7.
    if (has(3) && has(6) && has(10)) {
        return BasicQuality::HalfDiminished7;
    }
    if (has(3) && has(11)) {
        return BasicQuality::MinorMajor7;
    }
    if (has(3) && has(10)) {
        return BasicQuality::Minor7;
    }
    // Takes the minor-third formulas that are left, so no test below meets a 3.
    if (has(3)) {
        return BasicQuality::Minor;
    }
    if (has(11)) {
        return BasicQuality::Major7;
    }
    // A 4 keeps the chord a plain dominant, which the next test picks up; 0, 5, 7, 10, 14 has no 4
    // and becomes Dominant7Sus4.
    if (has(5) && has(10) && !has(4)) {
        return BasicQuality::Dominant7Sus4;
    }
    if (has(10)) {
        return BasicQuality::Dominant7;
    }
    return BasicQuality::Major;
}

} // namespace

namespace detail {

// Names the chord from the row's suffix, not from the spelling typed, so "CM7" and "Cmaj7" give
// equal chords. The bass goes into the name and its own field but is not added to the formula.
BasicChord basic_chord_of(PitchClass root, BasicQuality quality, std::optional<PitchClass> bass) {
    const BasicQualityRow& row = row_of(quality);
    return BasicChord{chord_display_name(root, row.suffix, bass),
                      {row.intervals.begin(), row.intervals.end()},
                      root,
                      bass,
                      quality};
}

} // namespace detail

std::string_view quality_suffix(BasicQuality quality) {
    return row_of(quality).suffix;
}

std::span<const Interval> basic_quality_intervals(BasicQuality quality) {
    return row_of(quality).intervals.span();
}

// Works from the stored formula, not from the basic quality, so tensions kept by the full reading
// still sound. The bass is left out: C/D gives C, E and G.
std::vector<PitchClass> BasicChord::pitch_classes() const {
    return interval_pitch_classes(root, formula);
}

std::expected<BasicChord, HarmonyError> parse_basic_chord(std::string_view symbol) {
    if (auto quick = read_quickly(symbol)) {
        return std::move(*quick);
    }
    // Gets the symbol as passed in, not the trimmed or cut text of the quick reading, so its
    // errors refer to what the caller supplied.
    const auto chord = parse_chord_symbol(symbol);
    if (!chord) {
        return std::unexpected(chord.error());
    }
    const IntervalList& formula = chord->quality().formula;
    // Only the quality is reduced: a formula 0, 4, 7, 10, 13 is stored with its 13 while basic
    // becomes Dominant7. The intervals are copied, so the result does not depend on the local
    // chord.
    return BasicChord{chord->name(),
                      {formula.begin(), formula.end()},
                      chord->root(),
                      chord->bass(),
                      classify_formula(formula)};
}

} // namespace harmony_core
