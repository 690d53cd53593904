// Creating the instance's own recovery session. The session is assembled
// under a hidden name and appears under its real name only once its lock is
// held, so that another instance's listing can never claim it first.
#include <lutmora_engine/infra/recovery/store.hpp>

#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/file/system_error.hpp>

#include "infra/file/posix.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lutmora_engine::recovery {
namespace {

// A session under construction: listings only consider names that begin
// with "session-", so this one is never claimed.
constexpr std::string_view hidden_name_prefix = ".new-session-";
constexpr mode_t session_permissions = 0700;
constexpr mode_t created_directory_permissions = 0777; // less the file-creation mask
constexpr mode_t ownership_permissions = 0666;         // less the file-creation mask

StoreFailure failure(StoreFailureKind kind, std::string subject = {}) {
    return StoreFailure{kind, std::move(subject), {}};
}

StoreFailure system_failure(StoreFailureKind kind, int error_number) {
    return failure(kind, system_error_text(error_number));
}

// A name of `prefix` and six random letters or digits.
std::expected<std::string, StoreFailure> random_session_name(std::string_view prefix) {
    auto name = posix::random_name(prefix, session_random_characters);
    if (!name) {
        return std::unexpected(system_failure(StoreFailureKind::CreateSession, name.error()));
    }
    return std::move(*name);
}

// The root and the missing directories above it, the root first: these
// are created, and each one's parent flushed once the session exists.
std::expected<std::vector<std::string>, StoreFailure> missing_directories(std::string_view root) {
    std::vector<std::string> missing;
    std::string path(root);
    while (true) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0) {
            return missing;
        }
        if (errno != ENOENT) {
            return std::unexpected(system_failure(StoreFailureKind::System, errno));
        }
        missing.push_back(path);
        std::string parent = atomic_file::directory_of(path);
        if (parent == path) {
            return missing;
        }
        path = std::move(parent);
    }
}

// Creates them from the top down; one made meanwhile by someone else is
// fine.
std::expected<void, StoreFailure> create_directories(const std::vector<std::string>& missing) {
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), created_directory_permissions) != 0 && errno != EEXIST) {
            return std::unexpected(system_failure(StoreFailureKind::CreateDirectory, errno));
        }
    }
    return {};
}

// The root must be a directory itself, not a link to one.
std::expected<StoreDirectory, StoreFailure> open_root_directory(std::string_view root) {
    const std::string path(root);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::unexpected(system_failure(StoreFailureKind::System, errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected(failure(StoreFailureKind::RootNotDirectory));
    }
    auto directory = StoreDirectory::open(root);
    if (!directory) {
        // Replaced by a link or a file since the lookup.
        if (directory.error() == ELOOP || directory.error() == ENOTDIR) {
            return std::unexpected(failure(StoreFailureKind::RootNotDirectory));
        }
        return std::unexpected(system_failure(StoreFailureKind::System, directory.error()));
    }
    return std::move(*directory);
}

// An empty hidden directory may be another instance's between its creation
// and its ownership file; only one this old is taken for a killed one's.
constexpr std::int64_t empty_hidden_directory_age_s = 600;

// Removes one hidden directory an instance killed while assembling its
// session left behind: ours, holding nothing but an ownership file nobody
// holds locked (the lock dies with its process), or nothing at all for long
// enough. Anything else stays, since its owner may still be at work.
void remove_if_abandoned(int root_descriptor, const char* name) noexcept {
    const auto directory =
        posix::open_at(root_descriptor, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!directory) {
        return;
    }
    struct stat status {};
    if (::fstat(*directory, &status) != 0 || status.st_uid != ::geteuid()) {
        ::close(*directory);
        return;
    }
    const std::string ownership(ownership_file_name);
    const auto owner = posix::open_at(*directory, ownership.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (owner) {
        struct stat owned {};
        if (::fstat(*owner, &owned) == 0 && S_ISREG(owned.st_mode) &&
            posix::lock_exclusive_now(*owner) == 0) {
            ::unlinkat(*directory, ownership.c_str(), 0);
            // Fails, and keeps the directory, when anything else is inside.
            ::unlinkat(root_descriptor, name, AT_REMOVEDIR);
        }
        ::close(*owner);
    } else if (owner.error() == ENOENT &&
               std::time(nullptr) - status.st_mtime >= empty_hidden_directory_age_s) {
        ::unlinkat(root_descriptor, name, AT_REMOVEDIR);
    }
    ::close(*directory);
}

// Sweeps the root for the hidden directories of killed instances.
void remove_abandoned_hidden_directories(const StoreDirectory& root) noexcept {
    const auto listed = posix::open_at(root.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!listed) {
        return;
    }
    DIR* const listing = ::fdopendir(*listed);
    if (listing == nullptr) {
        ::close(*listed);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (posix::is_random_name(entry->d_name, hidden_name_prefix, session_random_characters)) {
            remove_if_abandoned(root.descriptor(), entry->d_name);
        }
    }
    ::closedir(listing);
}

struct HiddenDirectory {
    std::string name;
    StoreDirectory directory;
};

// A new hidden directory with permissions 0700 exactly, never one that
// existed before.
std::expected<HiddenDirectory, StoreFailure> make_hidden_directory(const StoreDirectory& root) {
    for (int attempt = 0; attempt < session_name_attempts; ++attempt) {
        const auto name = random_session_name(hidden_name_prefix);
        if (!name) {
            return std::unexpected(name.error());
        }
        const std::string& hidden = *name;
        if (::mkdirat(root.descriptor(), hidden.c_str(), session_permissions) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return std::unexpected(system_failure(StoreFailureKind::CreateSession, errno));
        }
        auto directory = root.open_child(hidden);
        if (!directory) {
            return std::unexpected(
                system_failure(StoreFailureKind::CreateSession, directory.error()));
        }
        // The file-creation mask may have narrowed the mode; the session's
        // permissions are 0700 whatever it is.
        if (::fchmod(directory->descriptor(), session_permissions) != 0) {
            return std::unexpected(system_failure(StoreFailureKind::CreateSession, errno));
        }
        return HiddenDirectory{hidden, std::move(*directory)};
    }
    return std::unexpected(system_failure(StoreFailureKind::CreateSession, EEXIST));
}

// The ownership file, created exclusively, and its lock.
std::expected<int, StoreFailure> create_locked_ownership(const StoreDirectory& session) {
    const auto descriptor = open_at(session.descriptor(), ownership_file_name,
                                    O_RDWR | O_CREAT | O_EXCL, ownership_permissions);
    if (!descriptor) {
        return std::unexpected(system_failure(StoreFailureKind::System, descriptor.error()));
    }
    if (const int error_number = posix::lock_exclusive_now(*descriptor); error_number != 0) {
        ::close(*descriptor);
        return std::unexpected(system_failure(StoreFailureKind::OwnNewSession, error_number));
    }
    // Another instance's sweep may have taken the file, not yet locked, for
    // a killed instance's and removed it.
    struct stat status {};
    if (::fstat(*descriptor, &status) == 0 && status.st_nlink == 0) {
        ::close(*descriptor);
        return std::unexpected(system_failure(StoreFailureKind::OwnNewSession, ENOENT));
    }
    return *descriptor;
}

// Moves the hidden directory to `name` unless an entry of that name exists.
// Where the file system cannot refuse atomically, a lookup comes first: the
// only directories that appear under session names are renamed into place
// holding their ownership file, so the plain rename, which replaces only an
// empty directory, cannot replace one of them.
int rename_into_place(const StoreDirectory& root, const std::string& hidden,
                      const std::string& name) {
    if (::renameat2(root.descriptor(), hidden.c_str(), root.descriptor(), name.c_str(),
                    RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (!posix::rename_noreplace_unsupported(errno)) {
        return errno;
    }
    struct stat status {};
    if (::fstatat(root.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return ::renameat(root.descriptor(), hidden.c_str(), root.descriptor(), name.c_str()) == 0
               ? 0
               : errno;
}

// Moves the locked session to the first free "session-" name.
std::expected<std::string, StoreFailure> publish_session_name(const StoreDirectory& root,
                                                              const std::string& hidden) {
    for (int attempt = 0; attempt < session_name_attempts; ++attempt) {
        auto name = random_session_name(session_name_prefix);
        if (!name) {
            return name;
        }
        const int error_number = rename_into_place(root, hidden, *name);
        if (error_number == 0) {
            return name;
        }
        if (error_number != EEXIST && error_number != ENOTEMPTY) {
            return std::unexpected(system_failure(StoreFailureKind::CreateSession, error_number));
        }
    }
    return std::unexpected(system_failure(StoreFailureKind::CreateSession, EEXIST));
}

} // namespace

std::expected<RecoverySession, StoreFailure> RecoveryStore::create_session(std::string_view root) {
    const auto missing = missing_directories(root);
    if (!missing) {
        return std::unexpected(missing.error());
    }
    if (auto created = create_directories(*missing); !created) {
        return std::unexpected(created.error());
    }
    auto root_directory = open_root_directory(root);
    if (!root_directory) {
        return std::unexpected(root_directory.error());
    }
    remove_abandoned_hidden_directories(*root_directory);
    auto hidden = make_hidden_directory(*root_directory);
    if (!hidden) {
        return std::unexpected(hidden.error());
    }
    const auto lock = create_locked_ownership(hidden->directory);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    // The session owns the lock from here on and releases it on every path.
    RecoverySession session(hidden->name, std::move(hidden->directory), *lock);
    auto name = publish_session_name(*root_directory, hidden->name);
    if (!name) {
        return std::unexpected(name.error());
    }
    session.rename(*name, root_directory->entry_path(*name));

    if (auto marker = write_state(session, MarkerFile::State, 0, Disposition::Unsaved); !marker) {
        return std::unexpected(marker.error());
    }
    if (auto synced = root_directory->sync(); !synced) {
        return std::unexpected(
            system_failure(StoreFailureKind::SessionDirectoryDurability, synced.error()));
    }
    for (const std::string& created : *missing) {
        if (auto synced = atomic_file::sync_directory(atomic_file::directory_of(created));
            !synced) {
            return std::unexpected(
                system_failure(StoreFailureKind::DirectoryDurability, synced.error()));
        }
    }
    return session;
}

} // namespace lutmora_engine::recovery
