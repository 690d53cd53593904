// Fixed display sentences kept as rows of (kind, sentence), one row per
// enumerator in declaration order.
#pragma once

#include <base_core/invariant.hpp>

#include <cstddef>
#include <span>
#include <string_view>

namespace lutmora_engine::detail {

template <typename Kind>
struct MessageRow {
    Kind kind;
    std::string_view sentence;
};

// The sentence of `kind`; the row at the kind's value must carry it. A kind
// without its row is a program fault.
template <typename Kind>
[[nodiscard]] std::string_view sentence_of(Kind kind, std::span<const MessageRow<Kind>> rows) {
    const auto index = static_cast<std::size_t>(kind);
    LUTMORA_INVARIANT(index < rows.size() && rows[index].kind == kind,
                      "every error kind has its sentence row");
    return rows[index].sentence;
}

} // namespace lutmora_engine::detail
