// The length rule of a personal shape's name, which saving a shape and the
// document check share.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>

#include <base_core/utf8.hpp>

#include <string_view>

namespace lutmora_engine::detail {

// Not blank, and at most 80 Unicode scalar values counted as written.
[[nodiscard]] inline bool valid_shape_name(std::string_view name) {
    return !base_core::trim_white_space(name).empty() &&
           base_core::count_scalar_values(name) <= max_shape_name_length;
}

} // namespace lutmora_engine::detail
