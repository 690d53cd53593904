// The updater's temporary files over base-core's facility.
#include "file/temp_file.hpp"

#include <base_core/file/posix.hpp>
#include <base_core/file/system_error.hpp>
#include <base_core/quoted_text.hpp>

namespace update_kit {

std::expected<TempFile, std::string> create_temp_file(std::string_view folder) {
    auto created = base_core::temp_file::create_temp_in(folder, temp_name_attempts);
    if (!created) {
        return std::unexpected(created.error().message());
    }
    return std::move(*created);
}

std::expected<void, std::string> write_temp_file(const TempFile& file, std::string_view bytes) {
    auto written = base_core::temp_file::write_all(file.descriptor(), bytes);
    if (!written) {
        return std::unexpected(written.error() + " at path " + base_core::quoted_text(file.path()));
    }
    return {};
}

std::expected<void, std::string> sync_temp_file(const TempFile& file) {
    if (const int error_number = base_core::posix::sync_descriptor(file.descriptor());
        error_number != 0) {
        return std::unexpected(base_core::system_error_text(error_number));
    }
    return {};
}

std::expected<File, std::string> persist_temp_file(TempFile file, std::string_view target) {
    // Settings and downloads stay the program's; an installed AppImage keeps
    // the permissions its installer gave the temporary file.
    auto persisted = base_core::temp_file::persist(std::move(file), target,
                                                   base_core::temp_file::Audience::Program);
    if (!persisted) {
        // Dropping the handed-back file deletes it.
        return std::unexpected(std::string(base_core::temp_file::persist_failure_prefix) +
                               persisted.error().message());
    }
    return std::move(*persisted);
}

} // namespace update_kit
