// Reading and spelling note names.
#include <harmony_core/note/note_name.hpp>

#include "note/chord_root_view.hpp"

#include <base_core/invariant.hpp>
#include <base_core/utf8.hpp>

#include <array>
#include <cstddef>
#include <string>

namespace harmony_core {
namespace {

constexpr std::array<std::string_view, pitch_class_count> sharp_names{
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

struct SpellingRow {
    std::string_view spelling; // upper-case letter, then "#" or "B" for a flat
    PitchClass pc;
};

// Every accepted spelling after case folding and sign rewriting.
constexpr std::array<SpellingRow, 21> spellings{{
    {"C", PitchClass::C},   {"B#", PitchClass::C},  {"C#", PitchClass::Cs}, {"DB", PitchClass::Cs},
    {"D", PitchClass::D},   {"D#", PitchClass::Ds}, {"EB", PitchClass::Ds}, {"E", PitchClass::E},
    {"FB", PitchClass::E},  {"F", PitchClass::F},   {"E#", PitchClass::F},  {"F#", PitchClass::Fs},
    {"GB", PitchClass::Fs}, {"G", PitchClass::G},   {"G#", PitchClass::Gs}, {"AB", PitchClass::Gs},
    {"A", PitchClass::A},   {"A#", PitchClass::As}, {"BB", PitchClass::As}, {"B", PitchClass::B},
    {"CB", PitchClass::B},
}};

// No accepted spelling is longer than a letter and one accidental.
constexpr std::size_t longest_spelling = 2;

constexpr char ascii_upper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

HarmonyError invalid_root(std::string_view text) {
    return HarmonyError{HarmonyErrorKind::InvalidRoot, std::string(text)};
}

} // namespace

std::string_view pitch_name(PitchClass pc) {
    const std::size_t index = index_of(pc);
    LUTMORA_INVARIANT(index < sharp_names.size(), "a pitch class lies in 0..11");
    return sharp_names[index];
}

std::string midi_note_label(std::uint8_t midi) {
    std::string label(pitch_name(pitch_class_of(midi)));
    label += std::to_string(midi / pitch_class_count - 1);
    return label;
}

std::expected<PitchClass, HarmonyError> parse_pitch_name(std::string_view text) {
    const std::string_view trimmed = base_core::trim_white_space(text);
    // Rewrite into a small buffer: ASCII letters to upper case, the flat sign
    // to B, the sharp sign to #. A text that grows past the longest spelling
    // cannot match, so the loop stops there.
    std::array<char, longest_spelling> folded{};
    std::size_t folded_size = 0;
    std::size_t offset = 0;
    while (offset < trimmed.size()) {
        std::size_t length = 0;
        const char32_t code_point = base_core::decode_at(trimmed, offset, length);
        const bool is_flat_sign = code_point == U'\u266D';
        const bool is_sharp_sign = code_point == U'\u266F';
        const bool is_other_multibyte = length != 1 && !is_flat_sign && !is_sharp_sign;
        // A sign is an accidental only after the letter: a lone "♭" would
        // otherwise rewrite to the note B.
        const bool is_leading_sign = offset == 0 && (is_flat_sign || is_sharp_sign);
        if (folded_size == longest_spelling || is_other_multibyte || is_leading_sign) {
            return std::unexpected(invalid_root(text));
        }
        if (is_flat_sign) {
            folded[folded_size] = 'B';
        } else if (is_sharp_sign) {
            folded[folded_size] = '#';
        } else {
            folded[folded_size] = ascii_upper(trimmed[offset]);
        }
        ++folded_size;
        offset += length;
    }
    const std::string_view candidate(folded.data(), folded_size);
    for (const SpellingRow& row : spellings) {
        if (row.spelling == candidate) {
            return row.pc;
        }
    }
    return std::unexpected(invalid_root(text));
}

namespace detail {

std::expected<ChordRootView, HarmonyError> split_chord_root_view(std::string_view symbol) {
    const std::string_view trimmed = base_core::trim_white_space(symbol);
    if (trimmed.empty()) {
        return std::unexpected(
            HarmonyError{HarmonyErrorKind::InvalidChordName, std::string(symbol)});
    }
    const char letter = ascii_upper(trimmed.front());
    if (letter < 'A' || letter > 'G') {
        return std::unexpected(invalid_root(trimmed));
    }
    std::size_t root_length = 1;
    const std::string_view rest = trimmed.substr(1);
    if (rest.starts_with('#') || rest.starts_with('b') || rest.starts_with('B')) {
        root_length += 1;
    } else if (rest.starts_with(music_flat_sign) || rest.starts_with(music_sharp_sign)) {
        root_length += music_flat_sign.size();
    }
    return ChordRootView{trimmed.substr(0, root_length), trimmed.substr(root_length)};
}

} // namespace detail

std::expected<ChordRootSplit, HarmonyError> split_chord_root(std::string_view symbol) {
    const auto view = detail::split_chord_root_view(symbol);
    if (!view) {
        return std::unexpected(view.error());
    }
    return ChordRootSplit{std::string(view->root), std::string(view->remainder)};
}

} // namespace harmony_core
