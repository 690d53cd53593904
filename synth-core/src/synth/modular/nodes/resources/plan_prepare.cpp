// ResourcePlan::prepare: every planned block, built in order from one
// reservation of exactly the plan.
#include <synth_core/synth/modular/nodes/resources/plan.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>

#include <base_core/invariant.hpp>

#include <memory>
#include <utility>

namespace synth_core::modular {
namespace {
namespace resource_prepare_detail {

using Remainder = std::optional<dsp_core::Reservation>;

// A block of `value`: budgeted on its share when there is a reservation,
// else a plain shared object.
template <class T>
[[nodiscard]] PreparedHandle<T> prepared_block(T value, Remainder& remainder,
                                               const StorageSize& share) {
    // Without a reservation the value moves into an ordinary shared object and share goes unused,
    // so a block built this way is not checked against its planned size.
    if (!remainder) {
        return PreparedHandle<T>::plain(std::make_shared<const T>(std::move(value)));
    }
    // The share is cut off before the value is wrapped, and the handle then owns it. The remainder
    // shrinks by exactly the planned size, which the exhaustion check at the end of prepare relies
    // on.
    Remainder paid = ResourcePlan::split_layout(remainder, share);
    return PreparedHandle<T>::budgeted(std::move(value), std::move(paid));
}

// Turns one request into an absent, refused or bound entry. The header share stays here while the
// payload share moves into the binding, because the two pay for different things: the payload for
// the mixture's data, the header for the shared block around it.
[[nodiscard]] PreparedWavetableEntry prepared_mixture(std::optional<WavetableRequest> request,
                                                      Remainder& remainder) {
    if (!request) {
        return {};
    }
    // A refused geometry takes nothing from the remainder. The plan must therefore count no bytes
    // for such a request, or prepare would end with bytes left over and trip its last invariant.
    if (!request->geometry) {
        return PreparedWavetableEntry::refused(
            static_cast<std::uint8_t>(request->geometry.error()));
    }
    const wavetable::MixtureGeometry& geometry = *request->geometry;
    Remainder header = ResourcePlan::split_layout(remainder, ResourcePlan::block_header);
    Remainder payload;
    // A mixture of zero bytes gets no payload share. Splitting one anyway would use up an
    // allocation for nothing.
    if (geometry.entry_bytes > 0) {
        payload = ResourcePlan::split_layout(remainder, StorageSize{geometry.entry_bytes, 1});
    }
    auto bound = wavetable::MixturePlan::bind_rate(geometry, std::move(payload));
    if (!bound) {
        // The binding released the payload; the header goes back with it.
        return PreparedWavetableEntry::refused(static_cast<std::uint8_t>(bound.error()));
    }
    // The header is empty exactly when there was no reservation, so it also decides between a
    // plain and a budgeted entry.
    if (!header) {
        return PreparedWavetableEntry::plain(
            std::make_shared<const wavetable::BoundMixturePlan>(std::move(*bound)));
    }
    return PreparedWavetableEntry::budgeted(std::move(*bound), std::move(header));
}

// Builds one window table and pays for it in two parts, the samples and the shared block that
// holds them. For 1024 frames the first split takes 8 * 1024 = 8192 bytes plus the header bytes,
// in 2 allocations. Once the header is cut off, 8192 bytes in 1 allocation remain for the table.
[[nodiscard]] PreparedHandle<GrainWindowTable> prepared_window(const NewGrainWindow& window,
                                                               Remainder& remainder) {
    Remainder share = ResourcePlan::split_layout(
        remainder, StorageSize{8 * window.frames + ResourcePlan::block_header.bytes, 2});
    Remainder header;
    if (share) {
        auto owner =
            share->split(ResourcePlan::block_header.bytes, ResourcePlan::block_header.allocations);
        LUTMORA_INVARIANT(owner.has_value(), "checked grain-window owner split");
        header = std::move(*owner);
        // Both halves are checked, so a change to block_header or to the bytes per frame that is
        // not carried through to the planned size stops here and not in some later split.
        LUTMORA_INVARIANT((share->size() == StorageSize{8 * window.frames, 1}),
                          "a grain-window table takes exactly its planned bytes");
        LUTMORA_INVARIANT(header->size() == ResourcePlan::block_header,
                          "shared backing must consume its exact reserved layout");
    }
    const GrainWindowRequest& request = window.request;
    // The sample share moves into the table itself, while the header share is kept back for the
    // handle. After this line share must not be read again, so the choice below tests header.
    GrainWindowTable table{std::move(share),
                           GrainWindow::table(window.frames, window.frames, request.shape,
                                              request.width, request.skew),
                           request};
    if (!header) {
        return PreparedHandle<GrainWindowTable>::plain(
            std::make_shared<const GrainWindowTable>(std::move(table)));
    }
    return PreparedHandle<GrainWindowTable>::budgeted(std::move(table), std::move(header));
}

} // namespace resource_prepare_detail
} // namespace

// Cuts one planned share off the remainder, which is changed in place. An empty remainder means
// unbudgeted work and gives an empty share, so callers need no branch of their own. A split that
// fails is a broken invariant and not an error to handle, since the plan has already counted the
// share.
std::optional<dsp_core::Reservation>
ResourcePlan::split_layout(std::optional<dsp_core::Reservation>& remainder,
                           const StorageSize& share) noexcept {
    if (!remainder) {
        return std::nullopt;
    }
    auto part = remainder->split(share.bytes, share.allocations);
    LUTMORA_INVARIANT(part.has_value(), "consumed resource layout split");
    return std::move(*part);
}

// Uses up both arguments. Requests, entries and slots are moved out of the plan, so a plan with
// nodes cannot be prepared twice: its entries would no longer match node_count. A step that takes
// a share from the reservation needs a matching term in plan.total.
PreparedResources ResourcePlan::prepare(ResourcePlan& plan,
                                        std::optional<dsp_core::Reservation> reservation) {
    using namespace resource_prepare_detail;
    // 1. The reservation is exactly the plan.
    if (reservation) {
        LUTMORA_INVARIANT(reservation->size() == plan.total,
                          "a resource reservation holds exactly its plan");
    }
    // 2. One entry and one slot per node, one request per wavetable.
    LUTMORA_INVARIANT(plan.entries.size() == plan.node_count,
                      "resource plan entries cover every node");
    LUTMORA_INVARIANT(plan.slots.size() == plan.node_count, "resource slots cover every node");
    LUTMORA_INVARIANT(plan.wavetables.size() == plan.wavetable_count &&
                          plan.wavetable_count <= maximum_wavetables,
                      "wavetable requests cover at most 16 wavetables");
    // 3. The phase-reconstruction tables and the generator return.
    PreparedHandle<phase_reconstruction::PhaseReconstructionTables> reconstruction;
    PreparedHandle<generator_return::GeneratorReturnPlan> generator;
    if (plan.sources.reconstruction) {
        reconstruction = prepared_block(phase_reconstruction::PhaseReconstructionTables::build(),
                                        reservation, reconstruction_tables);
        generator = prepared_block(generator_return::GeneratorReturnPlan::design(), reservation,
                                   generator_return);
    }
    // 4. The prefilter kernels.
    PreparedHandle<phase_reconstruction::MomentPrefilterKernel> prefilter;
    if (plan.sources.prefilter) {
        prefilter = prepared_block(phase_reconstruction::prefilter::build_kernel_tables(),
                                   reservation, prefilter_kernels);
    }
    // 5. The wavetable mixtures, each request taken out of the plan, and the
    //    per-node entries.
    std::vector<PreparedWavetableEntry> wavetables;
    wavetables.reserve(plan.wavetables.size());
    for (std::optional<WavetableRequest>& request : plan.wavetables) {
        // The request is swapped for an empty one, leaving the vector's length alone. Entries are
        // pushed in the plan's order, so an entry's index here is the wavetable index that a
        // node's resource refers to.
        wavetables.push_back(prepared_mixture(std::exchange(request, std::nullopt), reservation));
    }
    // 6. The grain windows, a shared one by another handle.
    std::vector<PreparedHandle<GrainWindowTable>> windows;
    windows.reserve(plan.node_count);
    for (std::size_t k = 0; k < plan.node_count; ++k) {
        const GrainWindowSlot& slot = plan.grain_windows[k];
        if (const auto* window = std::get_if<NewGrainWindow>(&slot)) {
            windows.push_back(prepared_window(*window, reservation));
        } else if (const auto* shared = std::get_if<SharedGrainWindow>(&slot)) {
            // While slot k is handled, windows holds exactly k handles. At k = 3 the valid indices
            // are 0 to 2, so a reference to slot 3 or later would read past the end.
            LUTMORA_INVARIANT(shared->slot < k, "a shared grain window is an earlier slot's");
            windows.push_back(windows[shared->slot].clone());
        } else {
            // A node without a window still gets an empty handle, which keeps index k in step with
            // node k.
            windows.emplace_back();
        }
    }
    // 7. The shared header.
    Remainder header_share = split_layout(reservation, shared_header);
    PreparedResources resources(dsp_core::Shared<Paid<ResourceHeader>>::new_in_reservation(
        Paid<ResourceHeader>{std::move(header_share), {}}, std::nullopt));
    resources.reconstruction_ = std::move(reconstruction);
    resources.generator_return_ = std::move(generator);
    resources.prefilter_ = std::move(prefilter);
    resources.grain_windows_ = std::move(windows);
    resources.wavetables_ = std::move(wavetables);
    resources.entries_ = std::exchange(plan.entries, {});
    resources.slots_ = std::exchange(plan.slots, {});
    // 8. The storage share goes on whole; nothing may be left.
    resources.storage_share_ = split_layout(reservation, plan.recipe.total);
    // Splitting leaves the optional engaged even when nothing remains in it, so exhaustion is
    // tested by size and not by emptiness.
    if (reservation) {
        LUTMORA_INVARIANT((reservation->size() == StorageSize{0, 0}),
                          "a resource reservation is exhausted once prepared");
        reservation->release();
    }
    return resources;
}

} // namespace synth_core::modular
