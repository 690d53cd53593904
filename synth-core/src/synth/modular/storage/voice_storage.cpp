// The storage plan of a modular instrument, steps 1 to 13.
#include <synth_core/synth/modular/storage/voice_storage.hpp>

#include <synth_core/synth/common/sample_rate_law.hpp>
#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::modular {
namespace {

using Refusal = std::unexpected<StorageLayoutError>;

// A running amount whose every step is checked; the first overflow sticks.
class Tally {
public:
    // Adds a part to the running total. Once a sum has failed, total_ is empty and later calls
    // return at once, so callers add freely and ask only once, through result().
    void add(const StorageSize& part) noexcept {
        if (!total_) {
            return;
        }
        const auto sum = add_storage(*total_, part);
        total_ = sum ? std::optional(*sum) : std::nullopt;
    }
    // One record in one allocation.
    void add_record(std::uint64_t bytes) noexcept { add(StorageSize{bytes, 1}); }
    // An array of `count` elements in one allocation; nothing when empty.
    void add_array(std::uint64_t count, std::uint64_t element_size) noexcept {
        // An empty array costs neither bytes nor an allocation. Callers rely on this to pass a
        // zero count, such as the ring length of a patch without transport.
        if (count == 0) {
            return;
        }
        const auto bytes = checked_bytes(count, element_size);
        if (!bytes) {
            total_.reset();
            return;
        }
        add(StorageSize{*bytes, 1});
    }
    // `copies` instances of the amount so far.
    void repeat(std::uint64_t copies) noexcept {
        // Multiplies both bytes and allocations: 100 bytes in 3 allocations, repeated 4 times,
        // become 400 bytes in 12. Only what was added before the call is multiplied, so its place
        // among the add calls matters.
        if (!total_) {
            return;
        }
        StorageSize product;
        // The products are checked for 64-bit wraparound, and the bytes also against
        // largest_byte_count, which a product can exceed without wrapping.
        if (__builtin_mul_overflow(total_->bytes, copies, &product.bytes) ||
            __builtin_mul_overflow(total_->allocations, copies, &product.allocations) ||
            product.bytes > largest_byte_count) {
            total_.reset();
            return;
        }
        total_ = product;
    }
    // The one place where a stuck overflow turns into an error the caller can return.
    [[nodiscard]] std::expected<StorageSize, StorageLayoutError> result() const noexcept {
        if (!total_) {
            return Refusal(StorageLayoutError::CapacityOverflow);
        }
        return *total_;
    }

private:
    // Starts as an engaged zero. Empty means overflow, which is not the same as a total of zero.
    std::optional<StorageSize> total_ = StorageSize{};
};

[[nodiscard]] std::uint64_t element_size(NumericPrecision width) noexcept {
    return width == NumericPrecision::Binary64 ? sizeof(double) : sizeof(float);
}

} // namespace

const NodeStorageRow& StorageRecipe::node_row(std::size_t node) const noexcept {
    // build fills a row only for each node of the patch, so an index can lie inside the array and
    // still name an empty row. Both conditions are the caller's to meet.
    LUTMORA_INVARIANT(node < rows.size(), "a node storage row index lies below 128");
    LUTMORA_INVARIANT(rows[node].has_value(), "compiled node storage row");
    return *rows[node];
}

// Plans by arithmetic, in nested sums: one voice, all voices with their holder, the instrument,
// its twin, then the total. Each sum feeds the next, so the steps must keep their order. The first
// refusal ends the build and no partial recipe is returned.
std::expected<StorageRecipe, StorageLayoutError>
VoiceStorage::build(const CompiledPatch& patch, std::uint64_t requested_voices,
                    const GlideModeRecord& topology, float raw_sample_rate,
                    const RuntimeRecordSizes& records) noexcept {
    const CompiledProgram& program = patch.program;
    const std::vector<CompiledNode>& nodes = program.nodes;
    StorageRecipe recipe;
    // 1. The rate and the voice count.
    recipe.sample_rate = sanitize_engine_sample_rate(raw_sample_rate);
    // Zero voices become one and larger requests stop at most_voices. The minimum is taken in 64
    // bits before narrowing; otherwise a request of 4294967297 would wrap to 1.
    recipe.voices = static_cast<std::uint32_t>(
        requested_voices == 0
            ? 1
            : std::min<std::uint64_t>(requested_voices, StorageRecipe::most_voices));
    recipe.topology = topology;
    const bool pool = !topology.is_mono();
    // 2. The voice holder.
    Tally holder;
    // A pool holds parallel arrays, one of voice records and one for each entry size, all
    // recipe.voices long. Each is an allocation of its own.
    if (pool) {
        holder.add_array(recipe.voices, records.voice);
        for (const std::uint64_t entry : records.pool_entries) {
            holder.add_array(recipe.voices, entry);
        }
    } else {
        holder.add_record(records.voice);
    }
    // A mono topology pays for one voice even when recipe.voices is larger.
    const std::uint64_t multiplicity = pool ? recipe.voices : 1;
    // 3. The shape.
    if (nodes.size() > CompiledProgram::maximum_nodes) {
        // Refused here because step 7 uses the node index directly as an index into recipe.rows.
        return Refusal(StorageLayoutError::InvalidShape);
    }
    // 4. The graph rate.
    recipe.graph_rate = recipe.sample_rate * static_cast<float>(factor_of(program.quality));
    // 5. The signal domain.
    Tally voice;
    const std::optional<TransportMetadata>& timing = patch.transport;
    const std::uint64_t ring = timing ? timing->ring_length : 0;
    if (program.signal_precision == NumericPrecision::Binary64) {
        // The input scratch count is used twice, once for doubles and once for floats. With 4
        // scratch slots that is 32 bytes plus 16 bytes, in two allocations.
        const WideCarrierLayout carrier{
            .signal_slots = program.slots.signal_slots,
            .secondary_slots = program.slots.input_scratch,
            .narrowed_inputs = program.slots.input_scratch,
            .output_scratch = program.slots.output_scratch,
            .wide_pitch = !pool,
            .ring_length = ring,
        };
        voice.add_record(records.wide_carrier);
        voice.add_array(carrier.signal_slots, sizeof(double));
        voice.add_array(carrier.secondary_slots, sizeof(double));
        voice.add_array(carrier.narrowed_inputs, sizeof(float));
        voice.add_array(carrier.output_scratch, sizeof(float));
        // Only a mono voice carries the pitch record. Its counterpart for a binary32 mono voice is
        // the glide record in step 8.
        if (carrier.wide_pitch) {
            voice.add_record(records.wide_pitch);
        }
        // The wide ring is counted here in doubles, and step 8 leaves out Binary64 programs so
        // that it is not counted again.
        voice.add_array(carrier.ring_length, sizeof(double));
        recipe.signals = carrier;
    } else {
        const Binary32SignalLayout signals{program.slots.signal_slots, program.slots.input_scratch};
        voice.add_array(signals.signal_slots, sizeof(float));
        voice.add_array(signals.input_scratch, sizeof(float));
        recipe.signals = signals;
    }
    // 6. The graph return.
    const bool staged = program.has_checked_source();
    if (staged) {
        recipe.return_form = ReturnForm::Decimating;
        recipe.return_ring = timing ? timing->return_ring_length : 0;
        voice.add_array(recipe.return_ring, sizeof(float));
    } else {
        // get_if yields null when the patch holds another output layout; the tap count then comes
        // from a default LegacyOutputLayout.
        const auto* legacy = std::get_if<LegacyOutputLayout>(&patch.output_layout);
        const std::uint64_t taps = legacy ? legacy->final_taps : LegacyOutputLayout{}.final_taps;
        voice.add_array(taps, sizeof(float));
        voice.add_array(taps, sizeof(float));
    }
    // 7. The node rows.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        // Rows are planned at the graph rate, not the engine rate, so a node's storage can depend
        // on the quality factor.
        auto row = NodeStorageRow::plan(nodes[k], program.binary64_smoothers, recipe.graph_rate);
        if (!row) {
            return Refusal(row.error());
        }
        // The total is read before the row is moved into the recipe. An overflow in this sum is
        // not reported here but at the end of step 9.
        voice.add(row->total);
        recipe.rows[k] = std::move(*row);
    }
    // 8. A binary32 voice's transport ring and mono glide.
    if (program.signal_precision != NumericPrecision::Binary64) {
        recipe.transport_ring = ring;
        voice.add_array(ring, sizeof(float));
        if (!pool) {
            voice.add_record(records.mono_glide);
        }
    }
    // 9. The parameter columns.
    Tally columns;
    if (!nodes.empty()) {
        columns.add_array(nodes.size(), sizeof(ParameterColumn));
    }
    for (const CompiledNode& node : nodes) {
        // The node must bring exactly as many parameters as its catalog lists, since the column is
        // sized from the catalog count.
        const std::size_t catalog = node_parameter_catalog(node.tag(), node.kind.a).size();
        if (node.parameters.size() != catalog) {
            return Refusal(StorageLayoutError::InvalidShape);
        }
        const NumericPrecision width = program.target_precision;
        const auto bytes = checked_bytes(catalog, element_size(width));
        if (!bytes) {
            return Refusal(bytes.error());
        }
        // Exactly one plan is appended per node, in node order, so a column's index is its node's
        // index.
        recipe.columns.push_back(ColumnPlan{width, catalog, *bytes});
        columns.add_array(catalog, element_size(width));
    }
    const auto voice_amount = voice.result();
    const auto column_amount = columns.result();
    if (!voice_amount || !column_amount) {
        return Refusal(StorageLayoutError::CapacityOverflow);
    }
    // Recorded before multiplication: recipe.voice is the cost of a single voice, also for a pool.
    recipe.voice = *voice_amount;
    // 10. The voices.
    Tally voices = voice;
    voices.repeat(multiplicity);
    const auto holder_amount = holder.result();
    if (!holder_amount) {
        return Refusal(holder_amount.error());
    }
    recipe.holder = *holder_amount;
    // The holder exists once, so it is added after the repeat. With 4 voices of 1000 bytes and a
    // holder of 64 the sum is 4064; adding it first would give 4256.
    voices.add(recipe.holder);
    // 11. The instrument: voices, the authored and effective rows, the
    //     prepared wavetable entries, and per node a resource slot and a
    //     resource plan entry.
    Tally instrument = voices;
    // Added once for the authored row and once for the effective row. Columns belong to the
    // instrument, so the voice count does not multiply them.
    instrument.add(*column_amount);
    instrument.add(*column_amount);
    instrument.add_array(patch.document.wavetables.size(), records.wavetable_entry);
    instrument.add_array(nodes.size(), records.resource_slot);
    instrument.add_array(nodes.size(), sizeof(std::optional<CombLayout>));
    const auto instrument_amount = instrument.result();
    if (!instrument_amount) {
        return Refusal(instrument_amount.error());
    }
    recipe.instrument = *instrument_amount;
    // 12. The cold twin: the instrument again and its own host record.
    Tally twin;
    twin.add(recipe.instrument);
    twin.add_record(records.host);
    // 13. What construction reserves.
    Tally total;
    total.add(recipe.instrument);
    // The twin is checked and recorded even when it will not be part of the total, so its overflow
    // refuses the patch in either case.
    const auto twin_amount = twin.result();
    if (!twin_amount) {
        return Refusal(twin_amount.error());
    }
    recipe.cold_twin = *twin_amount;
    // Only a staged program reserves the twin. With an instrument of 5000 bytes and a host record
    // of 200, the twin is 5200 and the total 10200; otherwise the total stays 5000.
    if (staged) {
        total.add(recipe.cold_twin);
    }
    const auto total_amount = total.result();
    if (!total_amount) {
        return Refusal(total_amount.error());
    }
    recipe.total = *total_amount;
    return recipe;
}

} // namespace synth_core::modular
