// The checks every reader fuzz target makes of what it read: a failure points
// inside the input and says something; whatever reads writes and reads back as
// the same value, with a stable text.
#pragma once

#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/json/error.hpp>
#include <lutmora_engine/infra/json/value.hpp>

#include <base_core/invariant.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lutmora_fuzz {

namespace json = lutmora_engine::json;
namespace json_value = lutmora_engine::json_value;

inline void check_failure(const json::Error& error, std::string_view input) {
    std::size_t lines = 1;
    for (const char c : input) {
        lines += c == '\n' ? 1 : 0;
    }
    LUTMORA_INVARIANT(error.position.line >= 1 && error.position.line <= lines,
                      "a failure's line lies inside the input");
    LUTMORA_INVARIANT(error.position.column <= input.size(),
                      "a failure's column lies inside the input");
    LUTMORA_INVARIANT(!error.message().empty(), "every failure has a message");
}

// Checks that whatever reads writes and reads back the same; returns the value
// read, or nullopt when reading failed.
template <json::Codec C>
std::optional<typename C::Value> check_record(std::string_view input,
                                              json::Layout layout = json::Layout::Pretty) {
    auto value = json::from_slice<C>(input);
    if (!value) {
        check_failure(value.error(), input);
        return std::nullopt;
    }
    const std::string written = json::to_text<C>(*value, layout);
    const auto reread = json::from_slice<C>(written);
    LUTMORA_INVARIANT(reread.has_value() && *reread == *value,
                      "a record reads back from its own text");
    LUTMORA_INVARIANT(json::to_text<C>(*reread, layout) == written, "a record's text is stable");
    const std::string through_value =
        json_value::to_text(json::to_value<C>(*value), json::Layout::Compact);
    const auto from_value = json::from_slice<C>(through_value);
    LUTMORA_INVARIANT(from_value.has_value() && *from_value == *value,
                      "a record reads back from its untyped form");
    return std::move(*value);
}

} // namespace lutmora_fuzz
