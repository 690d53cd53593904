// Changing the project's instrument: named tuning, custom open pitches and
// capo, with every shape refitted to the new open strings.
#include <lutmora_engine/domain/document/chord_naming.hpp>
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/instrument_error.hpp>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace lutmora_engine {
namespace {

// What refitting needs of the new instrument.
struct NewInstrument {
    std::uint8_t highest = 0; // 24 − capo
    OpenPitches sounding{};   // open pitches plus the capo
    OpenPitchClasses classes{};
};

// `symbol` as the optional text view the naming functions take.
std::optional<std::string_view> view_of(const std::optional<std::string>& symbol) {
    if (!symbol) {
        return std::nullopt;
    }
    return std::string_view(*symbol);
}

// Refits one shape and its intent to the new instrument. Searched shapes
// lose their frets so that a search realizes them again; kept shapes stay as
// they are; authored shapes and bare notes keep their frets and are
// described anew from what they now sound, unless a voice target holds
// their chord symbol.
std::expected<void, InstrumentError> refit(const NewInstrument& instrument, Shape& shape,
                                           VoicingIntent& intent) {
    if (auto own = intent.validate(instrument.highest); !own) {
        return std::unexpected(InstrumentError::of(ValidationError::of(own.error())));
    }
    if (!intent.author_fingering && !intent.keep_shape && shape.chord) {
        shape.set_frets(std::nullopt);
        return {};
    }
    if (!shape.frets) {
        return {};
    }
    const Frets& frets = *shape.frets;
    if (std::ranges::any_of(frets, [&instrument](StringFret position) {
            return position.is_fretted() && position.fret > instrument.highest;
        })) {
        return std::unexpected(InstrumentError::plain(InstrumentErrorKind::FretBeyondNeck));
    }
    if (!intent.author_fingering && shape.chord) {
        return {};
    }
    const bool free_of_targets =
        !intent.top && !intent.top_midi && !intent.bass && intent.omitted_intervals.empty();
    if (free_of_targets) {
        shape.chord = pitch::shape_chord_name(instrument.sounding, view_of(shape.chord), frets);
        intent.omitted_intervals =
            pitch::omitted_fifth(instrument.sounding, view_of(shape.chord), frets);
    }
    intent.material = Shape::pitch_classes(instrument.classes, frets);
    return {};
}

} // namespace

std::expected<Document, InstrumentError>
Document::change_instrument(std::string_view name, std::optional<OpenPitches> custom,
                            std::uint8_t new_capo) const {
    if (auto open = tuning::checked_open_pitches(name, custom); !open) {
        return std::unexpected(InstrumentError::of(ValidationError::of(std::move(open.error()))));
    }
    if (new_capo > max_capo) {
        return std::unexpected(InstrumentError::plain(InstrumentErrorKind::CapoOutOfRange));
    }
    if (name == tuning && custom == custom_tuning && new_capo == capo) {
        return *this;
    }
    Document next = *this;
    next.tuning = std::string(name);
    next.custom_tuning = custom;
    next.capo = new_capo;
    if (new_capo == capo && next.open_string_pitches() == open_string_pitches()) {
        // Only the label changed: every shape still sounds the same.
        if (auto checked = next.validate(); !checked) {
            return std::unexpected(InstrumentError::of(std::move(checked.error())));
        }
        return next;
    }
    const NewInstrument instrument{highest_usable_fret(new_capo), next.sounding_open_pitches(),
                                   next.open_pitch_classes()};
    if (auto fitted = refit(instrument, next.draft, next.draft_intent); !fitted) {
        return std::unexpected(std::move(fitted.error()));
    }
    for (Step& step : next.steps) {
        if (auto fitted = refit(instrument, step.shape, step.intent); !fitted) {
            return std::unexpected(std::move(fitted.error()));
        }
    }
    next.store_draft_in_step();
    if (auto checked = next.validate(); !checked) {
        return std::unexpected(InstrumentError::conflict(std::move(checked.error())));
    }
    return next;
}

} // namespace lutmora_engine
