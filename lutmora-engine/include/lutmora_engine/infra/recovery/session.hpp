// A recovery session this instance holds: its directory and the open
// ownership file whose advisory lock marks it as owned.
#pragma once

#include <lutmora_engine/infra/recovery/store_directory.hpp>

#include <string>

namespace lutmora_engine::recovery {

// Move-only. Dropping it closes `ownership.lock`, which releases the lock,
// and the directory's descriptor; the files stay.
class RecoverySession {
public:
    // Takes ownership of `lock_descriptor`, an open `ownership.lock` inside
    // `directory` on which the exclusive lock is held.
    RecoverySession(std::string name, StoreDirectory directory, int lock_descriptor) noexcept;
    RecoverySession(RecoverySession&& other) noexcept;
    RecoverySession& operator=(RecoverySession&& other) noexcept;
    RecoverySession(const RecoverySession&) = delete;
    RecoverySession& operator=(const RecoverySession&) = delete;
    ~RecoverySession();

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] const StoreDirectory& directory() const noexcept { return directory_; }
    [[nodiscard]] int lock_descriptor() const noexcept { return lock_descriptor_; }

    // The directory was renamed to `name` at `path` while held (a new
    // session moved into place); the lock and descriptors stay.
    void rename(std::string name, std::string path);

private:
    std::string name_;
    StoreDirectory directory_;
    int lock_descriptor_ = -1;
};

} // namespace lutmora_engine::recovery
