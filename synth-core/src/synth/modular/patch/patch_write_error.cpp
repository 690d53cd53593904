// The display sentence of the patch writer's refusal.
#include <synth_core/synth/modular/patch/patch_write_error.hpp>

#include <base_core/message_table.hpp>

#include <array>

namespace synth_core::modular {
namespace {

constexpr std::array<base_core::MessageRow<PatchWriteError>, 1> write_sentences{{
    {PatchWriteError::IndexedParameterBound, "indexed parameter exceeds its bound"},
}};
static_assert(base_core::rows_in_order(write_sentences));

} // namespace

std::string_view message(PatchWriteError error) noexcept {
    return base_core::sentence_of(error, write_sentences);
}

} // namespace synth_core::modular
