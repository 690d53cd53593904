// Kit ids: the GUI toolkit's own 32-bit id hash, so an id the kit derives
// from a widget's id and a fixed word is the id ImGui would give that word
// pushed under the widget. A derived id is never 0 (ImGui's "no id"): a hash
// of 0 becomes 1.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace quira_kit {

class Id {
public:
    // The id of a text at the root (hash seed 0), as `Id::of("quira-theme")`.
    [[nodiscard]] static Id of(std::string_view text) noexcept;
    // The id of the second text under the first: `of(first).with(second)`.
    [[nodiscard]] static Id of(std::string_view first, std::string_view second) noexcept;
    // Adopts an id the toolkit made (an item's id, the ID stack's top).
    [[nodiscard]] static Id from_imgui(ImGuiID value) noexcept;

    // This id combined with a text or an index, hashed as ImGui's ID stack
    // does (the parent is the seed).
    [[nodiscard]] Id with(std::string_view text) const noexcept;
    [[nodiscard]] Id with(int index) const noexcept;
    // This id combined with a caller's 64-bit salt (its eight bytes hashed).
    [[nodiscard]] Id with_salt(std::uint64_t salt) const noexcept;

    [[nodiscard]] ImGuiID value() const noexcept { return value_; }

    friend bool operator==(Id, Id) = default;

private:
    explicit Id(ImGuiID value) noexcept : value_(value) {}
    ImGuiID value_ = 1;
};

} // namespace quira_kit
