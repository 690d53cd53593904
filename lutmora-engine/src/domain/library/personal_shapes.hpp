// The personal shape library as pure edits: the entry that saves the draft,
// a saved shape put back into the draft, and entries added and deleted. The
// model commits what they return.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/library/library_error.hpp>

#include <cstdint>
#include <expected>
#include <string_view>

namespace lutmora_engine::library {

// The draft, its intent and the instrument of `current` as a new entry named
// `name` (trimmed of white space at both ends), with the id 1 in an empty
// library, else one above the largest id. Refused, first failure in this
// order, with `InvalidName` (blank, longer than 80 characters, or not
// well-formed UTF-8), `LibraryFull` at 256 shapes, `NoConcreteShape`,
// `NothingSounds` for six muted strings, the shape check's failure, or
// `IdentityExhausted`.
[[nodiscard]] std::expected<SavedShape, LibraryError> saved_draft(const Document& current,
                                                                  std::string_view name);

// `current` with saved shape `id` in the draft of a free sketch, held as
// saved (`keep_shape` and `author_fingering` set). With `adopt_instrument`
// the document first takes the shape's tuning and capo, so it sounds as it
// did; without, a shape saved under other sounding open strings keeps its
// frets and is named and described anew from what it now sounds. Refused
// with `MissingShape`, the saved tuning's failure, the instrument change's,
// or the document check's.
[[nodiscard]] std::expected<Document, LibraryError>
with_shape_in_draft(const Document& current, std::uint64_t id, bool adopt_instrument);

// `current` with `entry` appended to the library, unchecked.
[[nodiscard]] Document with_entry(const Document& current, SavedShape entry);

// `current` without any library entry of `id`.
[[nodiscard]] Document without_entry(const Document& current, std::uint64_t id);

} // namespace lutmora_engine::library
