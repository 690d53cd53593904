// The storage plan of a modular instrument: from a compiled patch, a voice
// count, the voice topology and a sample rate, every byte and allocation its
// voices, voice holder, parameter rows, resource tables and cold twin will
// take, worked out before anything is allocated, with the planned storage
// row of every node that voice construction reads back.
//
// Each record is counted at its own size, once per instance, with one
// allocation per separately allocated region, and a region of no elements
// costs nothing. The records of the runtime still to come (the voice, the
// holder's bookkeeping, the wide carrier, the glide and pitch records, the
// prepared wavetable entry, the resource slot, the host) are counted at the
// sizes their owners give in `RuntimeRecordSizes`.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>
#include <synth_core/synth/voice/config/glide_mode_record.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

namespace synth_core::modular {

struct RuntimeRecordSizes {
    std::uint64_t voice = 0;                     // one voice record
    std::array<std::uint64_t, 4> pool_entries{}; // a pool's four per-voice entries
    std::uint64_t wide_carrier = 0;              // a binary64 voice's carrier record
    std::uint64_t wide_pitch = 0;                // a binary64 mono voice's pitch record
    std::uint64_t mono_glide = 0;                // a binary32 mono voice's glide record
    std::uint64_t wavetable_entry = 0;           // one prepared wavetable entry
    std::uint64_t resource_slot = 0;             // one node's resource slot
    std::uint64_t host = 0;                      // the cold twin's own host record
    friend constexpr bool operator==(const RuntimeRecordSizes&,
                                     const RuntimeRecordSizes&) = default;
};

// One node's parameter column: its width, its values and their bytes.
struct ColumnPlan {
    NumericPrecision width = NumericPrecision::LegacyF32;
    std::uint64_t values = 0;
    std::uint64_t bytes = 0;
    friend constexpr bool operator==(const ColumnPlan&, const ColumnPlan&) = default;
};

// A binary32 voice's signal slots and input scratch.
struct Binary32SignalLayout {
    std::uint64_t signal_slots = 0;
    std::uint64_t input_scratch = 0;
    friend constexpr bool operator==(const Binary32SignalLayout&,
                                     const Binary32SignalLayout&) = default;
};

// A binary64 voice's carrier: binary64 signal and secondary slots, binary32
// narrowed inputs and node outputs, the wide pitch record of a mono voice
// and the binary64 transport ring.
struct WideCarrierLayout {
    std::uint64_t signal_slots = 0;
    std::uint64_t secondary_slots = 0;
    std::uint64_t narrowed_inputs = 0;
    std::uint64_t output_scratch = 0;
    bool wide_pitch = false;
    std::uint64_t ring_length = 0;
    friend constexpr bool operator==(const WideCarrierLayout&, const WideCarrierLayout&) = default;
};

enum class ReturnForm : std::uint8_t {
    Legacy,     // two channel histories of the final filter
    Decimating, // a binary32 gain ring
};

struct StorageRecipe {
    static constexpr std::size_t most_voices = 64;

    float sample_rate = 48000.0f; // sanitised
    float graph_rate = 48000.0f;  // times the quality factor
    std::uint32_t voices = 1;
    GlideModeRecord topology{}; // Polyphonic: a pool; otherwise one mono voice
    std::array<std::optional<NodeStorageRow>, CompiledProgram::maximum_nodes> rows{};
    std::vector<ColumnPlan> columns{};
    std::variant<Binary32SignalLayout, WideCarrierLayout> signals{};
    std::uint64_t transport_ring = 0; // values of a binary32 voice's ring
    ReturnForm return_form = ReturnForm::Legacy;
    std::uint64_t return_ring = 0; // the decimating return's gain ring
    StorageSize voice{};           // one voice
    StorageSize holder{};          // the voice holder's own storage
    StorageSize instrument{};      // the live instrument
    StorageSize cold_twin{};       // the instrument and the twin's host record
    StorageSize total{};           // what construction reserves

    // The planned row of node `node`: a node at or past 128 is a program
    // fault, and a node the patch does not have is the program fault
    // "compiled node storage row".
    [[nodiscard]] const NodeStorageRow& node_row(std::size_t node) const noexcept;

    friend bool operator==(const StorageRecipe&, const StorageRecipe&) = default;
};

struct VoiceStorage {
    // The recipe, or InvalidShape ("synthesis storage does not match a valid
    // construction shape": more than 128 nodes, a column not of its
    // catalog's length, a node row the row plan refuses) or CapacityOverflow
    // ("synthesis storage exceeds an addressable allocation layout").
    [[nodiscard]] static std::expected<StorageRecipe, StorageLayoutError>
    build(const CompiledPatch& patch, std::uint64_t requested_voices,
          const GlideModeRecord& topology, float raw_sample_rate,
          const RuntimeRecordSizes& records) noexcept;
};

} // namespace synth_core::modular
