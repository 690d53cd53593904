// A user environment a test writes down: the variables it sets and the home
// directory its user database names, and nothing of the process's.
#pragma once

#include <base_core/file/user_directories.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace base_core::testing {

class FakeEnvironment final : public UserEnvironment {
public:
    // `value` none: unset.
    FakeEnvironment& set(std::string name, std::optional<std::string> value) {
        if (value) {
            variables_.insert_or_assign(std::move(name), std::move(*value));
        } else {
            variables_.erase(name);
        }
        return *this;
    }
    FakeEnvironment& set_database_home(std::optional<std::string> home) {
        database_home_ = std::move(home);
        return *this;
    }

    std::optional<std::string> variable(std::string_view name) const override {
        const auto found = variables_.find(std::string(name));
        if (found == variables_.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    std::optional<std::string> database_home() const override { return database_home_; }

private:
    std::map<std::string, std::string> variables_;
    std::optional<std::string> database_home_;
};

} // namespace base_core::testing
