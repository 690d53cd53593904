// The per-node parameter rows a modular host keeps: up to 128 rows, row r
// for compiled node r, each present with its node's column domain and
// length. Three tables are filled from the compiled patch:
//   authored rows: each column value admitted by its catalog row's law;
//   effective rows: each column value through the control law (the macros'
//     contributions added to the unadmitted value, then admitted);
//   checkpoint rows (the cold twin's): the column values as they stand.
// A value is stored in its row's domain: a binary64 row widens a binary32
// value, and a binary64 value for a binary32 row is a program fault. A row
// index of 128 or more, and an absent row ("compiled matrix row"), are
// program faults too.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/compile/parameter_column.hpp>
#include <synth_core/synth/modular/host/selection/macros.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace synth_core::modular {

class ParameterRows {
public:
    static constexpr std::size_t maximum_rows = 128;

    ParameterRows() = default;

    // One present row per node of `patch`, zeros of its column's domain and
    // length.
    [[nodiscard]] static ParameterRows shaped(const CompiledPatch& patch);
    // A table of `rows` absent rows.
    [[nodiscard]] static ParameterRows absent(std::size_t rows);

    [[nodiscard]] static ParameterRows authored(const CompiledPatch& patch, float sample_rate);
    [[nodiscard]] static ParameterRows effective(const CompiledPatch& patch,
                                                 const MacroSelection& macros, float sample_rate);

    // Fill every row, rows 0 to the table's row count, which must not pass
    // the patch's node count.
    void fill_authored(const CompiledPatch& patch, float sample_rate) noexcept;
    void fill_effective(const CompiledPatch& patch, const MacroSelection& macros,
                        float sample_rate) noexcept;
    // The table must hold exactly one row per node of `patch`, each as long
    // as the node's column (program faults otherwise).
    void fill_checkpoint(const CompiledPatch& patch) noexcept;

    [[nodiscard]] std::size_t row_count() const noexcept { return rows_.size(); }
    [[nodiscard]] bool present(std::size_t row) const noexcept {
        return row < rows_.size() && rows_[row].has_value();
    }
    // Row `row`; past 128 or absent is a program fault.
    [[nodiscard]] const ParameterColumn& row(std::size_t row) const noexcept;
    [[nodiscard]] ParameterColumn& row(std::size_t row) noexcept;
    // Makes row `row` absent (the table's length stays).
    void remove(std::size_t row) noexcept;

    friend bool operator==(const ParameterRows&, const ParameterRows&) = default;

private:
    std::vector<std::optional<ParameterColumn>> rows_{};
};

} // namespace synth_core::modular
