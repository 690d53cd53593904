// Whole documents: one value read from the complete file content, and the
// text or untyped value written for one value.
#pragma once

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/error.hpp>
#include <lutmora_engine/infra/json/reader.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/json/writer.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace lutmora_engine::json {

// Reads exactly one value of the codec C from `bytes` (white space may come
// before and after it) and refuses anything else after it with "trailing
// characters". Stops at the first failure; no partial value escapes.
template <Codec C>
[[nodiscard]] std::expected<typename C::Value, Error> from_slice(std::string_view bytes) {
    Reader reader(bytes);
    auto value = C::read(reader);
    if (!value) {
        return value;
    }
    if (auto finished = reader.finish(); !finished) {
        return std::unexpected(std::move(finished.error()));
    }
    return value;
}

// Appends the text of `value` to `out` in the given layout.
template <Codec C>
void append_text(std::string& out, const typename C::Value& value, Layout layout) {
    TextWriter writer(out, layout);
    C::write(writer, value);
}

template <Codec C>
[[nodiscard]] std::string to_text(const typename C::Value& value, Layout layout) {
    std::string out;
    append_text<C>(out, value, layout);
    return out;
}

// The same members and values as the text, as an untyped value (objects in
// name order).
template <Codec C>
[[nodiscard]] json_value::Value to_value(const typename C::Value& value) {
    json_value::Builder builder;
    C::write(builder, value);
    return builder.take();
}

} // namespace lutmora_engine::json
