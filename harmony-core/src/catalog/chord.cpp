// Chord values and the chord-symbol reader with its alias table.
#include <harmony_core/catalog/chord.hpp>

#include <harmony_core/note/intervals.hpp>
#include <harmony_core/note/note_name.hpp>

#include "catalog/chord_name.hpp"
#include "note/chord_root_view.hpp"

#include <base_core/invariant.hpp>
#include <base_core/utf8.hpp>

#include <array>

namespace harmony_core {
namespace {

// Reads chord symbols into Chord values and gives those values their pitch classes and equality.
// parse_chord_symbol cleans the text, splits off the root, takes a bass after the last slash if
// one reads as a note, maps what is left through the alias table and looks it up in the quality
// catalog. Chord::make then builds the display name from these parts, so different spellings of
// one chord compare equal. Aliases match whole suffixes, so cleaning and the bass split have to
// come first.
struct AliasRow {
    std::string_view alias;
    std::string_view canonical;
};

// Whole suffixes typed in common shorthand, mapped to the catalog spelling.
// Compared byte for byte with letter case significant.
constexpr std::array<AliasRow, 57> suffix_aliases{{
    {"M", ""},
    {"maj", ""},
    {"major", ""},
    {"-", "m"},
    {"min", "m"},
    {"minor", "m"},
    {"^", "maj7"},
    {"M7", "maj7"},
    {"^7", "maj7"},
    {"\u03947", "maj7"},
    {"\u25B37", "maj7"},
    {"h", "m7b5"},
    {"h7", "m7b5"},
    {"\u00F8", "m7b5"},
    {"\u00F87", "m7b5"},
    {"-7b5", "m7b5"},
    {"o", "dim"},
    {"\u00B0", "dim"},
    {"o7", "dim7"},
    {"\u00B07", "dim7"},
    {"+", "aug"},
    {"2", "sus2"},
    {"sus", "sus4"},
    {"M6", "6"},
    {"-6", "m6"},
    {"69", "6/9"},
    {"-69", "m6/9"},
    {"-7", "m7"},
    {"min7", "m7"},
    {"-9", "m9"},
    {"-11", "m11"},
    {"min13", "m13"},
    {"M9", "maj9"},
    {"^9", "maj9"},
    {"M13", "maj13"},
    {"^13", "maj13"},
    {"-^7", "mMaj7"},
    {"mmaj7", "mMaj7"},
    {"min^7", "mMaj7"},
    {"-^9", "mMaj9"},
    {"min^11", "mMaj11"},
    {"min^13", "mMaj13"},
    {"h9", "m9b5"},
    {"-b6", "mb6"},
    {"-#5", "m#5"},
    {"min7b6", "m7b6"},
    {"min9b6", "m9b6"},
    {"^7#5", "maj7#5"},
    {"^7#11", "maj7#11"},
    {"^9#11", "maj9#11"},
    {"7sus", "7sus4"},
    {"9sus", "9sus4"},
    {"13sus", "13sus4"},
    {"7b9sus", "7b9sus4"},
    {"7b13sus", "7b13sus4"},
    {"majadd4", "add11"},
    {"minadd4", "madd11"},
}};

// Every alias names a catalog suffix and none shadows one.
constexpr bool aliases_are_sound() {
    for (const AliasRow& row : suffix_aliases) {
        bool canonical_found = false;
        for (const ChordQuality& quality : chord_quality_catalog) {
            // An alias equal to a catalog suffix would be replaced before the lookup, leaving that
            // quality out of reach. The scan goes on after the canonical suffix is found because a
            // later row could still clash.
            if (quality.suffix == row.alias) {
                return false;
            }
            canonical_found = canonical_found || quality.suffix == row.canonical;
        }
        if (!canonical_found) {
            return false;
        }
    }
    return true;
}
static_assert(aliases_are_sound());

// Returns the first matching row's spelling, or the suffix unchanged when no row matches, which
// lets catalog spellings pass through.
std::string_view canonical_suffix(std::string_view suffix) {
    for (const AliasRow& row : suffix_aliases) {
        if (row.alias == suffix) {
            return row.canonical;
        }
    }
    return suffix;
}

// Steps 1-3 of reading a symbol: trim, rewrite the music signs as b and #,
// and drop "(", ")", "," and blanks wherever they stand.
std::string clean_symbol(std::string_view symbol) {
    const std::string_view trimmed = base_core::trim_white_space(symbol);
    std::string cleaned;
    cleaned.reserve(trimmed.size());
    std::size_t offset = 0;
    while (offset < trimmed.size()) {
        const std::string_view rest = trimmed.substr(offset);
        // The signs span several bytes, so they are tested before the single-byte step below.
        // "C7(♭9) sus" becomes "C7b9sus", whose suffix the alias table maps to "7b9sus4".
        if (rest.starts_with(detail::music_flat_sign)) {
            cleaned += 'b';
            offset += detail::music_flat_sign.size();
            continue;
        }
        if (rest.starts_with(detail::music_sharp_sign)) {
            cleaned += '#';
            offset += detail::music_sharp_sign.size();
            continue;
        }
        const char c = rest.front();
        if (c != '(' && c != ')' && c != ',' && c != ' ') {
            cleaned += c;
        }
        ++offset;
    }
    return cleaned;
}

} // namespace

// The name uses sharp note names and the catalog suffix whatever was typed: "Db-7/Ab" is named
// "C#m7/G#".
Chord Chord::make(PitchClass root, const ChordQuality& quality, std::optional<PitchClass> bass) {
    return Chord(detail::chord_display_name(root, quality.suffix, bass), quality, root, bass);
}

// The bass is left out, so a caller that needs it has to look at bass() as well.
std::vector<PitchClass> Chord::pitch_classes() const {
    return interval_pitch_classes(root_, quality_->formula);
}

bool operator==(const Chord& a, const Chord& b) noexcept {
    return a.name_ == b.name_ && *a.quality_ == *b.quality_ && a.root_ == b.root_ &&
           a.bass_ == b.bass_;
}

std::expected<Chord, HarmonyError> parse_chord_symbol(std::string_view symbol) {
    // The split below holds views into this string, so it has to outlive them.
    const std::string cleaned = clean_symbol(symbol);
    const auto split = detail::split_chord_root_view(cleaned);
    if (!split) {
        return std::unexpected(split.error());
    }
    const auto root = parse_pitch_name(split->root);
    LUTMORA_INVARIANT(root.has_value(), "a split chord root reads as a note name");

    std::string_view suffix = split->remainder;
    std::optional<PitchClass> bass;
    // The last slash starts a bass only if a note name follows it. "6/9" stays whole because "9"
    // is no note, while "6/9/E" gives suffix "6/9" and bass E.
    if (const std::size_t slash = suffix.rfind('/'); slash != std::string_view::npos) {
        if (const auto bass_pc = parse_pitch_name(suffix.substr(slash + 1))) {
            bass = *bass_pc;
            suffix = suffix.substr(0, slash);
        }
    }

    const ChordQuality* quality = find_chord_quality(canonical_suffix(suffix));
    if (quality == nullptr) {
        // The error carries the cleaned suffix without its bass, as it stood before alias mapping.
        return std::unexpected(
            HarmonyError{HarmonyErrorKind::UnsupportedQuality, std::string(suffix)});
    }
    return Chord::make(*root, *quality, bass);
}

} // namespace harmony_core
