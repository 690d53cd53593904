// Composing the description and refusal texts.
#include "i18n/descriptions.hpp"

#include <harmony_core/note/note_name.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>
#include <string>

namespace lutmora::i18n {
namespace {

using lutmora_engine::ChordToneRole;
using lutmora_engine::StringConnection;

// Indexed by semitones above the root, 0 to 11: 3 gives the flat third and 7 gives "5". The flat
// is the music sign U+266D, not the letter b.
constexpr std::array<std::string_view, harmony_core::pitch_class_count> degree_names{
    "1", "\u266d2", "2", "\u266d3", "3", "4", "\u266d5", "5", "\u266d6", "6", "\u266d7", "7"};

constexpr int root_interval = 0;
constexpr int fifth_interval = 7;

// The names and meanings are English texts that `string_performance_tooltip` passes through `tr`,
// so a changed wording here has to be changed in the catalog's keys too if it is to stay
// translated.
constexpr std::array<base_core::MessageRow<StringConnection>, 3> connection_names{{
    {StringConnection::Repluck, "Repluck"},
    {StringConnection::Tie, "Tie"},
    {StringConnection::Choke, "Choke"},
}};
static_assert(base_core::rows_in_order(connection_names),
              "one row per connection, in declaration order");

constexpr std::array<base_core::MessageRow<StringConnection>, 3> connection_meanings{{
    {StringConnection::Repluck, "Use the selected style's original strokes on this string."},
    {StringConnection::Tie, "Continue the previous physical string without a new attack or "
                            "boundary release. Natural decay continues."},
    {StringConnection::Choke,
     "Damp this physical string at the step start and suppress its strokes for this step."},
}};
static_assert(base_core::rows_in_order(connection_meanings),
              "one row per connection, in declaration order");

// Returns the English text for the caller to translate. The return after the switch covers a value
// outside the three named roles.
std::string_view harmony_fit_text(ChordToneRole role) noexcept {
    switch (role) {
    case ChordToneRole::NotChordTone:
        return "outside current harmony";
    case ChordToneRole::ChordTone:
        return "chord tone";
    case ChordToneRole::Unknown:
        return "custom harmony";
    }
    return "chord tone";
}

// The shown number of the string at list position `offset` past
// `first_index`, counted without wrapping however far the list runs.
int shown_number_at(std::size_t first_index, std::size_t offset) noexcept {
    // Unsigned addition wraps to a value below `first_index` when it overflows. With `first_index`
    // at the largest size_t and an offset of 1 the sum is 0, and the number shown is then 0
    // instead of that of an unrelated string.
    const std::size_t index = first_index + offset;
    return index < first_index ? 0 : shown_string_number(index);
}

// Names the note that lies `interval` semitones above the root: for a root of C, 0 gives "C
// (root)", 4 gives "E" and 7 gives "G (fifth)". The suffix depends on the exact interval, so 12
// gets none although it is an octave of the root. Each suffix carries its own leading space, which
// its translation must keep.
std::string degree_with_root(Language language, harmony_core::PitchClass root, int interval) {
    std::string name(harmony_core::pitch_name(harmony_core::transpose(root, interval)));
    if (interval == root_interval) {
        name += tr(language, " (root)");
    } else if (interval == fifth_interval) {
        name += tr(language, " (fifth)");
    }
    return name;
}

} // namespace

std::string pitch_text(std::uint8_t midi) {
    const int note = midi;
    // Each octave has twelve notes and the count starts one below zero, so MIDI note 60 is 60 / 12
    // - 1 = 4, shown as C4.
    return std::string(harmony_core::pitch_name(harmony_core::pitch_class_of(note))) +
           std::to_string(note / harmony_core::pitch_class_count - 1);
}

// The semitones are first folded into one octave, so 14 gives the same name as 2, and a ninth is
// shown as "2".
std::string_view degree_name(int semitones) noexcept {
    return degree_names[harmony_core::index_of(harmony_core::pitch_class_of(semitones))];
}

std::vector<std::string>
collect_string_pitch_descriptions(Language language,
                                  std::span<const lutmora_engine::OpenStringRole> entries,
                                  std::size_t first_index) {
    // One text per entry, in the same order; entry k belongs to the string at index `first_index`
    // + k.
    std::vector<std::string> texts;
    texts.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const auto& entry = entries[k];
        const std::string number = std::to_string(shown_number_at(first_index, k));
        const std::string pitch = pitch_text(entry.pitch);
        // The two fit texts are translated on their own and then put into the translated sentence,
        // so both the sentence and the words inside it need catalog rows.
        texts.push_back(
            tr_format(language, "String {number}: {pitch} · {key_fit} · {harmony_fit}",
                      {{"number", number},
                       {"pitch", pitch},
                       {"key_fit", tr(language, entry.in_key ? "in key" : "outside key")},
                       {"harmony_fit", tr(language, harmony_fit_text(entry.chord_tone))}}));
    }
    return texts;
}

std::vector<std::string> collect_string_numbers(std::span<const std::size_t> indices) {
    std::vector<std::string> texts;
    texts.reserve(indices.size());
    for (const std::size_t index : indices) {
        texts.push_back(std::to_string(shown_string_number(index)));
    }
    return texts;
}

std::vector<std::string> collect_note_texts(std::span<const lutmora_engine::StringFret> positions) {
    std::vector<std::string> texts;
    texts.reserve(positions.size());
    for (const auto position : positions) {
        // Mute and open are settled first, so the fret number is written only for a fretted
        // string. A muted, an open and a second-fret string give "x", "0" and "2".
        if (position.is_mute()) {
            texts.emplace_back("x");
        } else if (position.is_open()) {
            texts.emplace_back("0");
        } else {
            texts.push_back(std::to_string(position.fret));
        }
    }
    return texts;
}

// Plain counting from one, index 0 giving "1". String indices go through `collect_string_numbers`
// instead, which leaves the numbering to `shown_string_number`.
std::vector<std::string> collect_numbered_labels(std::span<const std::size_t> indices) {
    std::vector<std::string> texts;
    texts.reserve(indices.size());
    for (const std::size_t index : indices) {
        texts.push_back(std::to_string(index + 1));
    }
    return texts;
}

std::vector<std::string> collect_pitch_names(std::span<const std::optional<std::uint8_t>> notes) {
    std::vector<std::string> texts;
    texts.reserve(notes.size());
    for (const auto& note : notes) {
        // A missing note still takes its place, as a multiplication sign, so the texts stay in
        // step with the entries of `notes`.
        texts.push_back(note ? pitch_text(*note) : std::string("\u00d7"));
    }
    return texts;
}

// With a chord the intervals become note names, without one degree names. Intervals 0, 4 and 7
// give "C (root)", "E" and "G (fifth)" over a C chord, but "1", "3" and "5" when there is none.
// The language affects only the root and fifth suffixes.
std::vector<std::string> collect_degree_names(Language language,
                                              std::span<const std::uint8_t> intervals,
                                              const std::optional<harmony_core::Chord>& chord) {
    std::vector<std::string> texts;
    texts.reserve(intervals.size());
    for (const std::uint8_t interval : intervals) {
        texts.push_back(chord ? degree_with_root(language, chord->root(), interval)
                              : std::string(degree_name(interval)));
    }
    return texts;
}

std::string join_or_none(Language language, std::optional<std::string_view> chord_symbol,
                         std::span<const std::uint8_t> intervals) {
    if (intervals.empty()) {
        return std::string(tr(language, "none"));
    }
    std::optional<harmony_core::Chord> chord;
    if (chord_symbol) {
        // A symbol that does not parse is not reported; `chord` stays empty and the list falls
        // back to degree names, the same as when no symbol is given.
        if (auto parsed = harmony_core::parse_chord_symbol(*chord_symbol)) {
            chord = std::move(*parsed);
        }
    }
    std::string joined;
    for (const std::string& name : collect_degree_names(language, intervals, chord)) {
        // The first name goes in without a comma, so 0, 4 and 7 without a chord read "1, 3, 5".
        joined += joined.empty() ? name : ", " + name;
    }
    return joined;
}

std::string string_performance_reason(Language language,
                                      const lutmora_engine::PerformanceError& refusal) {
    using Kind = lutmora_engine::EditTarget::Kind;
    // Step indices count from zero and are shown from one, so index 2 reads "Step 3". Any other
    // kind of target is shown as the current sketch.
    const std::string target =
        refusal.location.kind == Kind::Step
            ? tr_format(language, "Step {number}",
                        {{"number", std::to_string(refusal.location.index + 1)}})
            : std::string(tr(language, "Current sketch"));
    const std::string string = std::to_string(shown_string_number(refusal.string));
    return tr_format(language, "{target}, string {string}: {reason}",
                     {{"target", target},
                      {"string", string},
                      {"reason", tr(language, lutmora_engine::message(refusal.kind))}});
}

std::string edit_refusal(Language language, const lutmora_engine::EditError& refusal) {
    using harmony_core::HarmonyErrorKind;
    // The chord error lies two levels down: a validation error within the edit error, and a
    // harmony error within that. Each step gives null when the cause is of another type, and the
    // second is tried only if the first succeeded.
    const auto* check = std::get_if<lutmora_engine::ValidationError>(&refusal.cause);
    const auto* chord =
        check != nullptr ? std::get_if<harmony_core::HarmonyError>(&check->cause) : nullptr;
    if (chord != nullptr) {
        // The parser's own sentence: a fixed prefix, then the text it read.
        static constexpr struct {
            HarmonyErrorKind kind;
            std::string_view template_text;
        } chord_refusals[] = {
            {HarmonyErrorKind::InvalidRoot, "invalid root: {text}"},
            {HarmonyErrorKind::InvalidChordName, "invalid chord name: {text}"},
            {HarmonyErrorKind::UnsupportedQuality, "unsupported chord quality: {text}"},
        };
        // The parsed text differs from case to case, so the finished sentence could not be a
        // catalog key. The fixed template is translated and the text put in unchanged. A kind
        // without a row here falls through to the general message below.
        for (const auto& row : chord_refusals) {
            if (row.kind == chord->kind) {
                return tr_format(language, row.template_text, {{"text", chord->text}});
            }
        }
    }
    const std::string sentence = refusal.message();
    // The translation may be a view of `sentence` itself when the catalog has no row for it, so it
    // is copied into a string before that local goes away.
    return std::string(tr(language, std::string_view(sentence)));
}

std::string string_performance_tooltip(Language language, const lutmora_engine::Document& document,
                                       const lutmora_engine::Shape& shape,
                                       const lutmora_engine::Performance& performance,
                                       std::size_t string) {
    // Checked before `string` is used as an index into the performance and the sounding pitches
    // below.
    LUTMORA_INVARIANT(string < lutmora_engine::string_count,
                      "a string tooltip names one of the six strings");
    const StringConnection connection = performance[string];
    // Stays empty for a shape without frets, and the tooltip then says "No sounding source" where
    // the pitch would stand.
    std::optional<std::uint8_t> sounding;
    if (shape.frets) {
        sounding = document.sounding_pitches(*shape.frets)[string];
    }
    const std::string pitch =
        sounding ? pitch_text(*sounding) : std::string(tr(language, "No sounding source"));
    const std::string number = std::to_string(shown_string_number(string));
    // The whole tooltip, line breaks included, is one catalog key, so a translation can reorder
    // its parts; the connection's name and meaning are translated separately before they go in.
    return tr_format(
        language,
        "String {string}: {mode} · {pitch}\n{meaning}\nRight-click the string name to edit "
        "performance.",
        {{"string", number},
         {"mode", tr(language, base_core::sentence_of(connection, connection_names))},
         {"pitch", pitch},
         {"meaning", tr(language, base_core::sentence_of(connection, connection_meanings))}});
}

} // namespace lutmora::i18n
