// Naming a shape as a chord from the notes it sounds, the omitted-fifth rule,
// and the label text of a shape.
#pragma once

#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::pitch {

// The loose match of a chord to a shape: the shape has at least two distinct
// pitch classes, holds every essential tone of the chord (its perfect fifth
// may be missing), sounds only tones of the chord's formula, and the chord's
// slash bass is none or the shape's bass.
[[nodiscard]] bool chord_covers_shape(std::span<const harmony_core::PitchClass> shape_pitch_classes,
                                      std::optional<harmony_core::PitchClass> bass,
                                      const harmony_core::Chord& chord);

// The chord name of the shape `frets` sounds over `sounding_open`: an exact
// tone-set match first (the given symbol, then every root from the bass up
// against the catalog in its order), then a loose match in the same order;
// a name found by search carries the bass as slash bass when it is not the
// root. None when nothing sounds or nothing matches. A symbol that does not
// parse is ignored.
[[nodiscard]] std::optional<std::string> shape_chord_name(const OpenPitches& sounding_open,
                                                          std::optional<std::string_view> symbol,
                                                          const Frets& frets);

// [7] when the symbol's chord has a perfect fifth that the shape does not
// sound, else empty (also for no symbol or one that does not parse).
[[nodiscard]] std::vector<std::uint8_t> omitted_fifth(const OpenPitches& sounding_open,
                                                      std::optional<std::string_view> symbol,
                                                      const Frets& frets);

// The label the views show for a shape: the symbol's chord (or a chord named
// from the sounding notes) with the sounding bass as slash bass; the note
// names joined by " · " when no chord fits; "Rest" when nothing sounds; the
// symbol exactly as given when it parses but nothing sounds.
[[nodiscard]] std::string shape_note_summary(const Document& document, std::string_view symbol,
                                             const Frets& frets);

} // namespace lutmora_engine::pitch
