// Shape records: replacing frets, the shape's label, and the pitch classes
// and bass its strings sound.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>

#include "domain/document/contains.hpp"
#include "domain/document/sounding.hpp"

#include <algorithm>

namespace lutmora_engine {

using harmony_core::PitchClass;

// Replaces a shape's frets and reads a label, pitch classes and bass from shapes. Frets change
// through the setter because a fingering written for other positions would no longer fit; setting
// equal frets keeps it. The pitch classes use the open strings the caller passes, while the bass
// takes the sounding open pitches from the document.
void Shape::set_frets(std::optional<Frets> new_frets) {
    if (frets != new_frets) {
        authored_fingering.reset();
    }
    frets = new_frets;
}

std::string Shape::label() const {
    // Six muted strings win over a chord symbol; a shape without frets is no rest and goes on to
    // its symbol.
    if (frets && std::ranges::all_of(*frets, &StringFret::is_mute)) {
        return "Rest";
    }
    if (chord) {
        return *chord;
    }
    return "Notes";
}

std::vector<PitchClass> Shape::pitch_classes(const OpenPitchClasses& open_pitch_classes,
                                             const Frets& frets) {
    std::vector<PitchClass> classes;
    classes.reserve(string_count);
    for (std::size_t s = 0; s < string_count; ++s) {
        const StringFret position = frets[s];
        if (!position.sounds()) {
            continue;
        }
        const PitchClass pc = harmony_core::transpose(open_pitch_classes[s],
                                                      position.is_fretted() ? position.fret : 0);
        // Repeated classes are dropped in string order, so the first entry need not be the bass.
        if (!detail::contains(classes, pc)) {
            classes.push_back(pc);
        }
    }
    return classes;
}

std::optional<PitchClass> Shape::bass_pitch_class(const Document& document, const Frets& frets) {
    return detail::bass_over(document.sounding_open_pitches(), frets);
}

} // namespace lutmora_engine
