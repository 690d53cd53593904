// Atomic publication of a file's whole content, and the temporary files it
// and the export writers use.
#pragma once

#include <base_core/file/temp_file.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace lutmora_engine::atomic_file {

// The temporary-file facility is base-core's; the engine's writers give up
// after this many fresh random names ("too many temporary files exist"):
// 62^6 names make one collision already rare.
inline constexpr int temp_name_attempts = 64;

inline constexpr std::string_view not_regular_destination =
    "The destination is not a regular file; it was preserved";
using base_core::temp_file::persist_failure_prefix;
inline constexpr std::string_view durability_failure_prefix =
    "The file was atomically published, but its durability could not be confirmed: ";

using base_core::temp_file::Audience;
using base_core::temp_file::directory_of;
using base_core::temp_file::File;
using base_core::temp_file::is_temp_name;
using base_core::temp_file::persist;
using base_core::temp_file::persist_no_clobber;
using base_core::temp_file::PersistError;
using base_core::temp_file::remove_abandoned_temps;
using base_core::temp_file::sync_directory;
using base_core::temp_file::TempFile;
using base_core::temp_file::TempFileError;

// A temporary file in `directory`, with the engine's number of attempts (see
// `base_core::temp_file::create_temp_in`).
[[nodiscard]] std::expected<TempFile, TempFileError>
create_temp_in(std::string_view directory, std::string_view shown_directory = {});

// Writes `bytes` as the complete new content of `destination`: a temporary
// file beside it, written, flushed, given the permissions of its `audience`
// (`Audience`: the program's own file stays 0600 less the file-creation
// mask; a user's file gets those of the file it replaces, else 0666 less
// the mask), renamed over it, then the directory flushed. Refuses a destination that exists and is
// not a regular file (a symbolic link included) with "The destination is not a regular file; it was
// preserved". On any failure before the rename the destination is untouched and no temporary file
// remains. A failed directory flush is a failure ("The file was atomically published, but its
// durability could not be confirmed: " and the cause) although the new content is in place. The
// sentences name the temporary file beside `shown_destination` when one is
// given (the path the user knows for a destination reached another way, such
// as through a descriptor's /proc path), else beside `destination`.
[[nodiscard]] std::expected<void, std::string> publish(std::string_view destination,
                                                       std::string_view bytes, Audience audience,
                                                       std::string_view shown_destination = {});

} // namespace lutmora_engine::atomic_file
