// Failure sentences of the recovery layers: rows with up to two "{}" slots,
// filled from a failure's two texts.
#pragma once

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <span>
#include <string>

namespace lutmora_engine::recovery::detail {

// The row's sentence of `kind` with `subject` in its first slot and `cause`
// in its second; a sentence with fewer slots ignores the rest. The rows are
// each layer's own constants, so formatting cannot meet a bad pattern.
template <typename Kind>
[[nodiscard]] std::string slot_sentence(Kind kind,
                                        std::span<const base_core::MessageRow<Kind>> rows,
                                        const std::string& subject, const std::string& cause) {
    return fmt::format(fmt::runtime(base_core::sentence_of(kind, rows)), subject, cause);
}

} // namespace lutmora_engine::recovery::detail
