// The bounded warning lists of a listing step and of the service's status.
#pragma once

#include <lutmora_engine/infra/bounded_message.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lutmora_engine::recovery::detail {

// Whether a warning equal to the newest one held is added again.
enum class Repeats : bool { Kept, Skipped };

// Appends `text`, bounded to 4096 bytes, removing the oldest warning when
// `limit` are held.
inline void append_warning(std::vector<std::string>& warnings, std::string_view text,
                           std::size_t limit, Repeats repeats) {
    std::string warning = bounded_message(text);
    if (repeats == Repeats::Skipped && !warnings.empty() && warnings.back() == warning) {
        return;
    }
    if (warnings.size() >= limit) {
        warnings.erase(warnings.begin());
    }
    warnings.push_back(std::move(warning));
}

} // namespace lutmora_engine::recovery::detail
