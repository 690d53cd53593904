// Tuning name normalization, preset matching and open-string pitches.
#include <fret_core/pitch/class/tuning.hpp>

#include <base_core/invariant.hpp>
#include <base_core/utf8.hpp>

#include <cmath>

namespace fret_core::tuning {
namespace {

// Every accepted spelling of a preset, as a normalized key, with the index of
// the preset in `presets`.
struct KeyRow {
    std::string_view key;
    std::size_t preset;
};

constexpr KeyRow preset_keys[] = {
    {"", 0},           {"standard", 0},     {"estandard", 0},
    {"eadgbe", 0},     {"dropd", 1},        {"dadgbe", 1},
    {"dadgad", 2},     {"openg", 3},        {"dgdgbd", 3},
    {"opend", 4},      {"dadf#ad", 4},      {"dadfsad", 4},
    {"halfstep", 5},   {"halfstepdown", 5}, {"ebstandard", 5},
    {"d#standard", 5}, {"d#g#c#f#a#d#", 5},
};

constexpr char32_t sharp_sign = U'\u266F';
constexpr char32_t flat_sign = U'\u266D';

// The lowest open string sits in the octave from C2 (MIDI 36) to B2.
constexpr int lowest_string_base = 36;

bool is_ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

} // namespace

std::string normalize_tuning_name(std::string_view name) {
    std::string key;
    std::size_t offset = 0;
    while (offset < name.size()) {
        std::size_t length = 0;
        const char32_t c = base_core::decode_at(name, offset, length);
        offset += length;
        if (c == sharp_sign || c == U'#') {
            key.push_back('#');
            continue;
        }
        if (c == flat_sign) {
            key.push_back('b');
            continue;
        }
        if (is_ascii_alnum(c)) {
            key.push_back(base_core::ascii_lower(static_cast<char>(c)));
        }
    }
    return key;
}

ParsedTuningName parse_tuning_name(std::string_view name) {
    const std::string key = normalize_tuning_name(name);
    for (const KeyRow& row : preset_keys) {
        if (row.key == key) {
            return Preset{presets[row.preset].pitch_classes};
        }
    }
    return Unknown{std::string(base_core::trim_white_space(name))};
}

OpenPitches open_midi_pitches(const Tuning& pitch_classes) {
    OpenPitches pitches{};
    int below = -1;
    for (std::size_t index = 0; index < string_count; ++index) {
        const int pc = harmony_core::index_of(pitch_classes[index]);
        LUTMORA_INVARIANT(pc < harmony_core::pitch_class_count, "tuning pitch class out of range");
        int pitch = lowest_string_base + pc;
        if (below >= 0) {
            // The lowest note strictly above the string below with this class.
            pitch = below + 1 +
                    (pc - (below + 1) % harmony_core::pitch_class_count +
                     harmony_core::pitch_class_count) %
                        harmony_core::pitch_class_count;
        }
        pitches[index] = static_cast<std::uint8_t>(pitch);
        below = pitch;
    }
    return pitches;
}

float open_string_hz(const Tuning& pitch_classes, std::size_t index) {
    LUTMORA_INVARIANT(index < string_count, "string index out of range");
    const int midi = open_midi_pitches(pitch_classes)[index];
    // Equal temperament around A4 = 440 Hz, in binary32 as the stored
    // frequencies and the pitch conversions that read them expect.
    const float semitones = static_cast<float>(midi - 69) / 12.0f;
    return std::exp2(semitones) * 440.0f;
}

} // namespace fret_core::tuning
