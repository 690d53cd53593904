// The updater's temporary files: base-core's facility with the updater's
// number of attempts, and failure texts that name the file.
#pragma once

#include <base_core/file/temp_file.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace update_kit {

using base_core::temp_file::File;
using base_core::temp_file::TempFile;

// Fresh random names tried before giving up with "too many temporary files
// exist".
inline constexpr int temp_name_attempts = 65536;

// A new ".tmp" and six random characters in `folder`, created exclusively
// with mode 0600. Failure: the system's error text with the path tried, or
// "too many temporary files exist at path " and the folder.
[[nodiscard]] std::expected<TempFile, std::string> create_temp_file(std::string_view folder);

// Appends `bytes`. Failure: the system's error text, " at path " and the
// temporary file's path in double quotes.
[[nodiscard]] std::expected<void, std::string> write_temp_file(const TempFile& file,
                                                               std::string_view bytes);

// Flushes the file's data to stable storage. Failure: the system's error text.
[[nodiscard]] std::expected<void, std::string> sync_temp_file(const TempFile& file);

// Renames the file over `target` and returns it open under its new name.
// Failure: "failed to persist temporary file: " and the system's error text;
// the temporary file is then deleted.
[[nodiscard]] std::expected<File, std::string> persist_temp_file(TempFile file,
                                                                 std::string_view target);

} // namespace update_kit
