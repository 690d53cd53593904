// Id derivation through ImGui's seeded hashers.
#include <quira_kit/host/id.hpp>

#include <imgui_internal.h>

namespace quira_kit {
namespace {

ImGuiID never_zero(ImGuiID value) noexcept {
    return value == 0 ? 1 : value;
}

// ImHashStr reads a zero-terminated string when given a size of 0, so the
// empty text is handled here: hashing nothing leaves the seed.
ImGuiID hash_text(std::string_view text, ImGuiID seed) noexcept {
    if (text.empty()) {
        return seed;
    }
    return ImHashStr(text.data(), text.size(), seed);
}

} // namespace

Id Id::of(std::string_view text) noexcept {
    return Id(never_zero(hash_text(text, 0)));
}

Id Id::of(std::string_view first, std::string_view second) noexcept {
    return of(first).with(second);
}

Id Id::from_imgui(ImGuiID value) noexcept {
    return Id(never_zero(value));
}

Id Id::with(std::string_view text) const noexcept {
    return Id(never_zero(hash_text(text, value_)));
}

Id Id::with(int index) const noexcept {
    return Id(never_zero(ImHashData(&index, sizeof(index), value_)));
}

Id Id::with_salt(std::uint64_t salt) const noexcept {
    return Id(never_zero(ImHashData(&salt, sizeof(salt), value_)));
}

} // namespace quira_kit
