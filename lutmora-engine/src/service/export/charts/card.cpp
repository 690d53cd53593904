// One chord-diagram card: the frame and its titles, the fret window, the
// strings, barres and string groups, and the explanatory lines beneath.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/charts/practice_sheet.hpp>

#include <lutmora_engine/infra/project/string_fret_label.hpp>

#include "service/export/charts/markup.hpp"
#include "service/export/charts/text_measure.hpp"

#include <base_core/invariant.hpp>

#include <harmony_core/catalog/palette.hpp>
#include <harmony_core/note/harmony_error.hpp>
#include <harmony_core/note/note_name.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace lutmora_engine::charts {
namespace {

using harmony_core::Chord;

inline constexpr std::string_view unrealized_shape = "Choose every physical shape before printing";
// Stands in for the degree both when the shape has no chord and when the palette has no entry for
// it.
inline constexpr std::string_view no_degree = "custom";

// Geometry of a card, in units.
inline constexpr std::int64_t fret_row_height = 22;
// Open and muted marks are drawn just above this line, and the pitch texts and explanatory lines
// are placed below the grid's lower edge.
inline constexpr std::int64_t grid_top = 130;
inline constexpr std::int64_t first_string_x = 45;
inline constexpr std::int64_t string_spacing = 54;
// Six strings have five gaps between them, so the last one is at 45 + 5 * 54 = 315.
inline constexpr std::int64_t last_string_x = first_string_x + 5 * string_spacing;
inline constexpr std::int64_t text_line_height = 15;
// Texts start this far from the card's left edge and keep as far from its
// right edge; a line's later rows start `row_indent` further in.
inline constexpr std::int64_t text_left = 15;
inline constexpr std::int64_t text_right = card_width - text_left;
inline constexpr std::int64_t row_indent = 10;
inline constexpr std::int64_t title_size = 19;
inline constexpr std::int64_t degree_size = 12;
inline constexpr std::int64_t text_line_size = 11;
// Covers the header above the grid, the pitch texts under it and the bottom margin. The last text
// row's baseline ends up 24 units above the card's lower edge, so a change here must go with the
// 183 offset used for those rows.
inline constexpr std::int64_t card_height_without_grid_and_lines = 192;
// The window starts at fret 1 while every fret stays at or below this one.
inline constexpr std::uint8_t highest_fret_seen_from_the_nut = 4;
// A window shows at least these many fret rows.
inline constexpr std::int64_t fewest_fret_rows = 5;

// By `Finger`: unknown, thumb, index, middle, ring, little.
constexpr std::array<std::string_view, 6> finger_labels{"?", "T", "1", "2", "3", "4"};

// The enumerator's value is the index, so the order of `Finger` and of the label table must stay
// the same.
[[nodiscard]] std::string_view finger_label(Finger finger) {
    const auto index = static_cast<std::size_t>(finger);
    LUTMORA_INVARIANT(index < finger_labels.size(), "a finger is one of six");
    return finger_labels[index];
}

// The word in attributes and the name in the text lines.
struct ConnectionNames {
    std::string_view word;
    std::string_view name;
};

// The switch has no default; a value outside the three enumerators falls through to the invariant.
// The empty return after it gives that path a value.
[[nodiscard]] ConnectionNames connection_names(StringConnection connection) {
    switch (connection) {
    case StringConnection::Repluck:
        return {"repluck", "Repluck"};
    case StringConnection::Tie:
        return {"tie", "Tie"};
    case StringConnection::Choke:
        return {"choke", "Choke"};
    }
    LUTMORA_INVARIANT(false, "a string connection is Repluck, Tie or Choke");
    return {};
}

// String index 0 (the lowest) is string number 6.
[[nodiscard]] std::size_t string_number(std::size_t string) noexcept {
    // Works between the zero-based order of the arrays and the numbers shown to a player: index 0
    // is S6 and index 5 is S1.
    return string_count - string;
}

[[nodiscard]] std::int64_t string_x(std::size_t string) noexcept {
    // The lowest string is drawn leftmost: index 0 is at x 45, index 5 at x 315.
    return first_string_x + string_spacing * static_cast<std::int64_t>(string);
}

template <typename Range, typename Label>
[[nodiscard]] std::string joined(const Range& items, std::string_view separator, Label label) {
    std::string out;
    for (const auto& item : items) {
        // The test looks at the text so far, not at the position, so leading items with an empty
        // label get no separator after them.
        if (!out.empty()) {
            out += separator;
        }
        out += label(item);
    }
    return out;
}

// Which frets the diagram shows: rows counted from `start`.
struct FretWindow {
    std::int64_t start = 1;
    std::int64_t rows = fewest_fret_rows;

    [[nodiscard]] std::int64_t grid_height() const noexcept { return fret_row_height * rows; }
    // The middle of the row that fret `fret` is pressed in.
    [[nodiscard]] std::int64_t row_centre(std::int64_t fret) const noexcept {
        // A row is 22 high, so its middle lies 11 below its upper line. The window's first fret is
        // centred at y 141 and the next one at 163. Barres and finger dots both use this, which
        // keeps them on the same height.
        return grid_top + 11 + fret_row_height * (fret - start);
    }
};

// From the nut while the shape stays low on the neck, else from its lowest
// fret, never so high that the window's five rows would pass the last fret.
[[nodiscard]] FretWindow fret_window(const Frets& frets, std::uint8_t capo) {
    std::optional<std::uint8_t> lowest;
    std::optional<std::uint8_t> highest;
    for (const StringFret& position : frets) {
        // Open and muted strings do not move the window. The first fretted string seeds both
        // bounds through `value_or`; with no fretted string both stay empty and the default window
        // of frets 1 to 5 is used.
        if (position.is_fretted()) {
            lowest = std::min(lowest.value_or(position.fret), position.fret);
            highest = std::max(highest.value_or(position.fret), position.fret);
        }
    }
    FretWindow window;
    // A lowest fret of 4 still keeps the window at fret 1, even if other fingers are higher. Frets
    // 4 to 7 then show rows 1 to 7, while frets 5 to 8 start at 5.
    if (lowest && *lowest > highest_fret_seen_from_the_nut) {
        const std::uint8_t usable = highest_usable_fret(capo);
        // Five rows starting here end on the last usable fret: 12 usable frets give a last start
        // of 8, so a shape with lowest fret 10 is shown in rows 8 to 12. With 4 or fewer usable
        // frets the start is 0, which the addition below turns into fret 1 for capos 20 to 24.
        std::int64_t last_start = usable < 4 ? 0 : usable - 4;
        if (capo >= 20 && capo <= 24) {
            last_start += 1;
        }
        window.start = std::min<std::int64_t>(*lowest, last_start);
    }
    // The rows must reach the highest fret from wherever the window starts. A span of 4 fits the
    // five default rows; a span of 6 needs 7 rows, as both ends are counted.
    const std::int64_t span = highest ? std::max<std::int64_t>(*highest - window.start, 0) : 0;
    window.rows = span > 4 ? span + 1 : fewest_fret_rows;
    return window;
}

// Where a tie on the card continues from: the previous step, or for the
// progression's first step the last step as the loop returns; a sketch has
// no step before it (step 0).
struct TieSource {
    // True when the tie crosses the loop's end, which makes the first pass different: there is no
    // earlier note to hold yet, so one seed is needed.
    bool loop_return = false;
    std::size_t from_step = 0;
};

[[nodiscard]] TieSource tie_source(const Document& document,
                                   std::optional<std::size_t> source_step) noexcept {
    // `source_step` is a zero-based index while the result is a step number counted from 1. For
    // the first step the number of steps is itself the number of the last one: in an eight-step
    // progression, step 1 ties from step 8.
    if (!source_step) {
        return {};
    }
    if (*source_step == 0) {
        return {true, document.steps.size()};
    }
    return {false, *source_step}; // the previous step's 1-based number
}

[[nodiscard]] std::string source_step_text(std::optional<std::size_t> source_step) {
    // Written counting from 1, like the tie's step number, so index 0 reads "1". A card without a
    // source step reads "sketch".
    return source_step ? std::to_string(*source_step + 1) : std::string("sketch");
}

[[nodiscard]] std::string pitch_label(std::optional<std::uint8_t> pitch) {
    // A missing pitch means the string is muted. It reads "mute" here and "-" in `midi_text`, so
    // the two lines under the grid remain distinct.
    return pitch ? harmony_core::midi_note_label(*pitch) : std::string("mute");
}

[[nodiscard]] std::string midi_text(std::optional<std::uint8_t> pitch) {
    return pitch ? std::to_string(*pitch) : std::string("-");
}

[[nodiscard]] std::optional<Chord> parsed_chord(const Shape& shape) {
    if (!shape.chord) {
        return std::nullopt;
    }
    // A symbol that does not parse is treated like a missing chord, so the text lines can still be
    // built. `render_card` parses on its own because it hands the parser's message back to its
    // caller.
    auto chord = harmony_core::parse_chord_symbol(*shape.chord);
    if (!chord) {
        return std::nullopt;
    }
    return std::move(*chord);
}

[[nodiscard]] std::string omitted_line(const std::vector<std::uint8_t>& intervals,
                                       const std::optional<Chord>& chord) {
    // Intervals can be named only against a chord root. Without one they are listed as numbers, so
    // 0 and 7 read "Omitted: [0, 7] (rootless target)".
    const std::string omitted =
        chord
            ? joined(intervals, " ",
                     [&](std::uint8_t interval) {
                         return std::string(harmony_core::pitch_name(
                             harmony_core::transpose(chord->root(), interval)));
                     })
            : "[" + joined(intervals, ", ", [](std::uint8_t i) { return std::to_string(i); }) + "]";
    // Interval 0 is the root itself, so leaving it out makes the target rootless with or without a
    // known chord.
    const bool rootless = std::ranges::find(intervals, std::uint8_t{0}) != intervals.end();
    return fmt::format("Omitted: {}{}", omitted, rootless ? " (rootless target)" : "");
}

void append_hand_lines(std::vector<std::string>& lines, const Frets& frets,
                       const std::optional<AuthoredFingering>& hand) {
    if (!hand) {
        lines.emplace_back("Hand: unannotated");
        return;
    }
    lines.push_back("Authored hand S6 to S1: " +
                    joined(hand->fingers, " ", [](Finger f) { return finger_label(f); }));
    // Barres are numbered from 1, matching the `data-barre` attribute and title that
    // `append_barres` writes for the same entry.
    for (std::size_t b = 0; b < hand->barres.size(); ++b) {
        const AuthoredBarre& barre = hand->barres[b];
        lines.push_back(fmt::format("Authored barre {}: {} at fret {}, S{} to S{}", b + 1,
                                    finger_label(barre.finger), barre.fret, barre.from_string,
                                    barre.to_string));
    }
    bool finger_on_muted = false;
    for (std::size_t s = 0; s < string_count; ++s) {
        // `fingers` and `frets` share the string order, lowest string first. A finger given for a
        // muted string is taken as a deliberate muting touch; the note is added once, however many
        // strings have one.
        finger_on_muted |= frets[s].is_mute() && hand->fingers[s] != Finger::unknown;
    }
    if (finger_on_muted) {
        lines.emplace_back("Finger on x: authored muting contact");
    }
}

void append_intent_lines(std::vector<std::string>& lines, const VoicingIntent& intent,
                         const std::optional<Chord>& chord) {
    std::vector<std::string> pins;
    for (std::size_t s = 0; s < string_count; ++s) {
        // Strings without a fixed position are left out, and the whole line is dropped when no
        // string is pinned.
        if (intent.fixed[s]) {
            pins.push_back(fmt::format("S{}:{}", string_number(s), short_label(*intent.fixed[s])));
        }
    }
    if (!pins.empty()) {
        lines.push_back("Pinned positions: " +
                        joined(pins, ", ", [](const std::string& pin) { return pin; }));
    }
    if (!intent.omitted_intervals.empty()) {
        lines.push_back(omitted_line(intent.omitted_intervals, chord));
    }
    // `top` decides whether there is a line at all, so `top_midi` on its own prints nothing. When
    // both are set the exact MIDI note is shown instead of the pitch class.
    if (intent.top) {
        lines.push_back("Melody target: " +
                        (intent.top_midi ? harmony_core::midi_note_label(*intent.top_midi)
                                         : std::string(harmony_core::pitch_name(*intent.top))));
    }
    // A bass set in the intent wins over the chord's own bass. The chord's bass may be absent too,
    // and then no bass line is written.
    const std::optional<harmony_core::PitchClass> bass =
        intent.bass ? intent.bass : (chord ? chord->bass() : std::nullopt);
    if (bass) {
        lines.push_back("Bass target: " + std::string(harmony_core::pitch_name(*bass)));
    }
    if (intent.keep_shape) {
        lines.emplace_back("Keep this fingering during phrase arranging");
    }
}

std::vector<std::string> text_lines(const Document& document, const Step& step,
                                    std::optional<std::size_t> source_step,
                                    const std::optional<Chord>& chord) {
    // The string positions are a precondition. `render_card` returns an error before it gets here,
    // but `card_text_lines` passes the step straight on, so its callers must supply a shape with
    // frets.
    LUTMORA_INVARIANT(step.shape.frets.has_value(), "a charted step has string positions");
    const Frets& frets = *step.shape.frets;
    std::vector<std::string> lines;
    lines.push_back("Frets S6 to S1: " + joined(short_labels(frets), " ", std::identity{}));
    lines.push_back(
        "Performance S6 to S1: " +
        joined(step.performance, " ", [](StringConnection c) { return connection_names(c).name; }));
    const TieSource tie = tie_source(document, source_step);
    for (std::size_t s = 0; s < string_count; ++s) {
        const std::size_t number = string_number(s);
        switch (step.performance[s]) {
        case StringConnection::Repluck:
            lines.push_back(fmt::format("S{}: Repluck using the style strokes.", number));
            break;
        case StringConnection::Choke:
            lines.push_back(
                fmt::format("S{}: Choke at step start; suppress this step's strokes.", number));
            break;
        case StringConnection::Tie:
            // Both forms name the step the sound comes from. Only the loop return mentions a seed,
            // since on the first pass the last step has not been played yet.
            lines.push_back(
                tie.loop_return
                    ? fmt::format("S{}: Tie from step {} at return; first pass needs one seed, "
                                  "later passes do not reseed.",
                                  number, tie.from_step)
                    : fmt::format("S{}: Tie from step {}; no new attack, natural decay.", number,
                                  tie.from_step));
            break;
        }
    }
    append_hand_lines(lines, frets, step.shape.authored_fingering);
    const auto pitch_classes = Shape::pitch_classes(document.open_pitch_classes(), frets);
    lines.push_back("Sounding notes: " +
                    (pitch_classes.empty()
                         ? std::string("rest")
                         : joined(pitch_classes, " ", [](harmony_core::PitchClass pc) {
                               return harmony_core::pitch_name(pc);
                           })));
    append_intent_lines(lines, step.intent, chord);
    return lines;
}

// The strings' groups: markers at the top, the pressed, open or muted mark,
// and the sounding pitch under the grid.
void append_string_groups(std::string& out, const Document& document, const Step& step,
                          const FretWindow& window, std::optional<std::size_t> source_step) {
    // Dereferenced without a test; `render_card` has already turned away a shape without frets.
    const Frets& frets = *step.shape.frets;
    const auto& hand = step.shape.authored_fingering;
    const OpenPitches sounding_open = document.sounding_open_pitches();
    const SoundingPitches sounding = document.sounding_pitches(frets);
    const TieSource tie = tie_source(document, source_step);
    const std::int64_t grid_height = window.grid_height();
    for (std::size_t s = 0; s < string_count; ++s) {
        const std::int64_t x = string_x(s);
        const StringFret position = frets[s];
        const StringConnection connection = step.performance[s];
        // The string number and open pitch are written before the group is opened, so they stay
        // outside the element that carries the string's data attributes.
        out += svg_text(x - 8, 101, 10, fmt::format("S{}", string_number(s)));
        out += svg_text(x - 10, 115, 10, harmony_core::midi_note_label(sounding_open[s]));

        // Empty without an authored hand. The attribute and the text in the dot are both left out
        // in that case, so the empty value is not drawn.
        const std::string finger = hand ? escape_xml(finger_label(hand->fingers[s])) : "";
        Attributes attributes{{"data-string", string_number(s)},
                              {"data-fret", short_label(position)},
                              {"data-midi", midi_text(sounding[s])}};
        if (hand) {
            attributes.emplace_back("data-finger", finger);
        }
        attributes.emplace_back("data-performance", connection_names(connection).word);
        const bool tied = connection == StringConnection::Tie;
        // The kind comes from two facts: whether this string is tied, and whether the card's
        // source is the loop's last step. An untied string on the first card therefore still reads
        // "none".
        attributes.emplace_back("data-continuation-kind", !tied             ? "none"
                                                          : tie.loop_return ? "loop-return"
                                                                            : "previous-step");
        attributes.emplace_back("data-document-wrap-tie", document.wrap_ties[s] ? "true" : "false");
        attributes.emplace_back("data-source-step", source_step_text(source_step));
        if (tied) {
            // Written for tied strings alone. On a sketch there is no earlier step, and the value
            // is 0.
            attributes.emplace_back("data-continuation-from-step", tie.from_step);
            if (tie.loop_return) {
                attributes.emplace_back("data-first-pass-seed", "required");
            }
        }
        open_element(out, "g", attributes);

        if (position.is_fretted()) {
            const std::int64_t cy = window.row_centre(position.fret);
            // The dot is drawn before its label because later SVG elements paint over earlier
            // ones; a white label under the dark dot would vanish. The label's y is its baseline,
            // hence the 3 units below the centre.
            empty_element(out, "circle", {{"cx", x}, {"cy", cy}, {"r", 7}, {"fill", "#222"}});
            if (hand) {
                text_element(out, "text", finger,
                             {{"x", x},
                              {"y", cy + 3},
                              {"text-anchor", "middle"},
                              {"font-size", 9},
                              {"fill", "white"}});
            }
        } else if (position.is_open()) {
            // With radius 5 around y 123 the ring spans 118 to 128, which keeps it clear of the
            // grid's top line at 130.
            empty_element(
                out, "circle",
                {{"cx", x}, {"cy", 123}, {"r", 5}, {"fill", "white"}, {"stroke", "black"}});
        } else {
            // An `unknown` finger on a muted string shows a bare cross, the same rule that decides
            // the "Finger on x" text line. A known finger adds its label after the cross, so the
            // text starts 4 units further left to stay roughly centred.
            const bool fingered = hand && hand->fingers[s] != Finger::unknown;
            out +=
                fingered
                    ? svg_text(x - 8, 126, 12,
                               std::string("\u00D7") + std::string(finger_label(hand->fingers[s])))
                    : svg_text(x - 4, 126, 12, "\u00D7");
        }
        // Offsets are from the card's top and grow with the grid. For five rows the height is 110,
        // putting the note name at y 257 and its MIDI number at 271, above the first explanatory
        // line at 293.
        out += svg_text(x - 12, grid_height + 147, 11, pitch_label(sounding[s]));
        out += svg_text(x - 9, grid_height + 161, 10, midi_text(sounding[s]));
        close_element(out, "g");
    }
}

void append_barres(std::string& out, const AuthoredFingering& hand, const FretWindow& window) {
    for (std::size_t b = 0; b < hand.barres.size(); ++b) {
        const AuthoredBarre& barre = hand.barres[b];
        const std::string finger = escape_xml(finger_label(barre.finger));
        // Barres store string numbers, not indexes, so 6 minus the number undoes `string_number`.
        // A barre from S6 to S1 runs from x 45 to x 315, the outer strings.
        const std::int64_t x1 = first_string_x + string_spacing * (6 - barre.from_string);
        const std::int64_t x2 = first_string_x + string_spacing * (6 - barre.to_string);
        const std::int64_t y = window.row_centre(barre.fret);
        open_element(out, "g",
                     {{"data-barre", b + 1},
                      {"data-fret", barre.fret},
                      {"data-from-string", barre.from_string},
                      {"data-to-string", barre.to_string},
                      {"data-finger", finger}});
        // An SVG `title` is not drawn in the picture; viewers commonly show it as a tooltip for
        // the group.
        text_element(out, "title",
                     escape_xml(fmt::format("Authored barre {}: finger {}, fret {}, S{} to S{}",
                                            b + 1, finger_label(barre.finger), barre.fret,
                                            barre.from_string, barre.to_string)));
        empty_element(out, "line",
                      {{"x1", x1},
                       {"y1", y},
                       {"x2", x2},
                       {"y2", y},
                       {"stroke", "#165f58"},
                       {"stroke-width", 7},
                       {"stroke-linecap", "round"}});
        // Rounded down, also for a middle left of zero.
        const std::int64_t sum = x1 + x2;
        // Plain integer division rounds toward zero, which would round a negative sum up. A sum of
        // -5 gives -3 here, not -2. The usual case is simple: 45 + 315 gives 180.
        const std::int64_t middle = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
        text_element(out, "text", finger,
                     {{"x", middle},
                      {"y", y - 6},
                      {"text-anchor", "middle"},
                      {"font-size", 8},
                      {"fill", "#165f58"}});
        close_element(out, "g");
    }
}

} // namespace

std::vector<std::string> card_text_lines(const Document& document, const Step& step,
                                         std::optional<std::size_t> source_step) {
    // These lines are not wrapped yet; `card_line_rows` splits a line into the rows that are
    // drawn. A chord that cannot be parsed does not fail here.
    return text_lines(document, step, source_step, parsed_chord(step.shape));
}

std::vector<std::string> card_line_rows(std::string_view line) {
    // Later rows get `row_indent` less width because they start that much further in, so all rows
    // keep the same right limit. `render_card` must apply the same indent when it places them.
    return wrap_to_width(line, text_line_size, text_right - text_left,
                         text_right - text_left - row_indent);
}

std::expected<Card, std::string> render_card(const Document& document, const Step& step,
                                             std::size_t card_number,
                                             std::optional<std::size_t> source_step) {
    // Checked before anything else, since the window, the text lines and the string groups all
    // read the frets without testing for them.
    if (!step.shape.frets) {
        return std::unexpected(std::string(unrealized_shape));
    }
    const Frets& frets = *step.shape.frets;
    std::optional<Chord> chord;
    if (step.shape.chord) {
        auto parsed = harmony_core::parse_chord_symbol(*step.shape.chord);
        if (!parsed) {
            // An unreadable symbol fails the whole card with the parser's message. A shape with no
            // symbol is accepted and carries on without a chord.
            return std::unexpected(parsed.error().message());
        }
        chord = std::move(*parsed);
    }
    const std::string degree = chord ? harmony_core::palette::key_palette_entries(
                                           document.key.mode, document.key.tonic, *chord)
                                           .value_or(std::string(no_degree))
                                     : std::string(no_degree);

    // One window serves the grid, the barres and the dots, so a mark always lands in the row
    // labelled with its fret.
    const FretWindow window = fret_window(frets, document.capo);
    const std::int64_t grid_height = window.grid_height();
    // Each line as the rows it is drawn in, the later ones indented.
    std::vector<std::pair<std::int64_t, std::string>> rows;
    // The texts are wrapped before any drawing because the number of rows decides the card's
    // height, and the frame that needs this height is written first.
    for (const std::string& line : text_lines(document, step, source_step, chord)) {
        std::int64_t x = text_left;
        for (std::string& row : card_line_rows(line)) {
            rows.emplace_back(x, std::move(row));
            x = text_left + row_indent;
        }
    }
    // Five fret rows and ten text rows give 150 + 110 + 192 = 452.
    const std::int64_t height = text_line_height * static_cast<std::int64_t>(rows.size()) +
                                grid_height + card_height_without_grid_and_lines;

    std::string out;
    open_element(
        out, "g",
        {{"data-step", card_number},
         {"data-degree", escape_xml(degree)},
         {"data-hand", step.shape.authored_fingering ? "authored" : "unannotated"},
         {"data-source-step", source_step_text(source_step)},
         {"data-performance-s6-to-s1", joined(step.performance, ",", [](StringConnection c) {
              return connection_names(c).word;
          })}});
    empty_element(out, "rect",
                  {{"x", 1},
                   {"y", 1},
                   {"width", 358},
                   {"height", height - 2},
                   {"rx", 6},
                   {"fill", "white"},
                   {"stroke", "#999"}});
    // A title or degree line too long for the card (a symbol typed with
    // many brackets) is shortened rather than drawn past its edge.
    out += svg_text(text_left, 28, title_size,
                    fit_to_width(fmt::format("{}. {}", card_number, step.shape.label()), title_size,
                                 text_right - text_left));
    out += svg_text(text_left, 49, degree_size,
                    fit_to_width(fmt::format("Degree {} \u00B7 {} beats", degree, step.beats),
                                 degree_size, text_right - text_left));
    out +=
        svg_text(15, 68, 11, fmt::format("Capo {} \u00B7 frets relative to capo", document.capo));
    out += svg_text(15, 85, 10, "String number / open pitch \u00B7 actual pitch + MIDI below");

    // Runs one past the last row, because n rows need n + 1 lines to close them. The extra line
    // gets no fret number.
    for (std::int64_t r = 0; r <= window.rows; ++r) {
        const std::int64_t y = grid_top + fret_row_height * r;
        // The thick line marks the nut, so it appears only when the window begins at fret 1; a
        // window further up starts with a thin line.
        const bool nut = r == 0 && window.start == 1;
        empty_element(out, "line",
                      {{"x1", first_string_x},
                       {"y1", y},
                       {"x2", last_string_x},
                       {"y2", y},
                       {"stroke", "#555"},
                       {"stroke-width", nut ? 3 : 1}});
        if (r < window.rows) {
            // The label's baseline lies 15 units under its row's upper line. A window starting at
            // 5 labels its rows 5, 6, 7 and so on.
            out += svg_text(13, 145 + fret_row_height * r, 10, std::to_string(window.start + r));
        }
    }
    for (std::size_t s = 0; s < string_count; ++s) {
        empty_element(out, "line",
                      {{"x1", string_x(s)},
                       {"y1", grid_top},
                       {"x2", string_x(s)},
                       {"y2", grid_top + grid_height},
                       {"stroke", "#555"}});
    }
    // The order matters, as SVG paints in document order: barres go over the grid lines, and the
    // string groups after them put the dots and finger labels on top of the bars.
    if (step.shape.authored_fingering) {
        append_barres(out, *step.shape.authored_fingering, window);
    }
    append_string_groups(out, document, step, window, source_step);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Rows follow at 15 units, each at the x chosen when it was wrapped. With a grid of 110
        // and ten rows the last baseline is 110 + 183 + 135 = 428, inside the height of 452.
        out += svg_text(rows[r].first,
                        grid_height + 183 + text_line_height * static_cast<std::int64_t>(r),
                        text_line_size, rows[r].second);
    }
    close_element(out, "g");
    // The height is returned beside the markup and is the same value the frame was drawn with.
    return Card{std::move(out), height};
}

} // namespace lutmora_engine::charts
