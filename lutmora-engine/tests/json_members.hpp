// Reading members of the acceptance documents in tests.
#pragma once

#include <lutmora_engine/infra/json/value.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace acceptance_test {

using lutmora_engine::json_value::Value;

// The member `name` of an object; a missing one fails the test by throwing.
inline const Value& member(const Value& object, std::string_view name) {
    const Value* found = object.as_object()->find(name);
    if (found == nullptr) {
        throw std::runtime_error("no member " + std::string(name));
    }
    return *found;
}

inline std::uint64_t integer(const Value& object, std::string_view name) {
    return *member(object, name).as_number()->as_u64();
}

inline std::string compact(const Value& value) {
    return lutmora_engine::json_value::to_text(value, lutmora_engine::json::Layout::Compact);
}

} // namespace acceptance_test
