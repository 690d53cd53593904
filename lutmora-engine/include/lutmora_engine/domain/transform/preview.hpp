// The reviewed form of a transformation: the document before and after, and
// the visible changes of key, names, voice targets and authored hands that
// the user accepts before the model applies it.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/domain/performance/performance_error.hpp>

#include <harmony_core/note/pitch_class.hpp>
#include <harmony_core/tonal/tonal_key.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lutmora_engine {

// One visible change between two documents. The frets themselves are not
// listed: the two documents show them.
struct DraftChange {
    // The key's tonic or mode differ.
    struct Key {
        harmony_core::TonalKey before;
        harmony_core::TonalKey after;
        friend bool operator==(const Key&, const Key&) = default;
    };
    // The chord symbols differ.
    struct Symbol {
        EditTarget target;
        std::optional<std::string> before;
        std::optional<std::string> after;
        friend bool operator==(const Symbol&, const Symbol&) = default;
    };
    // The pin of string index `string` (0 = lowest) differs.
    struct Fixed {
        EditTarget target;
        std::size_t string = 0;
        std::optional<StringFret> before;
        std::optional<StringFret> after;
        friend bool operator==(const Fixed&, const Fixed&) = default;
    };
    struct Bass {
        EditTarget target;
        std::optional<harmony_core::PitchClass> before;
        std::optional<harmony_core::PitchClass> after;
        friend bool operator==(const Bass&, const Bass&) = default;
    };
    struct Top {
        EditTarget target;
        std::optional<harmony_core::PitchClass> before;
        std::optional<harmony_core::PitchClass> after;
        friend bool operator==(const Top&, const Top&) = default;
    };
    struct TopMidi {
        EditTarget target;
        std::optional<std::uint8_t> before;
        std::optional<std::uint8_t> after;
        friend bool operator==(const TopMidi&, const TopMidi&) = default;
    };
    struct Omissions {
        EditTarget target;
        std::vector<std::uint8_t> before;
        std::vector<std::uint8_t> after;
        friend bool operator==(const Omissions&, const Omissions&) = default;
    };
    struct Material {
        EditTarget target;
        std::vector<harmony_core::PitchClass> before;
        std::vector<harmony_core::PitchClass> after;
        friend bool operator==(const Material&, const Material&) = default;
    };
    struct AuthorFingering {
        EditTarget target;
        bool before = false;
        bool after = false;
        friend bool operator==(const AuthorFingering&, const AuthorFingering&) = default;
    };
    // The hands differ, or a hand exists and the frets under it moved.
    struct AuthoredHand {
        EditTarget target;
        std::optional<AuthoredFingering> before;
        std::optional<AuthoredFingering> after;
        friend bool operator==(const AuthoredHand&, const AuthoredHand&) = default;
    };

    using Value = std::variant<Key, Symbol, Fixed, Bass, Top, TopMidi, Omissions, Material,
                               AuthorFingering, AuthoredHand>;

    Value value;

    friend bool operator==(const DraftChange&, const DraftChange&) = default;
};

// A transformation as the user reviews it. Applying it is refused unless the
// project still equals `base` and the same transformation of it still gives
// this preview in every field.
struct TransformationPreview {
    Document base;                    // the document the preview was computed from
    Document result;                  // the transformed document, already checked
    std::vector<DraftChange> changes; // `Key` first, then per shape in document order
    bool transpose = false;           // true for a transposition, false for a slide
    std::int8_t amount = 0;           // semitones (transposition) or frets (slide)

    friend bool operator==(const TransformationPreview&, const TransformationPreview&) = default;
};

namespace transform {

// Appends to `changes` what differs between one shape with its intent before
// and after, about `target`, in this order: `AuthoredHand` (exactly one side
// has a hand, the hands differ, or equal hands stand on other frets),
// `Symbol`, one `Fixed` per differing pin from string index 0 up, `Bass`,
// `Top`, `TopMidi`, `Omissions`, `Material`, `AuthorFingering`.
void diff_shape(std::vector<DraftChange>& changes, EditTarget target, const Shape& before,
                const VoicingIntent& before_intent, const Shape& after,
                const VoicingIntent& after_intent);

// The preview of `base` becoming `result`: a `Key` change when tonic or mode
// differ, the draft's changes, then, with `include_steps`, those of every
// step index present in both documents. `result` is taken as checked.
[[nodiscard]] TransformationPreview build_preview(const Document& base, const Document& result,
                                                  bool transpose, std::int8_t amount,
                                                  bool include_steps);

} // namespace transform
} // namespace lutmora_engine
