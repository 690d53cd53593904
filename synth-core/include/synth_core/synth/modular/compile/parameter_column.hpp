// The parameter values of one compiled node: one value per row of the node
// kind's catalog, in catalog order, all in one domain (binary32 or binary64,
// the patch's saved parameter law). The compiler fills a column from the
// authored values over the catalog defaults; the values are kept as
// authored, unadmitted: the node laws admit them when they are read.
#pragma once

#include <synth_core/synth/modular/numeric/parameter_value.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <cstddef>
#include <variant>
#include <vector>

namespace synth_core::modular {

class ParameterColumn {
public:
    using Binary32Values = std::vector<float>;
    using Binary64Values = std::vector<double>;

    // An empty binary32 column.
    ParameterColumn() = default;
    explicit ParameterColumn(Binary32Values values) : values_(std::move(values)) {}
    explicit ParameterColumn(Binary64Values values) : values_(std::move(values)) {}

    // `count` zeros in `domain` (LegacyF32 for binary32).
    [[nodiscard]] static ParameterColumn zeros(NumericPrecision domain, std::size_t count);

    [[nodiscard]] NumericPrecision domain() const noexcept {
        return values_.index() == 1 ? NumericPrecision::Binary64 : NumericPrecision::LegacyF32;
    }
    [[nodiscard]] bool is_binary64() const noexcept { return values_.index() == 1; }
    [[nodiscard]] std::size_t size() const noexcept;

    // Value i in the column's domain; i at or past the end is a program fault.
    [[nodiscard]] ParameterValue value(std::size_t index) const noexcept;

    // Stores `value` at i: a binary64 column widens a binary32 value; a
    // binary32 column takes only binary32 values (a binary64 value there is a
    // program fault, the two domains being equal by construction). i at or
    // past the end is a program fault.
    void store(std::size_t index, ParameterValue value) noexcept;

    // Copies every value of `source`, which must have this column's domain
    // (program fault "admitted parameter domain") and length (program fault).
    void copy_from(const ParameterColumn& source) noexcept;

    // The first `count` values as binary64 (binary32 values widened exactly)
    // or as binary32 (binary64 values rounded to nearest); a count past the
    // end is a program fault.
    [[nodiscard]] Binary64Values binary64_values(std::size_t count) const;
    [[nodiscard]] Binary32Values binary32_values(std::size_t count) const;

    friend bool operator==(const ParameterColumn&, const ParameterColumn&) = default;

private:
    std::variant<Binary32Values, Binary64Values> values_{};
};

} // namespace synth_core::modular
