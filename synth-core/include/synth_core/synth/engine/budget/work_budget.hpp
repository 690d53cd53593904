// Upper limits of synthesis graph work, one optional limit per dimension.
#pragma once

#include <synth_core/synth/common/work.hpp>

#include <array>
#include <expected>
#include <optional>

namespace synth_core {

// An absent limit admits any count; a count equal to its limit is admitted.
struct WorkBudget {
    std::array<std::optional<std::uint64_t>, work_dimension_count> limits{};

    [[nodiscard]] std::optional<std::uint64_t> operator[](WorkDimension dimension) const noexcept {
        return limits[static_cast<std::size_t>(dimension)];
    }
    [[nodiscard]] std::optional<std::uint64_t>& operator[](WorkDimension dimension) noexcept {
        return limits[static_cast<std::size_t>(dimension)];
    }

    // The first dimension, in index order, whose limit is present and below
    // the proposed count, as a violation; success otherwise.
    [[nodiscard]] std::expected<void, GraphWorkViolation>
    check(const WorkVector& proposed) const noexcept;

    friend bool operator==(const WorkBudget&, const WorkBudget&) = default;
};

} // namespace synth_core
