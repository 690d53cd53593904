// What a typed read of a whole document reports: its failure text, or
// "(read)" when it succeeds.
#pragma once

#include <lutmora_engine/infra/json/document.hpp>

#include <string>
#include <string_view>

namespace test_support {

template <lutmora_engine::json::Codec C>
std::string failure_text(std::string_view input) {
    const auto value = lutmora_engine::json::from_slice<C>(input);
    return value ? std::string("(read)") : value.error().message();
}

} // namespace test_support
