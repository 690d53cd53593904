// The application's colours: its theme for dark and light mode, built on the
// kit's, and the colour roles of harmonic functions and chord tones.
#pragma once

#include <harmony_core/note/pitch_class.hpp>

#include <quira_kit/host/color.hpp>
#include <quira_kit/theme/theme.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace lutmora::views {

// The kit's theme as the application dresses it.
using ThemePalette = quira_kit::Theme;

// The kit's dark or light theme with its flags and its text and muted-text
// colours kept, and the application's twelve other colours, all opaque. The
// workspace builds it every frame from the dark-mode preference and installs
// it (`quira_kit::Theme::install`).
[[nodiscard]] ThemePalette palette_for_theme(bool dark);

// The nineteen fixed colours the harmony and fretboard views draw with, in
// their fixed order, assembled by the calling view. Slots are numbered from
// 1; the harmony colours below choose among slots 11 to 19.
struct ViewPalette {
    static constexpr int slot_count = 19;
    std::array<quira_kit::Color, slot_count> colours{};

    // The colour of slot `number`, 1 to 19; any other number is a program
    // fault.
    [[nodiscard]] quira_kit::Color slot(int number) const;

    friend bool operator==(const ViewPalette&, const ViewPalette&) = default;
};

// The colour of a Roman-numeral degree ("V7", "bVII", "vii°"), white space
// around it ignored: slot 18 for diminished ("°"), half-diminished ("b5")
// and altered (a leading "#" or "b") degrees; otherwise, ASCII case ignored
// and the longest numeral first, slot 18 for VII, 15 for the tonic group (I,
// III, VI), 16 for the predominant group (II, IV) and 17 for V. Any other
// text, the empty one included, gets slot 14.
[[nodiscard]] quira_kit::Color degree_color(const ViewPalette& palette, std::string_view degree);

// A chord tone's dot colour and the colour of text written on the dot.
struct IntervalColors {
    quira_kit::Color tone;
    quira_kit::Color text;

    friend bool operator==(const IntervalColors&, const IntervalColors&) = default;
};

// The colours of `pitch` by its distance above `root`: slot 11 for the root
// (and for every tone when there is no root), 12 for a minor or major third,
// 13 for the perfect fifth, 14 for any other distance; the text colour is
// always slot 19.
[[nodiscard]] IntervalColors interval_color(const ViewPalette& palette,
                                            std::optional<harmony_core::PitchClass> root,
                                            harmony_core::PitchClass pitch);

} // namespace lutmora::views
