// The locked read-change-write of the update settings file.
#include "settings/locked_update.hpp"

#include "file/temp_file.hpp"
#include "settings/prefs_error.hpp"

#include <base_core/file/posix.hpp>
#include <base_core/file/system_error.hpp>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace update_kit {
namespace {

constexpr std::string_view lock_file_name = "updates.lock";

// The settings file's path and folder, and the open lock file holding the
// exclusive lock; dropping it closes the file, which releases the lock.
class SettingsLock {
public:
    SettingsLock(std::string path, std::string folder, int descriptor) noexcept
        : path_(std::move(path)), folder_(std::move(folder)), descriptor_(descriptor) {}
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    SettingsLock(SettingsLock&& other) noexcept
        : path_(std::move(other.path_)), folder_(std::move(other.folder_)),
          descriptor_(std::exchange(other.descriptor_, -1)) {}
    SettingsLock& operator=(SettingsLock&&) = delete;
    ~SettingsLock() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] const std::string& folder() const noexcept { return folder_; }

private:
    std::string path_;
    std::string folder_;
    int descriptor_;
};

// Finds the file, creates its folder and takes the lock, waiting as long as
// another holder keeps it.
std::expected<SettingsLock, std::string> lock_settings(std::string_view product) {
    auto path = update_prefs_path(product);
    if (!path) {
        return std::unexpected(path.error());
    }
    std::string folder = std::filesystem::path(*path).parent_path().string();
    if (folder.empty()) {
        return std::unexpected(prefs_message(PrefsErrorKind::InvalidSettingsDirectory));
    }
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) {
        return std::unexpected(base_core::system_error_text(created.value()));
    }
    // The lock file is never written and never deleted, so every instance
    // meets on the same file.
    const std::string lock_path = base_core::posix::join_path(folder, lock_file_name);
    const auto descriptor =
        base_core::posix::open_at(AT_FDCWD, lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (!descriptor) {
        return std::unexpected(base_core::system_error_text(descriptor.error()));
    }
    SettingsLock lock(std::move(*path), std::move(folder), *descriptor);
    if (const int error_number = base_core::posix::lock_exclusive_wait(*descriptor);
        error_number != 0) {
        return std::unexpected(base_core::system_error_text(error_number));
    }
    return lock;
}

// Replaces updates.json with `prefs` through a temporary file in its folder.
std::expected<void, std::string> write_prefs(const SettingsLock& lock, const Prefs& prefs) {
    auto temp = create_temp_file(lock.folder());
    if (!temp) {
        return std::unexpected(temp.error());
    }
    if (auto written = write_temp_file(*temp, serialize_prefs(prefs)); !written) {
        return std::unexpected(written.error());
    }
    if (auto synced = sync_temp_file(*temp); !synced) {
        return std::unexpected(synced.error());
    }
    if (auto persisted = persist_temp_file(std::move(*temp), lock.path()); !persisted) {
        return std::unexpected(persisted.error());
    }
    // The new name is in place; flushing the folder makes the rename itself
    // durable. A failure here loses nothing that was not already written, so
    // the record still counts as written.
    (void)base_core::temp_file::sync_directory(lock.folder());
    return {};
}

template <typename Change>
std::expected<Prefs, std::string> locked_update(std::string_view product, Change&& change) {
    const auto lock = lock_settings(product);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    auto prefs = read_prefs(lock->path());
    if (!prefs) {
        return std::unexpected(prefs.error());
    }
    change(*prefs);
    if (auto written = write_prefs(*lock, *prefs); !written) {
        return std::unexpected(written.error());
    }
    return prefs;
}

} // namespace

std::uint64_t unix_now_secs() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::expected<Prefs, std::string> set_pending(std::string_view product, std::string_view version) {
    return locked_update(product,
                         [version](Prefs& prefs) { prefs.pending = std::string(version); });
}

std::expected<Prefs, std::string> clear_pending_if(std::string_view product,
                                                   std::string_view version) {
    return locked_update(product, [version](Prefs& prefs) {
        if (prefs.pending == version) {
            prefs.pending.reset();
        }
    });
}

std::expected<Prefs, std::string> set_automatic(std::string_view product, bool automatic) {
    return locked_update(product, [automatic](Prefs& prefs) { prefs.automatic = automatic; });
}

std::expected<CheckClaim, std::string> claim_check(std::string_view product, bool automatic) {
    return claim_check_at(product, automatic, unix_now_secs());
}

std::expected<CheckClaim, std::string> claim_check_at(std::string_view product, bool automatic,
                                                      std::uint64_t now) {
    bool due = false;
    auto written = locked_update(product, [&](Prefs& prefs) {
        if (automatic && !prefs.automatic) {
            return;
        }
        // A user's request is always due; an automatic one is due a day
        // after the last check, or at once when the clock went back.
        due = !automatic || now < prefs.last_check ||
              now - prefs.last_check >= automatic_check_interval_seconds;
        if (due) {
            prefs.last_check = now;
        }
    });
    if (!written) {
        return std::unexpected(written.error());
    }
    return CheckClaim{std::move(*written), due};
}

std::expected<LoadedPrefs, std::string> load_update_prefs(std::string_view product,
                                                          std::string_view running_version) {
    const auto path = update_prefs_path(product);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto first = read_prefs(*path);
    if (!first) {
        return std::unexpected(first.error());
    }
    if (!first->pending) {
        return LoadedPrefs{std::move(*first), std::nullopt};
    }
    auto pending = parse_semantic_version(*first->pending);
    const auto running = parse_semantic_version(running_version);
    if (!pending || !running || *running < *pending) {
        return LoadedPrefs{std::move(*first), std::nullopt};
    }
    // The unlocked read only suggests; the locked re-read decides.
    const auto lock = lock_settings(product);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    auto second = read_prefs(lock->path());
    if (!second) {
        return std::unexpected(second.error());
    }
    std::optional<SemanticVersion> completed;
    if (second->pending == first->pending) {
        second->pending.reset();
        completed = std::move(pending);
    }
    if (auto written = write_prefs(*lock, *second); !written) {
        return std::unexpected(written.error());
    }
    return LoadedPrefs{std::move(*second), std::move(completed)};
}

} // namespace update_kit
