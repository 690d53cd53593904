// The canonical display name shared by full and basic chords.
#pragma once

#include <harmony_core/note/note_name.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace harmony_core::detail {

// The root's sharp name, the suffix and, with a bass, "/" and the bass's
// sharp name.
inline std::string chord_display_name(PitchClass root, std::string_view suffix,
                                      std::optional<PitchClass> bass) {
    std::string name(pitch_name(root));
    name += suffix;
    if (bass) {
        name += '/';
        name += pitch_name(*bass);
    }
    return name;
}

} // namespace harmony_core::detail
