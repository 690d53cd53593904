// Fixed display sentences kept as rows of (kind, sentence), one row per
// enumerator in declaration order; the lookup every error's `message()` goes
// through, and the cause a failure of some kind carries beside its sentence.
#pragma once

#include <base_core/invariant.hpp>

#include <array>
#include <cstddef>
#include <source_location>
#include <span>
#include <string_view>
#include <variant>

namespace base_core {

template <typename Kind>
struct MessageRow {
    Kind kind;
    std::string_view sentence;
};

// True when row i of `rows` has `key` equal to the enumerator of value i, so
// that the table may be indexed by value. Each table proves it once, beside
// itself: `static_assert(base_core::rows_in_order(table, &Row::kind))`.
template <typename Row, std::size_t N, typename Key>
[[nodiscard]] constexpr bool rows_in_order(const std::array<Row, N>& rows, Key Row::*key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].*key) != i) {
            return false;
        }
    }
    return true;
}

// The same proof for a table of message rows.
template <typename Kind, std::size_t N>
[[nodiscard]] constexpr bool rows_in_order(const std::array<MessageRow<Kind>, N>& rows) {
    return rows_in_order(rows, &MessageRow<Kind>::kind);
}

// The sentence of `kind` from a table whose rows are in order. A kind past
// the table is a program fault.
template <typename Kind>
[[nodiscard]] constexpr std::string_view sentence_of(Kind kind,
                                                     std::span<const MessageRow<Kind>> rows) {
    const auto index = static_cast<std::size_t>(kind);
    LUTMORA_INVARIANT(index < rows.size(), "every error kind has its sentence row");
    return rows[index].sentence;
}

template <typename Kind, std::size_t N>
[[nodiscard]] constexpr std::string_view sentence_of(Kind kind,
                                                     const std::array<MessageRow<Kind>, N>& rows) {
    return sentence_of(kind, std::span<const MessageRow<Kind>>(rows));
}

// The `Cause` alternative of `failure.cause`. A failure built without the
// cause of its kind is a program fault, reported where the cause was asked
// for.
template <typename Cause, typename Failure>
[[nodiscard]] const Cause& cause_of(const Failure& failure,
                                    std::source_location where = std::source_location::current()) {
    const Cause* cause = std::get_if<Cause>(&failure.cause);
    if (cause == nullptr) [[unlikely]] {
        program_fault("a failure carries the cause of its kind", where.file_name(),
                      static_cast<int>(where.line()));
    }
    return *cause;
}

} // namespace base_core
