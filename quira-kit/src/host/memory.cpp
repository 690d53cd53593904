// Persisted texts of the per-id memory.
#include <quira_kit/host/memory.hpp>

namespace quira_kit {

void KitMemory::persist(Id id, std::string text) {
    {
        std::unique_lock lock(mutex_);
        entries_.insert_or_assign(Key{id.value(), typeid(std::string)},
                                  Entry{std::move(text), true});
    }
    // The callback runs after the inner block has released mutex_, so it may call persisted_texts,
    // which takes the same lock, without deadlocking.
    if (on_persist_) {
        on_persist_();
    }
}

std::map<ImGuiID, std::string> KitMemory::persisted_texts() const {
    std::shared_lock lock(mutex_);
    std::map<ImGuiID, std::string> texts;
    for (const auto& [key, entry] : entries_) {
        if (entry.persisted) {
            // A persisted entry must hold a std::string, as persist stores it; with another type
            // this any_cast would throw.
            texts.emplace(key.id, std::any_cast<const std::string&>(entry.value));
        }
    }
    texts.insert(loaded_.begin(), loaded_.end()); // keeps this run's on a clash
    return texts;
}

void KitMemory::load_persisted(ImGuiID id, std::string text) {
    std::unique_lock lock(mutex_);
    // A second load for the same id replaces the first, and loading does not run the persist
    // callback.
    loaded_.insert_or_assign(id, std::move(text));
}

void KitMemory::on_persist(std::function<void()> callback) {
    on_persist_ = std::move(callback);
}

} // namespace quira_kit
