// A reader of written modular patches, for tests only: the program never
// reads a patch back, but reading the text with an outside JSON parser and
// writing it again shows that the writer's text is well-formed JSON and
// loses nothing.
#pragma once

#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace modular_patch_reading {

// The patch the text describes, or none (with a test failure naming why)
// when it is not a patch document.
[[nodiscard]] std::optional<synth_core::modular::ModularPatch> read_patch(std::string_view text);

} // namespace modular_patch_reading
