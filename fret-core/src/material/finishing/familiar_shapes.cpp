// Lookup of the familiar chord fingerings by name.
#include <fret_core/material/finishing/familiar_shapes.hpp>

#include <base_core/utf8.hpp>

#include <algorithm>

namespace fret_core::familiar_shapes {

// Scans the table from the start and returns the frets of the first entry whose name equals the
// text, ignoring ASCII letter case, or nullopt when none matches.
std::optional<StringStates> find(std::string_view text) noexcept {
    const auto* entry =
        std::find_if(entries.begin(), entries.end(), [text](const FamiliarShape& e) {
            return base_core::ascii_iequals(e.name, text);
        });
    if (entry == entries.end()) {
        return std::nullopt;
    }
    return entry->frets;
}

} // namespace fret_core::familiar_shapes
