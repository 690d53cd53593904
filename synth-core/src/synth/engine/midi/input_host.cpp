// The MIDI input host: installation into an engine under construction, its
// storage, and the two run-time commands.
#include <synth_core/synth/engine/midi/input_host.hpp>

#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/mpe/mpe_routes.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

namespace synth_core {
namespace {

// Slots and status records up to the largest configured input.
std::size_t table_length(std::span<const MpeInputConfig> routes) noexcept {
    // The length follows the highest input number, not the number of routes: inputs 0 and 3 give
    // 4, which leaves entries 1 and 2 without a receiver. No routes give 0.
    std::size_t length = 0;
    for (const MpeInputConfig& route : routes) {
        length = std::max(length, std::size_t{route.input} + 1);
    }
    return length;
}

PreparationError refused(const dsp_core::StorageError& error) noexcept {
    return PreparationError{PreparationError::Admission{AdmissionError::from_storage(error)}};
}

std::expected<dsp_core::StorageSize, PreparationError>
plus(const dsp_core::StorageSize& a, const dsp_core::StorageSize& b) noexcept {
    // A sum that does not fit is reported as a capacity overflow in the form of an admission
    // error, so callers handle it like a refused reservation.
    if (auto sum = dsp_core::checked_add(a, b)) {
        return *sum;
    }
    return std::unexpected(refused(
        dsp_core::StorageError::from_layout(dsp_core::StorageLayoutError::CapacityOverflow)));
}

// The routes against the engine's prepared instruments: a present track
// must take identified notes and track layouts. Routes name tracks by
// byte, so the first 256 tracks decide every route.
MpeRouteCheck check_against(std::span<const MpeInputConfig> routes,
                            const EngineTelemetry& telemetry) noexcept {
    std::array<std::uint8_t, MpeRoutes::track_flags> present{};
    std::array<std::uint8_t, MpeRoutes::track_flags> mpe{};
    const std::size_t named = std::min(telemetry.track_count(), present.size());
    for (std::size_t track = 0; track < named; ++track) {
        present[track] = 1;
        const bool takes_mpe =
            telemetry.accepts_identified_notes(track) && telemetry.accepts_track_layout(track);
        mpe[track] = takes_mpe ? 1 : 0;
    }
    // Both spans are cut to the tracks that exist, so their length carries the track count into
    // the check.
    return MpeRoutes::check_prepared(routes, std::span(present).first(named),
                                     std::span(mpe).first(named));
}

} // namespace

// Size of the status table alone. install() splits this same amount off the full reservation, so
// it must stay the last summand of storage_request().
dsp_core::StorageSize
MidiInputHost::status_request(std::span<const MpeInputConfig> routes) noexcept {
    const std::size_t length = table_length(routes);
    if (length == 0) {
        return {};
    }
    return dsp_core::StorageSize{length * sizeof(MidiInputStatusCell), 1};
}

// Adds up what install() will allocate: a receiver for each route, the slot table and the status
// table. Routes on inputs 0, 1 and 2 come to 3 * 2 + 1 + 1 = 8 allocations. The structure check
// runs first, so malformed routes are refused before they are measured.
std::expected<dsp_core::StorageSize, PreparationError>
MidiInputHost::storage_request(std::span<const MpeInputConfig> routes) noexcept {
    if (auto checked = MpeRoutes::check_structure(routes).as_result(); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // Two allocations for each receiver: the object itself and its note history of 64-bit entries.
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

// Checks the routes and reserves their storage before building anything, and changes the engine
// only once the receivers are complete. The engine is taken by value, so on an error the caller
// gets the error and not the engine back.
std::expected<SynthEngine, PreparationError>
MidiInputHost::install(SynthEngine engine, std::vector<MpeInputConfig> routes) noexcept {
    const auto storage = storage_request(routes);
    if (!storage) {
        return std::unexpected(storage.error());
    }
    if (auto checked = check_against(routes, *engine.telemetry_).as_result(); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    std::optional<dsp_core::Reservation> host_share;
    std::optional<dsp_core::Reservation> status_share;
    // Without a budget, or without routes, nothing is reserved and both shares stay empty.
    if (engine.resource_budget_ && *storage != dsp_core::StorageSize{}) {
        auto reserved = engine.resource_budget_->reserve(storage->bytes, storage->allocations);
        if (!reserved) {
            return std::unexpected(refused(reserved.error()));
        }
        const dsp_core::StorageSize status = status_request(routes);
        // The status table moves into the telemetry and the receivers stay in the host, so each
        // owner gets the share that covers its own memory. After the split, the reservation holds
        // the host's remainder.
        auto split = reserved->split(status.bytes, status.allocations);
        LUTMORA_INVARIANT(split.has_value(), "the status table's share lies within the MIDI "
                                             "input reservation");
        host_share = std::move(*reserved);
        status_share = std::move(*split);
    }

    // Must be the length that storage_request() measured, or the tables would differ from what was
    // reserved.
    const std::size_t length = table_length(routes);
    std::vector<std::unique_ptr<MpeReceiver>> slots(length);
    std::vector<MidiInputStatusCell> status(length);
    for (const MpeInputConfig& route : routes) {
        auto receiver = std::make_unique<MpeReceiver>(MpeNoteTable::history_length, route);
        // The summary is read before the receiver moves into its slot, because the local pointer
        // is null afterwards.
        status[route.input].store(MidiInputStatus{true, receiver->zone_summary(), route});
        slots[route.input] = std::move(receiver);
    }
    MidiInputHost& host = engine.input_host_;
    host.receivers_ = std::move(slots);
    host.reservation_ = std::move(host_share);

    // Replacing the status table swaps storage that a second holder of the telemetry could be
    // reading, so the engine must still be its sole owner here.
    LUTMORA_INVARIANT(engine.telemetry_.use_count() == 1,
                      "constructor telemetry has not been published");
    engine.telemetry_->replace_input_status(std::move(status), std::move(status_share));
    return engine;
}

void MidiInputHost::route_message(std::uint8_t input, std::uint32_t word, ReplacementHandle& tracks,
                                  EngineTelemetry& telemetry) noexcept {
    MpeReceiver* receiver = writable_receiver(input);
    // With no receiver for the input the message is dropped and its status stays as it was.
    if (receiver == nullptr) {
        return;
    }
    MpeRouter::route_midi(*receiver, word, tracks);
    // Published after the router is done, so the status shows the counters and zone sizes that
    // this message left behind.
    telemetry.refresh_input_status(input, receiver->zone_summary());
}

void MidiInputHost::reset_input(std::uint8_t input, ReplacementHandle& tracks,
                                EngineTelemetry& telemetry) noexcept {
    MpeReceiver* receiver = writable_receiver(input);
    if (receiver == nullptr) {
        return;
    }
    // Silences the input's tracks and restores its configured layout; the refresh below then
    // publishes the cleared counters.
    receiver->reset(tracks);
    telemetry.refresh_input_status(input, receiver->zone_summary());
}

} // namespace synth_core
