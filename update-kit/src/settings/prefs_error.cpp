// Sentences of the update settings file's own failures.
#include "settings/prefs_error.hpp"

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace update_kit {
namespace {

// Pairs each kind of settings failure with one sentence and builds the finished text from that
// pair. prefs_message looks the kind up in the table and fills the sentence's {} slots from left
// to right.
constexpr std::array<base_core::MessageRow<PrefsErrorKind>, 9> prefs_sentences{{
    {PrefsErrorKind::NoConfigurationDirectory, "No user configuration directory"},
    {PrefsErrorKind::InvalidSettingsDirectory, "Invalid update settings directory"},
    {PrefsErrorKind::NotRegularFile, "The update settings file is not a regular file."},
    {PrefsErrorKind::TooLarge, "The update settings file exceeds the size limit of 1 MiB."},
    {PrefsErrorKind::NotARecord, "invalid type: expected struct Prefs"},
    {PrefsErrorKind::MissingKey, "missing key \"{}\" in struct Prefs"},
    {PrefsErrorKind::DuplicateKey, "duplicate key \"{}\""},
    {PrefsErrorKind::WrongType, "invalid type for \"{}\": expected {}"},
    {PrefsErrorKind::WrongLength, "invalid length {}, expected struct Prefs with 3 elements"},
}};
static_assert(base_core::rows_in_order(prefs_sentences));

} // namespace

std::string prefs_message(PrefsErrorKind kind, std::string_view first, std::string_view second) {
    // fmt ignores arguments beyond the slots, so both values are passed whatever the kind.
    // WrongLength with first "2" gives "invalid length 2, expected struct Prefs with 3 elements"
    // and leaves second unused.
    return fmt::format(fmt::runtime(base_core::sentence_of(kind, prefs_sentences)), first, second);
}

} // namespace update_kit
