// The text of an audition result in test tables.
#pragma once

#include <expected>
#include <string>

namespace audition_test {

// "ok", or the refusal sentence.
template <typename T>
[[nodiscard]] std::string said(const std::expected<T, std::string>& result) {
    return result ? std::string("ok") : result.error();
}

} // namespace audition_test
