// Preparing, assembling and exchanging the engine's insert chains.
#include <synth_core/synth/engine/effects/insert_chain.hpp>

#include <synth_core/synth/latency/latency_alignment.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace synth_core {
namespace insert_chain_detail {

using fx_core::EffectGraphError;

// Stands for a sum or product that no longer fits its integer, as distinct from the Limit error
// for buffers that fit but exceed the bound.
EffectGraphError overflow() {
    return EffectGraphError::layout(dsp_core::StorageLayoutError::CapacityOverflow);
}

// Adds `size` into `total`; false on an overflow.
bool add_storage(dsp_core::StorageSize& total, dsp_core::StorageSize size) noexcept {
    // On an overflow `total` is left part-updated, so a caller must give up on it, as prepare()
    // does by returning an error.
    return !__builtin_add_overflow(total.bytes, size.bytes, &total.bytes) &&
           !__builtin_add_overflow(total.allocations, size.allocations, &total.allocations);
}

// Adds buffer bytes into the running count held to 128 MiB.
std::expected<void, EffectGraphError> add_buffer(std::uint64_t& total, std::uint64_t bytes) {
    if (__builtin_add_overflow(total, bytes, &total)) {
        return std::unexpected(overflow());
    }
    // The limit itself is still allowed; only a total above it is refused.
    if (total > insert_chain_buffer_limit_bytes) {
        return std::unexpected(EffectGraphError{EffectGraphError::Limit{}});
    }
    return {};
}

} // namespace insert_chain_detail

// Works out all that the chain will need before any runtime is built: storage for the budget,
// buffer bytes for the fixed limit, a delay plan for each track and the total latency. Both
// callers reserve from `storage` and then hand the result to build_bus_runtimes() and assemble().
std::expected<PreparedInsertChain, fx_core::EffectGraphError>
InsertChain::prepare(const fx_core::EffectBuses& buses, std::size_t track_count,
                     float sample_rate) {
    using namespace insert_chain_detail;
    auto latencies = buses.validate(track_count);
    if (!latencies) {
        return std::unexpected(std::move(latencies.error()));
    }
    PreparedInsertChain out;
    out.storage = insert_chain_base_storage;
    out.buses.reserve(buses.buses.size());
    for (const fx_core::EffectBus& bus : buses.buses) {
        auto graph = fx_core::prepare(bus.graph, sample_rate);
        if (!graph) {
            return std::unexpected(std::move(graph.error()));
        }
        // A track bus costs one box more than the master because build_bus_runtimes() puts each
        // track runtime in its own heap object, while the master sits inside the chain.
        if (!add_storage(out.storage, graph->storage) ||
            (bus.bus.kind == fx_core::EffectBusTarget::Kind::Track &&
             !add_storage(out.storage, insert_chain_track_box_storage))) {
            return std::unexpected(overflow());
        }
        if (auto added = add_buffer(out.buffer_bytes, graph->history_bytes); !added) {
            return std::unexpected(std::move(added.error()));
        }
        out.buses.push_back(PreparedBus{bus.bus, std::move(*graph)});
    }
    const std::uint64_t slowest = latencies->maximum_track_latency;
    // Tracks are delayed to line up with the slowest one. With track latencies of 64 and 256, the
    // first is designed from 64 towards 256. If no track has latency, the alignment list stays
    // empty and no delays are made.
    if (slowest > 0) {
        out.alignment.reserve(track_count);
        for (std::size_t i = 0; i < track_count; ++i) {
            const std::uint64_t own =
                i < latencies->track_latencies.size() ? latencies->track_latencies[i] : 0;
            auto plan = latency::LatencyAlignment::design(static_cast<float>(own),
                                                          static_cast<float>(slowest));
            if (!plan) {
                return std::unexpected(EffectGraphError::layout(plan.error()));
            }
            if (plan->kind != latency::DelayKind::None) {
                if (!add_storage(out.storage, {plan->bytes, 1})) {
                    return std::unexpected(overflow());
                }
                if (auto added = add_buffer(out.buffer_bytes, plan->bytes); !added) {
                    return std::unexpected(std::move(added.error()));
                }
            }
            // Plans without a delay are stored too, though they add no buffer bytes, so that
            // position i in the list goes on meaning track i.
            out.alignment.push_back(*plan);
        }
    }
    // The delay records are counted as one further allocation, their number times the bytes of one
    // record, on top of the buffers counted above.
    if (!out.alignment.empty()) {
        std::uint64_t records = 0;
        if (__builtin_mul_overflow(static_cast<std::uint64_t>(out.alignment.size()),
                                   insert_chain_delay_record_bytes, &records) ||
            !add_storage(out.storage, {records, 1})) {
            return std::unexpected(overflow());
        }
    }
    out.scratch_frames = buses.empty() ? 0 : insert_chain_scratch_frames;
    // The master runs after the tracks are aligned, so the latencies add up: a slowest track of
    // 256 and a master of 100 give 356.
    if (__builtin_add_overflow(latencies->master_latency, slowest, &out.latency)) {
        return std::unexpected(overflow());
    }
    return out;
}

// Takes over the built master but only reads `prepared`, whose plans and scratch size are still
// intact after build_bus_runtimes() has moved the graphs out. The delays keep the order of the
// plans, and with it the track index.
InsertChain InsertChain::assemble(std::optional<fx_core::EffectGraphRuntime> master,
                                  const PreparedInsertChain& prepared) {
    InsertChain chain;
    chain.master = std::move(master);
    chain.alignment.reserve(prepared.alignment.size());
    for (const latency::LatencyPlan& plan : prepared.alignment) {
        chain.alignment.push_back(latency::AlignmentDelay::from_plan(plan, std::nullopt));
    }
    chain.scratch_left.assign(prepared.scratch_frames, 0.0F);
    chain.scratch_right.assign(prepared.scratch_frames, 0.0F);
    chain.latency = prepared.latency;
    return chain;
}

// Where latency and delay both agree, the new chain takes over the running delay object, so the
// audio held in it carries on across the exchange, and the old chain gets the fresh one. Where
// they differ, the new chain keeps its own fresh delay.
void InsertChain::swap_matching_delays(InsertChain& next, InsertChain& old) noexcept {
    const std::size_t count = std::min(next.alignment.size(), old.alignment.size());
    for (std::size_t i = 0; i < count; ++i) {
        latency::AlignmentDelay& a = next.alignment[i];
        latency::AlignmentDelay& b = old.alignment[i];
        if (a.latency() == b.latency() && a.delay() == b.delay()) {
            std::swap(a, b);
        }
    }
}

// Covers the master and the alignment delays only; track runtimes belong to the tracks and are not
// asked here. Without a master or delays the answer is true.
bool InsertChain::is_silent() const noexcept {
    return (!master || master->is_silent()) &&
           std::ranges::all_of(
               alignment, [](const latency::AlignmentDelay& delay) { return delay.is_at_rest(); });
}

// Processes both planes in place, copying them through a fixed array on the stack so that no heap
// memory is needed here. Empty planes still set the tempo.
void run_graph(fx_core::EffectGraphRuntime& graph, double tempo, std::span<float> left,
               std::span<float> right) noexcept {
    LUTMORA_INVARIANT(left.size() == right.size(), "a graph runs over planes of one length");
    graph.set_tempo(tempo);
    // The frames of one piece, interleaved as the block call takes them.
    std::array<fx_core::StereoFrame, fx_core::EffectGraphRuntime::block_piece_frames> piece;
    for (std::size_t at = 0; at < left.size(); at += piece.size()) {
        // The last piece may be short: if a piece held 64 frames, 150 would run as 64, 64 and 22.
        const std::size_t n = std::min(piece.size(), left.size() - at);
        for (std::size_t k = 0; k < n; ++k) {
            piece[k] = fx_core::StereoFrame{left[at + k], right[at + k]};
        }
        graph.process_block(std::span(piece).first(n));
        for (std::size_t k = 0; k < n; ++k) {
            left[at + k] = piece[k].left;
            right[at + k] = piece[k].right;
        }
    }
}

// Moves the graph out of each prepared bus, so one preparation serves one build. Tracks without a
// bus keep a null slot, and an error discards the runtimes built so far.
std::expected<BuiltBuses, fx_core::EffectGraphError>
build_bus_runtimes(PreparedInsertChain& prepared, std::size_t track_count) {
    BuiltBuses built;
    built.tracks.resize(track_count);
    for (PreparedBus& bus : prepared.buses) {
        auto runtime = fx_core::EffectGraphRuntime::build(std::move(bus.graph));
        if (!runtime) {
            return std::unexpected(std::move(runtime.error()));
        }
        if (bus.target.kind == fx_core::EffectBusTarget::Kind::Master) {
            built.master.emplace(std::move(*runtime));
            continue;
        }
        // Checked before the write below, which indexes the vector with the bus's own track
        // number.
        LUTMORA_INVARIANT(bus.target.track < track_count, "a track bus names an engine track");
        built.tracks[bus.target.track] =
            std::make_unique<fx_core::EffectGraphRuntime>(std::move(*runtime));
    }
    return built;
}

} // namespace synth_core
