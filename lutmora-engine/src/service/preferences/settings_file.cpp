// Loading and saving the preferences file.
#include <lutmora_engine/service/preferences/settings_file.hpp>

#include "service/preferences/preferences_json.hpp"

#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/file/bounded_read.hpp>
#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/infra/json/document.hpp>

#include <base_core/file/system_path.hpp>
#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

namespace lutmora_engine::settings_file {
namespace {

static_assert(size_limit == bounded_read::preferences_limit,
              "the preferences reader and writer share one bound");

std::unexpected<LoadError> load_failure(LoadErrorKind kind, LoadError::Cause cause = {}) {
    return std::unexpected(LoadError{kind, std::move(cause)});
}

std::unexpected<SettingsSaveFailure> save_failure(std::string message, bool preserved = false) {
    return std::unexpected(SettingsSaveFailure{std::move(message), preserved});
}

// The directory the file goes in, or none when the path names no file below
// a directory (empty, or a root). A bare file name lives in the current
// directory, which needs no creating: its parent is empty.
std::optional<std::filesystem::path> parent_directory(std::string_view path) {
    const std::filesystem::path file(path);
    if (!file.has_relative_path()) {
        return std::nullopt;
    }
    return file.parent_path();
}

// Creates `directory` and every missing ancestor (permissions 0777 less the
// file-creation mask). An existing directory is fine.
std::expected<void, std::string> create_parent_directories(const std::filesystem::path& directory) {
    if (directory.empty()) {
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        return std::unexpected(system_error_text(error.value()));
    }
    return {};
}

} // namespace

std::string LoadError::message() const {
    switch (kind) {
    case LoadErrorKind::System:
        return base_core::cause_of<std::string>(*this);
    case LoadErrorKind::NotBoundedRegularFile:
        return std::string(not_bounded_regular_file);
    case LoadErrorKind::ExceedsLimit:
        return std::string(exceeds_limit);
    case LoadErrorKind::Malformed:
        return base_core::cause_of<json::Error>(*this).message();
    case LoadErrorKind::Invalid:
        return base_core::cause_of<SettingsError>(*this).message();
    }
    LUTMORA_INVARIANT(false, "a preferences load failure has a known kind");
    return {};
}

std::expected<AppPreferences, LoadError> load(std::string_view path) {
    auto bytes = bounded_read::read_file(path, bounded_read::preferences_file);
    if (!bytes) {
        bounded_read::Failure& failure = bytes.error();
        switch (failure.kind) {
        case bounded_read::FailureKind::Missing:
            return AppPreferences{};
        case bounded_read::FailureKind::System:
            return load_failure(LoadErrorKind::System, std::move(failure.text));
        case bounded_read::FailureKind::NotRegular:
        case bounded_read::FailureKind::ChangedType:
            return load_failure(LoadErrorKind::NotBoundedRegularFile);
        case bounded_read::FailureKind::TooLarge:
            return load_failure(LoadErrorKind::ExceedsLimit);
        }
        LUTMORA_INVARIANT(false, "a bounded read failure has a known kind");
    }
    auto preferences = AppPreferences::from_slice(*bytes);
    if (!preferences) {
        return load_failure(LoadErrorKind::Malformed, std::move(preferences.error()));
    }
    if (auto valid = preferences->validate(); !valid) {
        return load_failure(LoadErrorKind::Invalid, valid.error());
    }
    return std::move(*preferences);
}

std::expected<void, SettingsSaveFailure> save(std::string_view path,
                                              const AppPreferences& preferences, bool reset) {
    if (auto valid = preferences.validate(); !valid) {
        return save_failure(valid.error().message());
    }
    // Checked before the existing file is looked at or any directory is
    // made: the part of the path before the byte names another place.
    if (auto checked = base_core::system_path::checked(path); !checked) {
        return save_failure(std::move(checked.error()));
    }
    // An existing file that does not load is someone's data this program
    // cannot vouch for: it stays until the user explicitly resets.
    if (!reset) {
        if (auto existing = load(path); !existing) {
            return save_failure(std::string(unverified_prefix) + existing.error().message(), true);
        }
    }
    const auto parent = parent_directory(path);
    if (!parent) {
        return save_failure(std::string(no_parent_directory));
    }
    if (auto created = create_parent_directories(*parent); !created) {
        return save_failure(std::move(created.error()));
    }
    const std::string text =
        json::to_text<preferences_json::PreferencesCodec>(preferences, json::Layout::Pretty);
    if (text.size() > size_limit) {
        return save_failure(std::string(exceeds_limit));
    }
    if (auto published = atomic_file::publish(path, text, atomic_file::Audience::Program);
        !published) {
        return save_failure(std::move(published.error()));
    }
    return {};
}

} // namespace lutmora_engine::settings_file
