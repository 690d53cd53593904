// The model's personal shape library: saving the sketch under a name, putting
// a saved shape back into the sketch, and deleting one, each one undoable
// step.
#include <lutmora_engine/domain/model/history.hpp>

#include "domain/library/personal_shapes.hpp"

#include <utility>

namespace lutmora_engine {

std::expected<std::uint64_t, LibraryError> Model::save_personal_shape(std::string_view name) {
    auto entry = library::saved_draft(document_, name);
    if (!entry) {
        return std::unexpected(std::move(entry.error()));
    }
    const std::uint64_t id = entry->id;
    edit_library(std::move(*entry));
    return id;
}

std::expected<void, LibraryError> Model::use_personal_shape(std::uint64_t id,
                                                            bool adopt_instrument) {
    auto next = library::with_shape_in_draft(document_, id, adopt_instrument);
    if (!next) {
        return std::unexpected(std::move(next.error()));
    }
    commit(std::move(*next));
    return {};
}

void Model::delete_personal_shape(std::uint64_t id) {
    commit(library::without_entry(document_, id));
}

void Model::edit_library(SavedShape entry) {
    commit(library::with_entry(document_, std::move(entry)));
}

} // namespace lutmora_engine
