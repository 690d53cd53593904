// Theme palette and harmony colours.
#include "views/palette.hpp"

#include <base_core/invariant.hpp>
#include <base_core/utf8.hpp>

#include <cstddef>

namespace lutmora::views {
namespace {

using quira_kit::Color;
using quira_kit::Theme;

// The colours the application sets, per theme slot; the text and muted-text
// slots stay the kit's.
struct PaletteRow {
    // A pointer to member lets one loop write any slot of the theme.
    Color Theme::*slot;
    Color dark;
    Color light;
};
constexpr std::array<PaletteRow, 12> application_colours{{
    {&Theme::canvas, Color::opaque(14, 15, 18), Color::opaque(250, 249, 246)},
    {&Theme::surface, Color::opaque(21, 22, 26), Color::opaque(242, 240, 235)},
    {&Theme::raised, Color::opaque(30, 32, 38), Color::opaque(255, 255, 255)},
    {&Theme::border, Color::opaque(46, 50, 58), Color::opaque(223, 219, 211)},
    {&Theme::accent, Color::opaque(69, 188, 174), Color::opaque(15, 132, 122)},
    {&Theme::accent_text, Color::opaque(116, 222, 208), Color::opaque(11, 108, 100)},
    {&Theme::on_accent, Color::opaque(10, 22, 20), Color::opaque(255, 255, 255)},
    {&Theme::accent_soft, Color::opaque(23, 44, 42), Color::opaque(223, 243, 239)},
    {&Theme::hover, Color::opaque(36, 40, 48), Color::opaque(234, 231, 224)},
    {&Theme::danger, Color::opaque(246, 114, 128), Color::opaque(194, 52, 68)},
    {&Theme::success, Color::opaque(52, 211, 153), Color::opaque(14, 130, 92)},
    {&Theme::warning, Color::opaque(245, 184, 65), Color::opaque(194, 114, 14)},
}};

// The view palette's slots the harmony colours choose among.
constexpr int root_slot = 11;
constexpr int third_slot = 12;
constexpr int fifth_slot = 13;
constexpr int other_slot = 14; // other chord tones; texts that are no numeral
constexpr int tonic_slot = 15;
constexpr int predominant_slot = 16;
constexpr int dominant_slot = 17;
constexpr int altered_slot = 18; // leading-tone, diminished, half-diminished, altered
// The highest slot number the view palette accepts; interval_color pairs it with every tone
// colour.
constexpr int tone_text_slot = 19;

// Numerals by their beginning, first match winning: a longer numeral before
// the shorter one it starts with.
struct NumeralRow {
    std::string_view prefix;
    int slot;
};
// "I" has to follow "III", "II" and "IV", and "V" has to follow "VII" and "VI". With "I" first,
// "iii" would be taken for a tonic by the wrong row and "ii" would lose its predominant colour.
constexpr std::array<NumeralRow, 7> numerals{{
    {"VII", altered_slot},
    {"VI", tonic_slot},
    {"III", tonic_slot},
    {"II", predominant_slot},
    {"IV", predominant_slot},
    {"I", tonic_slot},
    {"V", dominant_slot},
}};

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           base_core::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

int degree_slot(std::string_view degree) {
    // Trimmed first because the flat and sharp tests look at the first character: " bVI" must
    // still count as altered.
    const std::string_view text = base_core::trim_white_space(degree);
    // Marked before the case is folded: "b5" and a leading "b" are flats,
    // and "B5" or "BVII" are not.
    const bool diminished = text.find("\u00b0") != std::string_view::npos;
    const bool half_diminished = text.find("b5") != std::string_view::npos;
    const bool altered = text.starts_with('#') || text.starts_with('b');
    // The marks win over the numeral: "ii7b5" is altered although "II" would match. "BVII" has no
    // mark and starts with no numeral, so it ends in the other slot, as does empty text.
    if (diminished || half_diminished || altered) {
        return altered_slot;
    }
    for (const NumeralRow& numeral : numerals) {
        if (starts_with_ignoring_ascii_case(text, numeral.prefix)) {
            return numeral.slot;
        }
    }
    return other_slot;
}

int interval_slot(std::optional<harmony_core::PitchClass> root, harmony_core::PitchClass pitch) {
    // Without a root there is no interval to judge, so every pitch gets the root colour.
    if (!root) {
        return root_slot;
    }
    // The difference can be negative and pitch_class_of folds it back into one octave: root 9 and
    // pitch 1 give -8, the same class as 4, a third.
    const int distance = harmony_core::index_of(harmony_core::pitch_class_of(
        harmony_core::index_of(pitch) - harmony_core::index_of(*root)));
    switch (distance) {
    case 0:
        return root_slot;
    // Minor and major thirds share a colour. Of the fifths only the perfect one at 7 has its own;
    // 6 and 8 fall to the default.
    case 3:
    case 4:
        return third_slot;
    case 7:
        return fifth_slot;
    default:
        return other_slot;
    }
}

} // namespace

ThemePalette palette_for_theme(bool dark) {
    // The kit's palette comes first and the application's colours are written over it; the reverse
    // order would lose them.
    ThemePalette palette = dark ? Theme::dark_palette() : Theme::light_palette();
    for (const PaletteRow& row : application_colours) {
        palette.*row.slot = dark ? row.dark : row.light;
    }
    return palette;
}

Color ViewPalette::slot(int number) const {
    // Checked before the cast below, because number 0 would become a huge unsigned index. Slot 19
    // reads element 18.
    LUTMORA_INVARIANT(number >= 1 && number <= slot_count,
                      "a view palette slot is numbered from 1 to 19");
    return colours[static_cast<std::size_t>(number - 1)];
}

Color degree_color(const ViewPalette& palette, std::string_view degree) {
    return palette.slot(degree_slot(degree));
}

IntervalColors interval_color(const ViewPalette& palette,
                              std::optional<harmony_core::PitchClass> root,
                              harmony_core::PitchClass pitch) {
    return IntervalColors{palette.slot(interval_slot(root, pitch)), palette.slot(tone_text_slot)};
}

} // namespace lutmora::views
