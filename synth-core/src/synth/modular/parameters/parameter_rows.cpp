// The host's parameter row tables.
#include <synth_core/synth/modular/parameters/parameter_rows.hpp>

#include <synth_core/synth/modular/nodes/laws/node_law.hpp>
#include <synth_core/synth/modular/parameters/control_law.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {

// Builds and fills tables that hold one parameter column per compiled node, indexed by the node's
// place in patch.program.nodes. shaped makes zeroed columns with each node's own domain and
// length, and authored and effective run it before their fill overwrites those zeros in place.
// absent makes a table of empty slots instead, and remove empties one slot without moving the
// others, so the indices stay valid. The fills reach each column through row, which demands a
// present one, so they need a table with no empty slot.
ParameterRows ParameterRows::shaped(const CompiledPatch& patch) {
    const std::vector<CompiledNode>& nodes = patch.program.nodes;
    LUTMORA_INVARIANT(nodes.size() <= maximum_rows, "a parameter row index lies below 128");
    ParameterRows table;
    for (const CompiledNode& node : nodes) {
        table.rows_.emplace_back(
            ParameterColumn::zeros(node.parameters.domain(), node.parameters.size()));
    }
    return table;
}

ParameterRows ParameterRows::absent(std::size_t rows) {
    LUTMORA_INVARIANT(rows <= maximum_rows, "a parameter row index lies below 128");
    ParameterRows table;
    table.rows_.resize(rows);
    return table;
}

// The allocation happens in shaped; the fill that follows is noexcept and only stores into columns
// that already have their size.
ParameterRows ParameterRows::authored(const CompiledPatch& patch, float sample_rate) {
    ParameterRows table = shaped(patch);
    table.fill_authored(patch, sample_rate);
    return table;
}

ParameterRows ParameterRows::effective(const CompiledPatch& patch, const MacroSelection& macros,
                                       float sample_rate) {
    ParameterRows table = shaped(patch);
    table.fill_effective(patch, macros, sample_rate);
    return table;
}

// An emptied slot fails the second check, so a caller must know that the row is present before
// asking for it.
const ParameterColumn& ParameterRows::row(std::size_t row) const noexcept {
    LUTMORA_INVARIANT(row < maximum_rows, "a parameter row index lies below 128");
    LUTMORA_INVARIANT(present(row), "compiled matrix row");
    return *rows_[row];
}

ParameterColumn& ParameterRows::row(std::size_t row) noexcept {
    LUTMORA_INVARIANT(row < maximum_rows, "a parameter row index lies below 128");
    LUTMORA_INVARIANT(present(row), "compiled matrix row");
    return *rows_[row];
}

void ParameterRows::remove(std::size_t row) noexcept {
    LUTMORA_INVARIANT(row < rows_.size(), "a parameter row index lies within its table");
    rows_[row].reset();
}

// The table may be shorter than the node list, never longer: row r reads node r, and nodes past
// the table's end are left out. Each stored value is first resolved through its descriptor at this
// sample rate.
void ParameterRows::fill_authored(const CompiledPatch& patch, float sample_rate) noexcept {
    LUTMORA_INVARIANT(rows_.size() <= patch.program.nodes.size(),
                      "a parameter row belongs to a compiled node");
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        ParameterColumn& values = row(r);
        const ParameterColumn& column = patch.program.nodes[r].parameters;
        for (std::size_t i = 0; i < values.size(); ++i) {
            values.store(i, NodeLaw::resolve_value(descriptor_of(patch, r, i), column.value(i),
                                                   sample_rate));
        }
    }
}

// Same walk as fill_authored, but each value comes from the control law, which also takes the
// macro selection into account.
void ParameterRows::fill_effective(const CompiledPatch& patch, const MacroSelection& macros,
                                   float sample_rate) noexcept {
    LUTMORA_INVARIANT(rows_.size() <= patch.program.nodes.size(),
                      "a parameter row belongs to a compiled node");
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        ParameterColumn& values = row(r);
        for (std::size_t i = 0; i < values.size(); ++i) {
            values.store(i, ControlLaw::effective_value(patch, macros, r, i, sample_rate));
        }
    }
}

// Copies the compiled values as they stand, with no resolving and no sample rate. Unlike the other
// fills it demands exactly one row per node and equal column lengths.
void ParameterRows::fill_checkpoint(const CompiledPatch& patch) noexcept {
    LUTMORA_INVARIANT(rows_.size() == patch.program.nodes.size(),
                      "checkpoint rows hold one row per compiled node");
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        ParameterColumn& values = row(r);
        const ParameterColumn& column = patch.program.nodes[r].parameters;
        LUTMORA_INVARIANT(values.size() == column.size(),
                          "a checkpoint row has its node's column length");
        for (std::size_t i = 0; i < values.size(); ++i) {
            values.store(i, column.value(i));
        }
    }
}

} // namespace synth_core::modular
