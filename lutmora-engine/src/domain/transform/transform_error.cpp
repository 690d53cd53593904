// Display sentences of refused transformations.
#include <lutmora_engine/domain/transform/transform_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine {
namespace {

// Fixed sentences; kinds whose sentence is built from their cause have an
// empty row, or the text written before the cause.
constexpr std::array<base_core::MessageRow<TransformErrorKind>, 7> transform_sentences{{
    {TransformErrorKind::Check, ""},
    {TransformErrorKind::FretLeavesRange, ""},
    {TransformErrorKind::MelodyLeavesMidiRange,
     "The transposed melody target would leave MIDI's range 0–127"},
    {TransformErrorKind::NoShapeToSlide,
     "Choose a concrete shape before sliding its pressed notes"},
    {TransformErrorKind::HandCannotFollow,
     "The authored hand cannot follow this string movement: "},
    {TransformErrorKind::ProjectChanged,
     "The project changed; review a fresh transformation preview"},
    {TransformErrorKind::PreviewChanged,
     "The transformation preview changed; review a fresh preview"},
}};
// A row out of its kind's position fails the build. The array size has to grow together with the
// enum.
static_assert(base_core::rows_in_order(transform_sentences),
              "one row per kind, in declaration order");

using base_core::cause_of;

// A movement with its sign: "+2", "−3" (U+2212, the typographic minus).
std::string signed_movement(std::int8_t movement) {
    // The sign is part of the format text, so only the magnitude is formatted. Negating as `int`
    // also covers the lowest movement, −128, whose magnitude does not fit an `int8_t`. Zero comes
    // out as "+0".
    if (movement < 0) {
        return fmt::format("−{}", -static_cast<int>(movement));
    }
    return fmt::format("+{}", static_cast<int>(movement));
}

// Looks up the table text first, then decides by kind how to use it: as the whole sentence, as the
// opening of one, or not at all where the cause supplies everything. The three kinds that call
// `cause_of` need an error holding a cause of exactly the type asked for.
std::string kind_sentence(const TransformError& error) {
    const std::string_view text = base_core::sentence_of(error.kind, transform_sentences);
    switch (error.kind) {
    case TransformErrorKind::Check:
        return cause_of<ValidationError>(error).message();
    // Fret 3 moved by −4 with a highest fret of 15 reads "Moving fret 3 by −4 would leave this
    // string's playable range 0–15; no strings were rearranged".
    case TransformErrorKind::FretLeavesRange: {
        const FretMove& move = cause_of<FretMove>(error);
        return fmt::format("Moving fret {} by {} would leave this string's playable range 0–{}; no "
                           "strings were rearranged",
                           move.fret, signed_movement(move.movement), move.highest);
    }
    // The table text already ends in a colon and a space, so the cause follows it directly.
    case TransformErrorKind::HandCannotFollow:
        return fmt::format("{}{}", text,
                           fret_core::text_form(cause_of<fret_core::AuthoredHandError>(error)));
    case TransformErrorKind::MelodyLeavesMidiRange:
    case TransformErrorKind::NoShapeToSlide:
    case TransformErrorKind::ProjectChanged:
    case TransformErrorKind::PreviewChanged:
        return std::string(text);
    }
    // Reached only by a value outside the listed kinds. The switch has no default on purpose of
    // coverage: a compiler can then warn when a new kind lacks its case.
    return std::string(text);
}

// "Current shape: " for the draft, "Step 3: " for the step at index 2.
std::string shape_prefix(EditTarget target) {
    switch (target.kind) {
    case EditTarget::Kind::Draft:
        return "Current shape: ";
    case EditTarget::Kind::Step:
        return fmt::format("Step {}: ", target.index + 1);
    }
    return {};
}

} // namespace

// Goes from the widest place to the narrowest, then the reason, as in "Step 3: String 2: Moving
// fret 1 by −2 …". Each prefix appears only if it was set: the string by the fret and pin
// movements, the shape by a transposition. A refused slide sets no shape, so its message starts at
// the string or at the sentence.
std::string TransformError::message() const {
    std::string sentence;
    if (shape) {
        sentence += shape_prefix(*shape);
    }
    if (string_number) {
        sentence += fmt::format("String {}: ", *string_number);
    }
    sentence += kind_sentence(*this);
    return sentence;
}

} // namespace lutmora_engine
