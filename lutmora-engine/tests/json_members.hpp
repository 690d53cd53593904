// Reading members of the acceptance documents in tests.
#pragma once

#include <lutmora_engine/infra/json/value.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// The frames of the events of kind `kind` ("attack", "release", "choke")
// on `string` in a trace file's document, in file order.
inline std::vector<std::uint64_t> event_frames(const Value& trace, std::string_view kind,
                                               std::uint64_t string) {
    std::vector<std::uint64_t> frames;
    for (const Value& event : *member(trace, "events").as_array()) {
        if (*member(member(event, "action"), "kind").as_string() == kind &&
            integer(event, "string") == string) {
            frames.push_back(integer(event, "frame"));
        }
    }
    return frames;
}

} // namespace acceptance_test
