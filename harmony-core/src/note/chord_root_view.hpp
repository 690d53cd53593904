// The allocation-free form of splitting a chord root, shared by the readers
// of chord symbols inside this component.
#pragma once

#include <harmony_core/note/harmony_error.hpp>

#include <expected>
#include <string_view>

namespace harmony_core::detail {

// Root and remainder as sub-views of the symbol handed in.
struct ChordRootView {
    std::string_view root;
    std::string_view remainder;
};

// `split_chord_root` without copying: the views point into `symbol`.
[[nodiscard]] std::expected<ChordRootView, HarmonyError>
split_chord_root_view(std::string_view symbol);

// The music flat and sharp signs in UTF-8.
inline constexpr std::string_view music_flat_sign = "\u266D";
inline constexpr std::string_view music_sharp_sign = "\u266F";

} // namespace harmony_core::detail
