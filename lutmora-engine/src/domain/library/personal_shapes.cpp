// The personal shape library: the entry that saves the sketch under a name,
// a saved shape put back into the sketch, and entries added and deleted.
#include "domain/library/personal_shapes.hpp"

#include "domain/document/draft.hpp"
#include "domain/document/shape_name.hpp"

#include <base_core/invariant.hpp>
#include <base_core/utf8.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace lutmora_engine::library {
namespace {

// The name as stored: trimmed of white space at both ends and 1..80 Unicode
// scalar values long. A name that is not well-formed UTF-8 is refused as
// well: it could not be written into the project file and read back.
std::optional<std::string> stored_name(std::string_view name) {
    const std::string_view trimmed = base_core::trim_white_space(name);
    if (!detail::valid_shape_name(trimmed) || !base_core::is_valid_utf8(trimmed)) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// 1 for an empty library, else one above the largest id present; none when
// that id is already the largest 64-bit value.
std::optional<std::uint64_t> next_shape_id(const std::vector<SavedShape>& library) {
    if (library.empty()) {
        return 1;
    }
    const std::uint64_t largest = std::ranges::max(library, {}, &SavedShape::id).id;
    if (largest == std::numeric_limits<std::uint64_t>::max()) {
        return std::nullopt;
    }
    return largest + 1;
}

// The open pitches the entry sounded with: its custom pitches, or its named
// tuning's, plus its capo.
std::expected<OpenPitches, TuningError> saved_sounding_pitches(const SavedShape& entry) {
    auto open = tuning::open_pitches(entry.tuning, entry.custom_tuning);
    if (!open) {
        return std::unexpected(std::move(open.error()));
    }
    return tuning::with_capo(*open, entry.capo);
}

// The entry's shape and intent as the draft of a free sketch, held as they
// were saved.
void load_into_draft(Document& document, const SavedShape& entry) {
    document.cursor.reset();
    document.draft = entry.shape;
    document.draft_intent = entry.intent;
    document.draft_intent.keep_shape = true;
    document.draft_intent.author_fingering = true;
}

} // namespace

std::expected<SavedShape, LibraryError> saved_draft(const Document& current,
                                                    std::string_view name) {
    std::optional<std::string> stored = stored_name(name);
    if (!stored) {
        return std::unexpected(LibraryError::plain(LibraryErrorKind::InvalidName));
    }
    if (current.library.size() >= max_library_shapes) {
        return std::unexpected(LibraryError::plain(LibraryErrorKind::LibraryFull));
    }
    const Shape& draft = current.draft;
    if (!draft.frets) {
        return std::unexpected(LibraryError::plain(LibraryErrorKind::NoConcreteShape));
    }
    if (std::ranges::none_of(*draft.frets, &StringFret::sounds)) {
        return std::unexpected(LibraryError::plain(LibraryErrorKind::NothingSounds));
    }
    if (auto fits = draft.validate_with_intent(current, current.draft_intent); !fits) {
        return std::unexpected(LibraryError::of(std::move(fits.error())));
    }
    const std::optional<std::uint64_t> id = next_shape_id(current.library);
    if (!id) {
        return std::unexpected(LibraryError::plain(LibraryErrorKind::IdentityExhausted));
    }
    return SavedShape{*id,
                      std::move(*stored),
                      draft,
                      current.draft_intent,
                      current.tuning,
                      current.custom_tuning,
                      current.capo};
}

std::expected<Document, LibraryError> with_shape_in_draft(const Document& current, std::uint64_t id,
                                                          bool adopt_instrument) {
    const auto found = std::ranges::find(current.library, id, &SavedShape::id);
    if (found == current.library.end()) {
        return std::unexpected(LibraryError::plain(LibraryErrorKind::MissingShape));
    }
    const SavedShape entry = *found;
    auto saved_sounding = saved_sounding_pitches(entry);
    if (!saved_sounding) {
        return std::unexpected(LibraryError::of(ValidationError::of(saved_sounding.error())));
    }

    Document next = current;
    if (adopt_instrument) {
        load_into_draft(next, entry);
        auto adopted = next.change_instrument(entry.tuning, entry.custom_tuning, entry.capo);
        if (!adopted) {
            return std::unexpected(LibraryError::of(std::move(adopted.error())));
        }
        next = std::move(*adopted);
    }
    load_into_draft(next, entry);
    if (!adopt_instrument && *saved_sounding != current.sounding_open_pitches()) {
        // The same frets under other open strings sound other notes.
        LUTMORA_INVARIANT(next.draft.frets.has_value(), "validated personal shape");
        detail::describe_draft_from_frets(next, *next.draft.frets);
    }
    if (auto checked = next.validate(); !checked) {
        return std::unexpected(LibraryError::of(std::move(checked.error())));
    }
    return next;
}

Document with_entry(const Document& current, SavedShape entry) {
    Document next = current;
    next.library.push_back(std::move(entry));
    return next;
}

Document without_entry(const Document& current, std::uint64_t id) {
    Document next = current;
    std::erase_if(next.library, [id](const SavedShape& entry) { return entry.id == id; });
    return next;
}

} // namespace lutmora_engine::library
