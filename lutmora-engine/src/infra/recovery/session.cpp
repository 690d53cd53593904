// The held recovery session and the lock it carries.
#include <lutmora_engine/infra/recovery/session.hpp>

#include <unistd.h>
#include <utility>

namespace lutmora_engine::recovery {

// Ties a session's name and directory to the descriptor whose flock marks it as owned. The object
// is the descriptor's sole owner: moving hands it on and leaves -1 behind, so it is closed once.
RecoverySession::RecoverySession(std::string name, StoreDirectory directory,
                                 int lock_descriptor) noexcept
    : name_(std::move(name)), directory_(std::move(directory)), lock_descriptor_(lock_descriptor) {}

RecoverySession::RecoverySession(RecoverySession&& other) noexcept
    : name_(std::move(other.name_)), directory_(std::move(other.directory_)),
      lock_descriptor_(std::exchange(other.lock_descriptor_, -1)) {}

RecoverySession& RecoverySession::operator=(RecoverySession&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released before the other's is taken over.
        if (lock_descriptor_ >= 0) {
            ::close(lock_descriptor_);
        }
        name_ = std::move(other.name_);
        directory_ = std::move(other.directory_);
        lock_descriptor_ = std::exchange(other.lock_descriptor_, -1);
    }
    return *this;
}

// Changes only the recorded name and path. The directory on disk must already have been moved, as
// create_session does; the lock is unaffected.
void RecoverySession::rename(std::string name, std::string path) {
    name_ = std::move(name);
    directory_.set_path(std::move(path));
}

RecoverySession::~RecoverySession() {
    // Closing the only descriptor of the open file releases its flock.
    if (lock_descriptor_ >= 0) {
        ::close(lock_descriptor_);
    }
}

} // namespace lutmora_engine::recovery
