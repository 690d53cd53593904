// String index and string number conversions.
#include <fret_core/pitch/class/string_state.hpp>

#include <base_core/invariant.hpp>

namespace fret_core {

// Numbers fall as indexes rise: with six strings, index 0 is string 6 and index 5 is string 1.
std::uint8_t string_number(std::size_t index) {
    LUTMORA_INVARIANT(index < string_count, "string index out of range");
    return static_cast<std::uint8_t>(string_count - index);
}

std::size_t string_index(std::uint8_t number) {
    // Zero must be refused because it would give string_count, one past the last index.
    LUTMORA_INVARIANT(number >= 1 && number <= string_count, "string number out of range");
    return string_count - number;
}

} // namespace fret_core
