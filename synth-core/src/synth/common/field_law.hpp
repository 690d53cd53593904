// The sanitizing law of a parameter record's binary32 fields, as rows: a
// non-finite value takes the field's default (the record's member
// initializer), then it is raised to its lower bound and cut to its upper.
#pragma once

#include "synth/common/rate_clamp.hpp"

#include <array>
#include <cmath>
#include <cstddef>

namespace synth_core::detail {

// One number: non-finite → `fallback`, then raised to `lower` and cut to
// `upper`.
[[nodiscard]] inline float sanitize_number(float value, float fallback, float lower,
                                           float upper) noexcept {
    return limit(std::isfinite(value) ? value : fallback, lower, upper);
}

template <class Record>
struct FieldLaw {
    float Record::*field;
    float lower;
    float upper;
};

// `record` with every field of `laws` sanitized; other fields unchanged.
template <class Record, std::size_t N>
[[nodiscard]] Record sanitize_fields(Record record,
                                     const std::array<FieldLaw<Record>, N>& laws) noexcept {
    constexpr Record defaults{};
    for (const FieldLaw<Record>& law : laws) {
        float& value = record.*law.field;
        value = sanitize_number(value, defaults.*law.field, law.lower, law.upper);
    }
    return record;
}

} // namespace synth_core::detail
