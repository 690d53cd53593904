// The modular host's mapping continuations: the preflight that checks every
// condition of an install, and the install that exchanges voice records and
// patches, moves memory amounts between reservations of one budget and
// brings the authored controls and settings across, none of it able to fail
// once the preflight passed.
#include <synth_core/synth/modular/host/modular_host.hpp>

#include <synth_core/synth/modular/compile/graph_lookup.hpp>
#include <synth_core/synth/modular/host/settings/settings_change.hpp>
#include <synth_core/synth/modular/parameters/control_law.hpp>
#include <synth_core/synth/modular/runtime/voice/mapping_update.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <variant>

namespace synth_core::modular {
namespace host_mapping_detail {

using Refusal = std::unexpected<MappingContinuationError>;

// Moves a host, and its staged twin if it has one, from one compiled patch to another.
// install_mapping first runs preflight_mapping, which compares the continuation with the host and
// returns an error for a mismatch; from then on a failing step breaks an invariant instead of
// being returned. The install then exchanges voice records and patches, moves the memory amounts,
// applies controls and settings, and refreshes the effective values. Copy 0 is the live host and
// copy 1 the twin, and their records lie one after the other, stride records each.
Refusal wrong_source() noexcept {
    return Refusal(MappingContinuationError{MappingContinuationError::WrongSource{}});
}
Refusal incompatible_runtime() noexcept {
    return Refusal(MappingContinuationError{MappingContinuationError::IncompatibleRuntime{}});
}
Refusal invalid_controls() noexcept {
    return Refusal(MappingContinuationError{MappingContinuationError::InvalidControls{}});
}
// Size faults found while checking the credits are reported as Resource, apart from the refusals
// for a wrong source or a mismatched runtime.
Refusal layout_fault(dsp_core::StorageLayoutError fault) noexcept {
    return Refusal(MappingContinuationError{MappingContinuationError::Resource{
        AdmissionError::from_storage(dsp_core::StorageError::from_layout(fault))}});
}

std::size_t record_count(const MappingContinuation& mapping) noexcept {
    return mapping.storage == nullptr ? 0 : mapping.storage->size();
}

// The mapping is const but the records seen through the span are not: install_copy hands them to
// the voices as mutable updates. The span is valid only while the mapping's storage lives.
std::span<VoiceMappingUpdate> records_of(const MappingContinuation& mapping) noexcept {
    if (mapping.storage == nullptr) {
        return {};
    }
    return std::span<VoiceMappingUpdate>(*mapping.storage);
}

// Dividing the maximum by a tests for overflow without multiplying, and a zero a is let through
// before the division. With a = 2, b = 2^63 is refused because max / 2 is 2^63 - 1, while b = 2^63
// - 1 passes.
std::optional<std::uint64_t> checked_product(std::uint64_t a, std::uint64_t b) noexcept {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::nullopt;
    }
    return a * b;
}

// `copies` × `amount` in both dimensions, or nothing when it overflows.
std::optional<dsp_core::StorageSize> times(std::uint64_t copies,
                                           dsp_core::StorageSize amount) noexcept {
    const auto bytes = checked_product(copies, amount.bytes);
    const auto allocations = checked_product(copies, amount.allocations);
    if (!bytes || !allocations) {
        return std::nullopt;
    }
    return dsp_core::StorageSize{*bytes, *allocations};
}

// Bytes and allocations must both suffice, because a transfer takes from the two counts together.
bool holds_at_least(const dsp_core::Reservation& reservation,
                    dsp_core::StorageSize amount) noexcept {
    return reservation.size().bytes >= amount.bytes &&
           reservation.size().allocations >= amount.allocations;
}

// The amount is subtracted from the top instead of added to the size, since the sum itself could
// wrap and look small.
bool adds_without_overflow(const dsp_core::Reservation& reservation,
                           dsp_core::StorageSize amount) noexcept {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    return reservation.size().bytes <= top - amount.bytes &&
           reservation.size().allocations <= top - amount.allocations;
}

bool is_empty(const dsp_core::Reservation& reservation) noexcept {
    return reservation.size() == dsp_core::StorageSize{0, 0};
}

// This is the number of records one copy needs, which mapping_targets compares with the stride.
std::size_t mapping_voice_count(const ModularVoiceHolder& voices) noexcept {
    return voices.mode() == ModularVoiceHolder::Mode::Mono ? 1 : voices.pool().size();
}

// Whether every voice of `voices` renders over `resources`.
bool voices_over(const ModularVoiceHolder& voices,
                 const std::shared_ptr<const PreparedResources>& resources) noexcept {
    if (voices.mode() == ModularVoiceHolder::Mode::Mono) {
        // Owners are compared by pointer, so resources with equal contents in another object do
        // not count as the same.
        return voices.mono().voice().owner == resources;
    }
    for (const ModularVoice& voice : voices.pool().voices()) {
        if (voice.owner != resources) {
            return false;
        }
    }
    return true;
}

// A value a node parameter of `patch` may be given by a continuation: the
// reference resolves, and the value is finite and within the parameter's
// range (compared in the value's own precision).
template <class Value>
bool parameter_accepts(const CompiledPatch& patch, const ParameterKey& key, Value value) noexcept {
    const std::optional<ParameterAddress> address =
        GraphLookup::resolve_parameter(patch.program, key.node, key.parameter);
    if (!address || !std::isfinite(value)) {
        return false;
    }
    const NodeParameterDescriptor descriptor = descriptor_of(patch, address->node, address->slot);
    // The bounds are converted to the value's type first. If a maximum is the double 0.1, the
    // float 0.1f lies slightly above it and would be refused in a double comparison; converted,
    // the two are equal and the value passes.
    return value >= static_cast<Value>(descriptor.minimum) &&
           value <= static_cast<Value>(descriptor.maximum);
}

// A macro value must lie in the closed range 0 to 1, and its id must exist in the given patch,
// which for a continuation is the target.
template <class Value>
bool macro_accepts(const CompiledPatch& patch, std::uint32_t id, Value value) noexcept {
    return std::isfinite(value) && value >= Value{0} && value <= Value{1} &&
           patch.find_macro(id) != nullptr;
}

} // namespace host_mapping_detail

using namespace host_mapping_detail;

// Tells whether one copy can take its share of the records: copy 0 is judged by the host's own
// voices and patch, copy 1 by those of the staged twin. Too few records or a missing twin breaks
// an invariant instead of returning false, so preflight_mapping compares the record count and
// looks for the twin before calling.
bool ModularHost::mapping_targets(const MappingContinuation& mapping,
                                  std::size_t copy) const noexcept {
    // 1. The engine builds the storage with a record for every voice of
    // every copy it carries.
    const std::optional<std::uint64_t> needed = checked_product(copy + 1, mapping.stride);
    LUTMORA_INVARIANT(needed.has_value() && record_count(mapping) >= *needed,
                      "mapping storage holds a record for every voice of the copy");
    LUTMORA_INVARIANT(copy == 0 || staged_ != nullptr, "a twin's mapping target is staged");
    const ModularVoiceHolder& voices = copy == 0 ? voices_ : staged_->twin.voices;
    const std::shared_ptr<const CompiledPatch>& current = copy == 0 ? patch_ : staged_->twin.patch;
    // 2. The patches by identity.
    const std::shared_ptr<const CompiledPatch>& handle = mapping.patches[copy];
    // Handles are compared as pointers, so an equal patch in another object is refused. Passing
    // this test also proves target_patch non-null, which preflight_mapping relies on when it
    // dereferences it later.
    if (current == nullptr || current != mapping.source_patch || handle == nullptr ||
        handle != mapping.target_patch) {
        return false;
    }
    // 3. The rate the continuation was prepared for, bit for bit.
    if (std::bit_cast<std::uint32_t>(sample_rate_raw_) != mapping.prepared_rate) {
        return false;
    }
    // 4. One record per voice.
    if (mapping_voice_count(voices) != mapping.stride) {
        return false;
    }
    // 5. The rows belong to the current patch's nodes; the target has the
    // same nodes in the same places, each with a parameter column of the
    // rows' shape, so that the rows carry over.
    const std::vector<CompiledNode>& nodes = current->program.nodes;
    const std::vector<CompiledNode>& targets = handle->program.nodes;
    // All the sizes are settled here because the loop below uses one index for the nodes of both
    // patches and for both row sets.
    if (authored_rows_.row_count() != targets.size() ||
        effective_rows_.row_count() != targets.size() || nodes.size() != targets.size()) {
        return false;
    }
    for (std::size_t r = 0; r < targets.size(); ++r) {
        if (nodes[r].id != targets[r].id || !authored_rows_.present(r) ||
            !effective_rows_.present(r)) {
            return false;
        }
        const ParameterColumn& column = targets[r].parameters;
        // The install keeps the host's rows and only updates values in them, so domain and length
        // must already fit the target's column.
        for (const ParameterColumn* row : {&authored_rows_.row(r), &effective_rows_.row(r)}) {
            if (row->domain() != column.domain() || row->size() != column.size()) {
                return false;
            }
        }
    }
    // 6. Every voice accepts its record.
    const std::span<const VoiceMappingUpdate> records =
        std::span<const VoiceMappingUpdate>(records_of(mapping))
            .subspan(copy * mapping.stride, mapping.stride);
    // The twin's voices are checked against the host's own resources_ too, not against a set of
    // their own.
    const std::shared_ptr<const PreparedResources>& owner = resources_;
    return voices.preflight_mapping(
        records, [&](const ModularVoice& voice, const VoiceMappingUpdate& update) {
            return voice.accepts_mapping_update(*current, *handle, update, mapping.voice_data,
                                                sample_rate_raw_, owner);
        });
}

// Checks that the amounts install_mapping will move are there and fit. A host without a live
// reservation accepts only a continuation that carries no claims. Otherwise all four claim fields
// must be present and tied to the host's budget. The twin's memory is then either in its own
// staged reservation or counted within the live one, and each arrangement has its own checks.
std::expected<void, MappingContinuationError>
ModularHost::preflight_credits(const MappingContinuation& mapping) const noexcept {
    const bool claims = mapping.claim || mapping.claim_budget || mapping.retired_claim ||
                        mapping.retired_staged_claim;
    if (!live_reservation_) {
        if (claims || staged_reservation_) {
            return incompatible_runtime();
        }
        return {};
    }
    LUTMORA_INVARIANT(budget_.has_value(), "a host with a live reservation keeps its budget");
    const dsp_core::MemoryBudget& budget = *budget_;
    // The presence tests come first because the later terms dereference the same optionals. The
    // retired claims must start empty, so that after the install they hold exactly the old
    // amounts.
    if (!mapping.claim || !mapping.claim_budget || !mapping.retired_claim ||
        !mapping.retired_staged_claim || !mapping.claim->belongs_to(budget) ||
        !mapping.claim_budget->shares_state_with(budget) ||
        !mapping.retired_claim->belongs_to(budget) ||
        !mapping.retired_staged_claim->belongs_to(budget) || !is_empty(*mapping.retired_claim) ||
        !is_empty(*mapping.retired_staged_claim)) {
        return incompatible_runtime();
    }
    const std::uint64_t copies = mapping.with_twin ? 2 : 1;
    const std::optional<dsp_core::StorageSize> incoming = times(copies, mapping.new_amount);
    if (!incoming) {
        return layout_fault(dsp_core::StorageLayoutError::CapacityOverflow);
    }
    // The claim must match the new storage exactly, not just cover it. If new_amount is 100 bytes
    // in 2 allocations and there is a twin, the claim has to be 200 bytes in 4 allocations.
    if (*incoming != mapping.claim->size()) {
        return incompatible_runtime();
    }
    const dsp_core::Reservation& live = *live_reservation_;
    if (staged_reservation_) {
        const dsp_core::Reservation& staged = *staged_reservation_;
        if (!staged.belongs_to(budget) || !mapping.with_twin) {
            return incompatible_runtime();
        }
        // With separate reservations, live and staged each give up one old_amount and each receive
        // one new_amount.
        if (!holds_at_least(live, mapping.old_amount) ||
            !holds_at_least(staged, mapping.old_amount) ||
            !holds_at_least(*mapping.claim, mapping.new_amount)) {
            return layout_fault(dsp_core::StorageLayoutError::InvalidShape);
        }
        // The old amounts are still included in the sizes here, although the install moves them
        // out before the new ones arrive, so this limit is tighter than the transfers themselves
        // need.
        if (!adds_without_overflow(live, mapping.new_amount) ||
            !adds_without_overflow(staged, mapping.new_amount)) {
            return layout_fault(dsp_core::StorageLayoutError::CapacityOverflow);
        }
        return {};
    }
    // Without a staged reservation the live one covers every copy, so with a twin it must give up
    // twice old_amount.
    const std::optional<dsp_core::StorageSize> outgoing = times(copies, mapping.old_amount);
    if (!outgoing) {
        return layout_fault(dsp_core::StorageLayoutError::CapacityOverflow);
    }
    if (!holds_at_least(live, *outgoing)) {
        return layout_fault(dsp_core::StorageLayoutError::InvalidShape);
    }
    if (!adds_without_overflow(live, mapping.claim->size())) {
        return layout_fault(dsp_core::StorageLayoutError::CapacityOverflow);
    }
    return {};
}

// Returns the first refusal it meets, and the order of the checks matters. The record count comes
// before mapping_targets, which treats a shortage as a broken invariant, and the live copy's patch
// check comes before target_patch is dereferenced.
std::expected<void, MappingContinuationError>
ModularHost::preflight_mapping(const MappingContinuation& mapping) noexcept {
    // 1. Installed once.
    if (mapping.consumed) {
        return wrong_source();
    }
    // 2. The copies it carries are the copies the host has.
    const std::optional<std::uint64_t> expected =
        checked_product(mapping.with_twin ? 2 : 1, mapping.stride);
    // The count must match exactly, so surplus records are refused as well; a twin doubles the
    // stride, for example 16 records for 8 voices.
    if (has_staged_storage() != mapping.with_twin || !expected ||
        *expected != record_count(mapping)) {
        return wrong_source();
    }
    // 3. The live voices.
    if (!mapping_targets(mapping, 0)) {
        return wrong_source();
    }
    // 4. The twin, at rest and over the host's resources.
    if (staged_ != nullptr) {
        const StagedStorage& storage = *staged_;
        // The voices_over test ties the twin to the same resources object as the host, since
        // mapping_targets passes the host's resources_ for both copies. A twin that does not fit
        // is reported as an incompatible runtime, whereas the same mismatch in the live copy is a
        // wrong source.
        if (storage.attempted || storage.pending || !voices_over(storage.twin.voices, resources_) ||
            !mapping_targets(mapping, 1)) {
            return incompatible_runtime();
        }
    }
    // 5. The control updates, against the patch they will be applied under.
    const CompiledPatch& target = *mapping.target_patch;
    if (mapping.control_updates != nullptr) {
        const bool binary64_parameters =
            target.program.target_precision == NumericPrecision::Binary64;
        // Macro precision comes from the host's own row, which the install keeps, while parameter
        // precision comes from the target patch. The 32-bit updates are accepted under either
        // precision; the 64-bit ones need a binary64 destination.
        const bool binary64_macros = macro_row_.is_binary64();
        for (const InstrumentUpdate& update : *mapping.control_updates) {
            const bool valid = std::visit(
                base_core::Overloaded{
                    [&](const ParameterUpdate32& change) {
                        return parameter_accepts(target, change.key, change.value);
                    },
                    [&](const ParameterUpdate64& change) {
                        return binary64_parameters &&
                               parameter_accepts(target, change.key, change.value);
                    },
                    [&](const MacroUpdate32& change) {
                        return macro_accepts(target, change.id, change.value);
                    },
                    [&](const MacroUpdate64& change) {
                        return binary64_macros && macro_accepts(target, change.id, change.value);
                    },
                    [](const auto&) { return false; },
                },
                update.value);
            if (!valid) {
                return invalid_controls();
            }
        }
    }
    // 6. The settings change, rebased onto the host's settings: valid, on
    // the target patch's reference and on the host's voice topology.
    if (mapping.settings_change != nullptr) {
        const InstrumentSettings merged = InstrumentSettings::rebase(
            mapping.settings_change->from, settings_snapshot(), mapping.settings_change->to);
        // The reference pitch must equal the target's bit for bit. A switch between mono and poly
        // is refused because the install keeps the existing voice holder and only updates the
        // voices in it.
        if (!merged.is_valid() ||
            std::bit_cast<std::uint64_t>(merged.patch_reference) !=
                std::bit_cast<std::uint64_t>(target.reference_hz) ||
            merged.is_mono() != mono()) {
            return invalid_controls();
        }
    }
    // 7. The memory credits.
    return preflight_credits(mapping);
}

// Exchanges records and patches for the live copy and then for the twin. It returns no error, so
// it may run only after preflight_mapping has accepted this same mapping.
void ModularHost::install_copy(MappingContinuation& mapping) noexcept {
    const std::span<VoiceMappingUpdate> records = records_of(mapping);
    const std::span<const std::size_t> mapped = mapping.voice_data;
    const auto install = [&](ModularVoiceHolder& voices, std::span<VoiceMappingUpdate> own) {
        voices.apply_mapping_voice(own, [&](ModularVoice& voice, VoiceMappingUpdate& update) {
            voice.install_mapping_update(update, mapped);
        });
    };
    LUTMORA_INVARIANT(records.size() >= mapping.stride, "preflighted mapping storage");
    install(voices_, records.first(mapping.stride));
    LUTMORA_INVARIANT(mapping.patches[0] != nullptr, "preflighted mapping host");
    // A swap rather than an assignment: the old patch's handle passes to the continuation, so the
    // host does not release its reference to the old patch here.
    std::swap(patch_, mapping.patches[0]);
    if (staged_ == nullptr) {
        return;
    }
    // The subtraction cannot wrap, because the earlier invariant established at least one stride
    // of records, and it avoids computing twice the stride, which could overflow.
    LUTMORA_INVARIANT(records.size() - mapping.stride >= mapping.stride,
                      "preflighted mapping twin storage");
    install(staged_->twin.voices, records.subspan(mapping.stride, mapping.stride));
    LUTMORA_INVARIANT(mapping.patches[1] != nullptr, "preflighted mapping twin");
    std::swap(staged_->twin.patch, mapping.patches[1]);
}

// Carries out the whole exchange in one call. An error means the preflight refused and none of the
// install steps ran; on success the continuation is spent and holds the old patches and, where the
// host keeps reservations, the old memory amounts.
std::expected<void, MappingContinuationError>
ModularHost::install_mapping(MappingContinuation& mapping) noexcept {
    // 1. Nothing is touched unless every condition holds.
    if (auto checked = preflight_mapping(mapping); !checked) {
        return checked;
    }
    // 2. The settings are rebased onto the host's before anything changes.
    std::optional<InstrumentSettings> merged;
    if (mapping.settings_change != nullptr) {
        // Repeats the merge that the preflight validated, with the same three inputs, so the value
        // applied later is the one that was checked.
        merged = InstrumentSettings::rebase(mapping.settings_change->from, settings_snapshot(),
                                            mapping.settings_change->to);
    }
    // 3. Records and patches.
    install_copy(mapping);
    // 4. The memory amounts: the old storage's into the retired claims, the
    // claim's into the host's reservations.
    if (live_reservation_) {
        LUTMORA_INVARIANT(mapping.claim.has_value(), "preflighted mapping claim");
        LUTMORA_INVARIANT(mapping.retired_claim.has_value(), "preflighted retired claim");
        dsp_core::Reservation& live = *live_reservation_;
        dsp_core::Reservation& claim = *mapping.claim;
        const dsp_core::StorageSize before = mapping.old_amount;
        const dsp_core::StorageSize after = mapping.new_amount;
        const auto move = [](dsp_core::Reservation& from, dsp_core::Reservation& to,
                             dsp_core::StorageSize amount) {
            return dsp_core::Reservation::transfer(from, to, amount.bytes, amount.allocations)
                .has_value();
        };
        if (staged_reservation_) {
            LUTMORA_INVARIANT(mapping.retired_staged_claim.has_value(),
                              "preflighted retired staged claim");
            dsp_core::Reservation& staged = *staged_reservation_;
            // Old amounts leave before new ones arrive. With old 100 and new 150 bytes, a live
            // reservation of 1000 drops to 900 and ends at 1050, and the staged one changes by the
            // same steps. The two retired claims end with 100 bytes each, and the claim of 300 is
            // used up.
            LUTMORA_INVARIANT(move(live, *mapping.retired_claim, before),
                              "preflighted live credit");
            LUTMORA_INVARIANT(move(staged, *mapping.retired_staged_claim, before),
                              "preflighted staged credit");
            LUTMORA_INVARIANT(move(claim, live, after), "preflighted new live credit");
            LUTMORA_INVARIANT(move(claim, staged, after), "preflighted new staged credit");
        } else {
            // Here a single transfer moves the old amounts of all copies out of the live
            // reservation, and the retired staged claim stays empty.
            const std::optional<dsp_core::StorageSize> outgoing =
                times(mapping.with_twin ? 2 : 1, before);
            LUTMORA_INVARIANT(outgoing.has_value() && move(live, *mapping.retired_claim, *outgoing),
                              "preflighted aggregate credit");
            // The whole claim can go to the live reservation because the preflight required its
            // size to equal the new amount times the copies.
            LUTMORA_INVARIANT(move(claim, live, claim.size()), "preflighted incoming credit");
        }
    }
    // 5. The authored control updates, in order.
    if (mapping.control_updates != nullptr) {
        // This follows the patch exchange because the preflight judged these updates against the
        // target patch, not the one the host held before.
        for (const InstrumentUpdate& update : *mapping.control_updates) {
            LUTMORA_INVARIANT(apply_update(update), "preflighted mapping control");
        }
    }
    // 6. The settings.
    if (merged) {
        LUTMORA_INVARIANT(apply_settings(*merged), "preflighted mapping global delta");
    }
    // 7. Every effective value under the new patch; a changed one reaches
    // every voice.
    for (std::size_t node = 0; node < effective_rows_.row_count(); ++node) {
        const std::size_t slots = effective_rows_.row(node).size();
        for (std::size_t slot = 0; slot < slots; ++slot) {
            refresh_effective(node, slot);
        }
    }
    // 8. Installed.
    mapping.consumed = true;
    return {};
}

} // namespace synth_core::modular
