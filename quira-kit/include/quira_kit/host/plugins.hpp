// State that a subsystem keeps with the GUI context for the life of the
// window, one object per type (the updater keeps its dialog state here).
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace quira_kit {

class Plugins {
public:
    // The plugin of type T, if one was inserted.
    template <typename T>
    [[nodiscard]] T* find() const noexcept {
        const auto found = plugins_.find(typeid(T));
        return found == plugins_.end() ? nullptr : static_cast<T*>(found->second.get());
    }

    // The plugin of type T, made by `make()` (returning a T) on first use.
    template <typename T, typename Make>
    T& get_or_insert(Make&& make) {
        if (T* existing = find<T>()) {
            return *existing;
        }
        return insert<T>(std::make_shared<T>(std::forward<Make>(make)()));
    }
    template <typename T>
    T& get_or_insert() {
        return get_or_insert<T>([] { return T{}; });
    }

    // Replaces the plugin of type T.
    template <typename T>
    T& insert(std::shared_ptr<T> plugin) {
        T& stored = *plugin;
        plugins_.insert_or_assign(typeid(T), std::shared_ptr<void>(std::move(plugin)));
        return stored;
    }

    template <typename T>
    void remove() {
        plugins_.erase(typeid(T));
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> plugins_;
};

} // namespace quira_kit
