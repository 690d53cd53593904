// The per-id memory of one GUI context: whatever a kit widget or view must
// keep from one frame to the next, keyed by an id and the value's type.
//
// - The same id holds one value of each type independently; a lookup with
//   another type finds nothing.
// - Values are copied in and out; no accessor hands out a reference.
// - An entry is temporary (lives until removed or the context ends) or
//   persisted: a text written out with the toolkit's memory (see `Host`) and
//   read back at the next start. Lookups see only what was stored in this
//   run; persisted texts loaded from the last run are kept so that the next
//   save writes them again, but nothing reads them.
// - Each accessor takes the memory's lock once, shared for reads and
//   exclusive for writes; `update` reads, computes and writes under one
//   exclusive lock. The lock is never held across calls.
#pragma once

#include <quira_kit/host/id.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace quira_kit {

class KitMemory {
public:
    // The value of type T under `id`, if one was stored.
    template <typename T>
    [[nodiscard]] std::optional<T> get(Id id) const {
        std::shared_lock lock(mutex_);
        const auto found = entries_.find(Key{id.value(), typeid(T)});
        if (found == entries_.end()) {
            return std::nullopt;
        }
        return std::any_cast<T>(found->second.value);
    }

    // Replaces the entry of type T under `id` with a temporary value.
    template <typename T>
    void store(Id id, T value) {
        std::unique_lock lock(mutex_);
        entries_.insert_or_assign(Key{id.value(), typeid(T)}, Entry{std::move(value), false});
    }

    // Removes the entry of type T under `id` and returns its value.
    template <typename T>
    [[nodiscard]] std::optional<T> take(Id id) {
        std::unique_lock lock(mutex_);
        const auto found = entries_.find(Key{id.value(), typeid(T)});
        if (found == entries_.end()) {
            return std::nullopt;
        }
        std::optional<T> value(std::any_cast<T>(std::move(found->second.value)));
        entries_.erase(found);
        return value;
    }

    // Removes the entry of type T under `id`, if any.
    template <typename T>
    void remove(Id id) {
        std::unique_lock lock(mutex_);
        entries_.erase(Key{id.value(), typeid(T)});
    }

    // One read-modify-write of the entry of type T under `id`, under one
    // exclusive lock: `step` receives the entry (empty when absent), may
    // change or empty it, and its result is returned. An empty slot after the
    // step removes the entry. `step` must not touch this memory.
    template <typename T, typename Step>
    decltype(auto) update(Id id, Step&& step) {
        std::unique_lock lock(mutex_);
        const Key key{id.value(), typeid(T)};
        const auto found = entries_.find(key);
        std::optional<T> slot;
        if (found != entries_.end()) {
            slot = std::any_cast<T>(found->second.value);
        }
        struct WriteBack {
            KitMemory& memory;
            const Key& key;
            std::optional<T>& slot;
            ~WriteBack() {
                if (slot) {
                    memory.entries_.insert_or_assign(key, Entry{std::move(*slot), false});
                } else {
                    memory.entries_.erase(key);
                }
            }
        } write_back{*this, key, slot};
        return std::invoke(std::forward<Step>(step), slot);
    }

    // Stores a text under `id` that is written out with the toolkit's memory.
    // It is also the `std::string` entry of that id for this run's lookups.
    void persist(Id id, std::string text);

    // Every persisted text to be written: this run's, then those loaded from
    // the last run that this run did not replace; in id order.
    [[nodiscard]] std::map<ImGuiID, std::string> persisted_texts() const;

    // A persisted text from the last run (the settings reader's entry point).
    void load_persisted(ImGuiID id, std::string text);

    // Called after every `persist`, outside the lock; the host uses it to
    // mark the toolkit's memory as changed.
    void on_persist(std::function<void()> callback);

private:
    struct Key {
        ImGuiID id;
        std::type_index type;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::type_index>{}(key.type) * 31u + key.id;
        }
    };
    struct Entry {
        std::any value;
        bool persisted = false;
    };

    mutable std::shared_mutex mutex_;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::map<ImGuiID, std::string> loaded_;
    std::function<void()> on_persist_;
};

} // namespace quira_kit
