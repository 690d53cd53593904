// The MIDI input host: installation into an engine under construction, its
// storage, and the two run-time commands.
#include <synth_core/synth/engine/midi/input_host.hpp>

#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/mpe/input_routing.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core {
namespace {

// Slots and status records up to the largest configured input.
std::size_t table_length(std::span<const MpeInputConfig> routes) noexcept {
    std::size_t length = 0;
    for (const MpeInputConfig& route : routes) {
        length = std::max(length, std::size_t{route.input} + 1);
    }
    return length;
}

std::expected<dsp_core::StorageSize, dsp_core::StorageError>
plus(const dsp_core::StorageSize& a, const dsp_core::StorageSize& b) noexcept {
    if (auto sum = dsp_core::checked_add(a, b)) {
        return *sum;
    }
    return std::unexpected(
        dsp_core::StorageError::from_layout(dsp_core::StorageLayoutError::CapacityOverflow));
}

PreparationError refused(const dsp_core::StorageError& error) noexcept {
    return PreparationError{PreparationError::Admission{AdmissionError::from_storage(error)}};
}

} // namespace

dsp_core::StorageSize
MidiInputHost::status_request(std::span<const MpeInputConfig> routes) noexcept {
    const std::size_t length = table_length(routes);
    if (length == 0) {
        return {};
    }
    return dsp_core::StorageSize{length * sizeof(MidiInputStatusCell), 1};
}

std::expected<dsp_core::StorageSize, dsp_core::StorageError>
MidiInputHost::storage_request(std::span<const MpeInputConfig> routes) noexcept {
    const dsp_core::StorageSize receiver{
        sizeof(MpeReceiver) + MpeNoteTable::history_length * sizeof(std::uint64_t), 2};
    dsp_core::StorageSize total;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        auto next = plus(total, receiver);
        if (!next) {
            return next;
        }
        total = *next;
    }
    const std::size_t length = table_length(routes);
    if (length == 0) {
        return total;
    }
    auto with_slots =
        plus(total, dsp_core::StorageSize{length * sizeof(std::unique_ptr<MpeReceiver>), 1});
    if (!with_slots) {
        return with_slots;
    }
    return plus(*with_slots, status_request(routes));
}

std::expected<SynthEngine, PreparationError>
MidiInputHost::install(SynthEngine engine, std::vector<MpeInputConfig> routes) noexcept {
    const EngineTelemetry& telemetry = *engine.telemetry_;
    if (auto checked =
            InputRouting::build_map(routes, telemetry.track_count(),
                                    [&telemetry](std::size_t track) {
                                        return telemetry.accepts_identified_notes(track) &&
                                               telemetry.accepts_track_layout(track);
                                    });
        !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const auto storage = storage_request(routes);
    if (!storage) {
        return std::unexpected(refused(storage.error()));
    }
    std::optional<dsp_core::Reservation> host_share;
    std::optional<dsp_core::Reservation> status_share;
    if (engine.resource_budget_ && *storage != dsp_core::StorageSize{}) {
        auto reserved = engine.resource_budget_->reserve(storage->bytes, storage->allocations);
        if (!reserved) {
            return std::unexpected(refused(reserved.error()));
        }
        const dsp_core::StorageSize status = status_request(routes);
        auto split = reserved->split(status.bytes, status.allocations);
        LUTMORA_INVARIANT(split.has_value(), "the status table's share lies within the MIDI "
                                             "input reservation");
        host_share = std::move(*reserved);
        status_share = std::move(*split);
    }

    const std::size_t length = table_length(routes);
    std::vector<std::unique_ptr<MpeReceiver>> slots(length);
    std::vector<MidiInputStatusCell> status(length);
    for (const MpeInputConfig& route : routes) {
        auto receiver = std::make_unique<MpeReceiver>(MpeNoteTable::history_length, route);
        status[route.input].store(MidiInputStatus{true, receiver->zone_summary(), route});
        slots[route.input] = std::move(receiver);
    }
    MidiInputHost& host = engine.input_host_;
    host.receivers_ = std::move(slots);
    host.reservation_ = std::move(host_share);

    LUTMORA_INVARIANT(engine.telemetry_.use_count() == 1,
                      "constructor telemetry has not been published");
    engine.telemetry_->replace_input_status(std::move(status), std::move(status_share));
    return engine;
}

void MidiInputHost::route_message(std::uint8_t input, std::uint32_t word, ReplacementHandle& tracks,
                                  EngineTelemetry& telemetry) noexcept {
    MpeReceiver* receiver = writable_receiver(input);
    if (receiver == nullptr) {
        return;
    }
    MpeRouter::route_midi(*receiver, word, tracks);
    telemetry.refresh_input_status(input, receiver->zone_summary());
}

void MidiInputHost::reset_input(std::uint8_t input, ReplacementHandle& tracks,
                                EngineTelemetry& telemetry) noexcept {
    MpeReceiver* receiver = writable_receiver(input);
    if (receiver == nullptr) {
        return;
    }
    receiver->reset(tracks);
    telemetry.refresh_input_status(input, receiver->zone_summary());
}

} // namespace synth_core
