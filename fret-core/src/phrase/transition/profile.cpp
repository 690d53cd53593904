// Candidate profiles: voices, hand measures and static cost of one shape.
#include <fret_core/phrase/transition/profile.hpp>

#include "material/search/fixed_fingering.hpp"
#include "pitch/class/fret_range.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>

namespace fret_core::phrase {

// Appends in call order without sorting. CandidateProfile::build adds voices already ordered by
// pitch, and that order is what makes front the lowest voice and back the highest.
void VoiceList::push_back(Voice voice) {
    LUTMORA_INVARIANT(size_ < items_.size(), "a shape has at most six voices");
    items_[size_++] = voice;
}

const Voice& VoiceList::front() const {
    LUTMORA_INVARIANT(size_ > 0, "the first voice is read from a shape that sounds");
    return items_[0];
}

const Voice& VoiceList::back() const {
    LUTMORA_INVARIANT(size_ > 0, "the last voice is read from a shape that sounds");
    return items_[size_ - 1];
}

bool operator==(const VoiceList& a, const VoiceList& b) noexcept {
    return std::ranges::equal(a.view(), b.view());
}

CandidateProfile CandidateProfile::build(const SoundingShape& shape, const Weights& weights) {
    CandidateProfile profile;
    profile.shape = shape;

    // Insertion by (pitch, string index): at most six voices.
    std::array<Voice, string_count> voices{};
    std::size_t voice_count = 0;
    for (std::size_t index = 0; index < string_count; ++index) {
        if (!shape.pitches[index]) {
            continue;
        }
        const Voice voice{index, *shape.pitches[index]};
        // Starts in the next free slot and walks down while the voice below is higher. With 40 and
        // 47 placed, a 45 starts at slot 2, moves 47 up into it and lands in slot 1.
        std::size_t at = voice_count++;
        // Earlier strings come first, so equal pitches keep string order.
        while (at > 0 && voices[at - 1].pitch > voice.pitch) {
            voices[at] = voices[at - 1];
            --at;
        }
        voices[at] = voice;
    }
    for (std::size_t i = 0; i < voice_count; ++i) {
        profile.voices.push_back(voices[i]);
    }

    const FretRange pressed = FretRange::of(shape.states);
    profile.pressed_strings = pressed.fretted;
    profile.hand_present = pressed.any();
    // This is 0 when no string is pressed, so hand_present has to be read first to tell an absent
    // hand from a position.
    profile.hand_position = pressed.lowest;
    // Frets 2 and 4 give a span of 2; a single fret, or none, gives 0. The range keeps lowest at
    // or below highest, so the cast never sees a negative width.
    profile.span = static_cast<std::uint8_t>(pressed.width());

    const std::optional<realization::FixedFingering> fingering =
        realization::realize_fixed(shape.states, /*allow_barre=*/true);
    profile.realized = fingering.has_value();
    if (fingering) {
        profile.fingers = static_cast<std::uint8_t>(fingering->finger_count);
        profile.barre = fingering->barre ? BarreUse::Yes : BarreUse::No;
    }

    // A shape without a fingering is still priced, counting one finger for each pressed string.
    const std::uint64_t hand_fingers = profile.realized ? profile.fingers : profile.pressed_strings;
    const std::uint64_t barre_count = profile.barre == BarreUse::Yes ? 1 : 0;
    // Each weight is widened to 64 bits before multiplying, so the products and their sum are not
    // formed in a narrower type.
    profile.static_cost = std::uint64_t{weights.static_span} * profile.span +
                          std::uint64_t{weights.static_fingers} * hand_fingers +
                          std::uint64_t{weights.static_barre} * barre_count;
    return profile;
}

} // namespace fret_core::phrase
