// The status of one MIDI input as an engine publishes it: whether the input
// exists, its configuration and its receiver's summary.
#pragma once

#include <synth_core/synth/mpe/mpe_input_config.hpp>
#include <synth_core/synth/mpe/zone_summary.hpp>

#include <array>
#include <atomic>
#include <cstdint>

namespace synth_core {

// A value: for an input that is not configured `present` is false and the
// rest means nothing.
struct MidiInputStatus {
    bool present = false;
    MpeZoneSummary summary{};
    MpeInputConfig config{};

    friend bool operator==(const MidiInputStatus&, const MidiInputStatus&) = default;
};

// One status record in relaxed atomics: the engine's command thread writes
// it, any thread reads it. A reader sees each field whole; two fields may
// come from different commands.
class MidiInputStatusCell {
public:
    void store(const MidiInputStatus& status) noexcept;
    // Overwrites the summary of a present record; `present` and `config`
    // stay. An absent record is left alone.
    void refresh(const MpeZoneSummary& summary) noexcept;
    [[nodiscard]] MidiInputStatus load() const noexcept;

private:
    static constexpr std::memory_order relaxed = std::memory_order_relaxed;

    std::atomic<bool> present_{false};
    std::atomic<std::uint64_t> suppressed_{0};
    std::atomic<std::uint64_t> unmatched_{0};
    std::atomic<std::uint8_t> lower_members_{0};
    std::atomic<std::uint8_t> upper_members_{0};
    std::array<std::atomic<std::uint8_t>, 2> member_ranges_{};
    std::array<std::atomic<std::uint8_t>, 2> manager_ranges_{};
    std::atomic<std::uint16_t> active_notes_{0};
    std::atomic<bool> ids_exhausted_{false};
    std::array<std::atomic<std::uint8_t>, 5> config_{}; // the five bytes in order
};

} // namespace synth_core
