// Reading, storing and copying a node's parameter column.
#include <synth_core/synth/modular/compile/parameter_column.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::modular {

// Holds a node's parameters in one vector that is either binary32 or binary64, a choice made when
// the column is created and kept by `store` and `copy_from`. Reads carry the column's own width,
// while the two conversion methods copy a leading part of it into a vector of the width asked for.
// Indices, counts, widths and lengths are preconditions stated as invariants, not errors reported
// to the caller.
ParameterColumn ParameterColumn::zeros(NumericPrecision domain, std::size_t count) {
    if (domain == NumericPrecision::Binary64) {
        return ParameterColumn(Binary64Values(count, 0.0));
    }
    return ParameterColumn(Binary32Values(count, 0.0f));
}

std::size_t ParameterColumn::size() const noexcept {
    return std::visit([](const auto& values) { return values.size(); }, values_);
}

ParameterValue ParameterColumn::value(std::size_t index) const noexcept {
    LUTMORA_INVARIANT(index < size(), "a parameter column index lies within the column");
    return std::visit([index](const auto& values) { return ParameterValue{values[index]}; },
                      values_);
}

void ParameterColumn::store(std::size_t index, ParameterValue value) noexcept {
    LUTMORA_INVARIANT(index < size(), "a parameter column index lies within the column");
    // A binary64 column takes values of both widths, since widening a float is exact. The binary32
    // path below takes only binary32 values, so precision is not dropped silently on a store.
    if (auto* wide = std::get_if<Binary64Values>(&values_)) {
        (*wide)[index] = value.widened();
        return;
    }
    LUTMORA_INVARIANT(!value.is_binary64(), "a binary32 parameter column stores binary32 values");
    std::get<Binary32Values>(values_)[index] = std::get<float>(value.value);
}

// Overwrites the values in place without resizing, so the two columns must agree in width and
// length beforehand.
void ParameterColumn::copy_from(const ParameterColumn& source) noexcept {
    LUTMORA_INVARIANT(source.values_.index() == values_.index(), "admitted parameter domain");
    LUTMORA_INVARIANT(source.size() == size(), "copied parameter columns have one length");
    std::visit(
        [&source](auto& values) {
            // The destination's vector type picks the alternative read from the source; the width
            // check above is what makes this `get` succeed.
            const auto& from = std::get<std::decay_t<decltype(values)>>(source.values_);
            std::copy(from.begin(), from.end(), values.begin());
        },
        values_);
}

ParameterColumn::Binary64Values ParameterColumn::binary64_values(std::size_t count) const {
    LUTMORA_INVARIANT(count <= size(), "a parameter column holds the values asked for");
    return std::visit(
        [count](const auto& values) {
            return Binary64Values(values.begin(),
                                  values.begin() + static_cast<std::ptrdiff_t>(count));
        },
        values_);
}

// The counterpart for binary32: values from a binary64 column are rounded to float, so this copy
// can lose precision. A count of 0 gives an empty vector.
ParameterColumn::Binary32Values ParameterColumn::binary32_values(std::size_t count) const {
    LUTMORA_INVARIANT(count <= size(), "a parameter column holds the values asked for");
    return std::visit(
        [count](const auto& values) {
            Binary32Values narrowed(count);
            std::transform(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count),
                           narrowed.begin(), [](auto v) { return static_cast<float>(v); });
            return narrowed;
        },
        values_);
}

} // namespace synth_core::modular
