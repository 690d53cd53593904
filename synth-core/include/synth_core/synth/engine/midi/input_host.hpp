// The MIDI input host: an engine's MIDI inputs, one MPE receiver each.
// Installed once while the engine is built: the routes are checked against
// the engine's tracks, their storage is reserved from the engine's memory
// budget, the receivers are built and one status record per input is
// published in the engine's telemetry. At run time the MidiMessage and
// MidiReset commands reach their input's receiver and then refresh its
// status; routing a message allocates nothing.
#pragma once

#include <synth_core/synth/common/preparation_error.hpp>
#include <synth_core/synth/engine/budget/note_routing.hpp>
#include <synth_core/synth/engine/control/engine_telemetry.hpp>
#include <synth_core/synth/engine/mpe/receiver/routing.hpp>
#include <synth_core/synth/mpe/mpe_input_config.hpp>

#include <dsp_core/memory/resources.hpp>
#include <dsp_core/memory/storage.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace synth_core {

class SynthEngine;

class MidiInputHost {
public:
    // No inputs: no slots, nothing reserved.
    MidiInputHost() = default;

    // Gives `engine` (built, its telemetry not yet shared) its MIDI inputs:
    //   1. the storage of storage_request (its refusal refusing the engine);
    //   2. the routes checked against the telemetry's tracks
    //      (MpeRoutes::check_prepared: a track must be present and take
    //      identified notes and track layouts), the first problem refusing
    //      the engine;
    //   3. with a memory budget and storage to take, the storage reserved
    //      (the budget's refusal as Admission) and the status table's share
    //      split off for the telemetry;
    //   4. empty slots and absent status records up to the largest input;
    //   5. per route in order, its receiver in its slot and its record
    //      (present, summary, configuration);
    //   6. the receivers and the rest of the reservation to the engine;
    //   7. the status table and its share to the telemetry, which must not
    //      have been shared (the program fault "constructor telemetry has
    //      not been published" otherwise).
    // A refusal drops the engine and leaves the budget as it was.
    [[nodiscard]] static std::expected<SynthEngine, PreparationError>
    install(SynthEngine engine, std::vector<MpeInputConfig> routes) noexcept;

    // The storage the inputs take, once the routes' inputs and tracks pass
    // MpeRoutes::check_structure (its first problem otherwise): per input a
    // receiver and its history (two allocations), and, when there are
    // inputs, a slot table and a status table of (largest input + 1)
    // entries (one allocation each). CapacityOverflow, as Admission, when a
    // sum leaves the 64-bit range.
    [[nodiscard]] static std::expected<dsp_core::StorageSize, PreparationError>
    storage_request(std::span<const MpeInputConfig> routes) noexcept;
    // Of that, the status table's bytes and its one allocation.
    [[nodiscard]] static dsp_core::StorageSize
    status_request(std::span<const MpeInputConfig> routes) noexcept;

    // MpeRouter::route_midi on the receiver of `input`, or MpeReceiver::reset;
    // then the input's status refreshed. Nothing for an input without a
    // receiver.
    void route_message(std::uint8_t input, std::uint32_t word, ReplacementHandle& tracks,
                       EngineTelemetry& telemetry) noexcept;
    void reset_input(std::uint8_t input, ReplacementHandle& tracks,
                     EngineTelemetry& telemetry) noexcept;

    // Slots by input number (0 without inputs); the receiver of `input`, or
    // null.
    [[nodiscard]] std::size_t slot_count() const noexcept { return receivers_.size(); }
    [[nodiscard]] const MpeReceiver* receiver(std::size_t input) const noexcept {
        return input < receivers_.size() ? receivers_[input].get() : nullptr;
    }
    // What the host holds of the engine's memory reservation.
    [[nodiscard]] dsp_core::StorageSize reservation() const noexcept {
        return reservation_ ? reservation_->size() : dsp_core::StorageSize{};
    }

private:
    [[nodiscard]] MpeReceiver* writable_receiver(std::size_t input) noexcept {
        return input < receivers_.size() ? receivers_[input].get() : nullptr;
    }

    // Declared first, so that the receivers are freed before their amount
    // goes back to the budget.
    std::optional<dsp_core::Reservation> reservation_;
    std::vector<std::unique_ptr<MpeReceiver>> receivers_;
};

} // namespace synth_core
