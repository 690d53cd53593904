// For MPE tests: an instrument that takes identified notes and global
// expression and logs every event it is given, a set of engine tracks built
// around such instruments with the routing context over them, and packed
// MIDI words. Nothing here allocates after construction.
#pragma once

#include <synth_core/synth/engine/budget/note_routing.hpp>
#include <synth_core/synth/engine/engine_track.hpp>
#include <synth_core/synth/engine/replacement/old_tail_slot.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>

#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include <midi_core/message/channel_message.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace synth_core::testing {

// One event an MpeSpy received: a routed note event (its kind), or a global
// expression call (kind `global_kind`).
struct MpeEvent {
    static constexpr std::uint8_t global_kind = 255;

    std::uint8_t kind = 0;
    std::uint64_t id = 0;
    ExpressionValues values{};
    float velocity = 0.0f;
    std::uint8_t key = 0;
    bool on = false; // a sustain pedal's state
};

// Holds every identified note it admitted until its note-off (or a silence),
// reports those as present and as its voices; `drop` forgets one on its own,
// as an instrument stealing or finishing a voice would. It refuses starts
// while `refuse_starts` is set and global expression while
// `refuse_global` is.
class MpeSpy final : public InstrumentModel {
public:
    bool refuse_starts = false;
    bool refuse_global = false;

    [[nodiscard]] bool accepts_identified_notes() const noexcept override { return true; }
    [[nodiscard]] bool accepts_track_layout() const noexcept override { return true; }
    bool global_expression(const ExpressionValues& values) noexcept override;
    bool identified_event(const TrackNoteEvent& event) noexcept override;
    [[nodiscard]] bool identified_note_present(std::uint64_t note_id) const noexcept override;

    void note_on(std::uint8_t, float, float) noexcept override {}
    void note_off(std::uint8_t) noexcept override {}
    void set_sustain(bool down) noexcept override;
    void release_all() noexcept override { log(MpeEvent{10}); }
    void silence_all() noexcept override;
    void set_parameters(const InstrumentParameters&) noexcept override {}
    void render(std::span<float> left, std::span<float> right) noexcept override;
    [[nodiscard]] bool is_silent() const noexcept override { return held_ == 0; }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override { return held_; }
    [[nodiscard]] bool is_key_active(std::uint8_t) const noexcept override { return held_ > 0; }
    void reset() noexcept override { held_ = 0; }

    // Forgets note `id` without being told.
    void drop(std::uint64_t id) noexcept;

    // The events received, oldest first, and those of one kind.
    [[nodiscard]] std::vector<MpeEvent> events() const;
    [[nodiscard]] std::vector<MpeEvent> events_of(std::uint8_t kind) const;
    // The ids of the events of one kind, in order.
    [[nodiscard]] std::vector<std::uint64_t> ids_of(std::uint8_t kind) const;
    void clear_log() noexcept { logged_ = 0; }
    [[nodiscard]] std::size_t held() const noexcept { return held_; }

private:
    void log(const MpeEvent& event) noexcept {
        if (logged_ < log_.size()) {
            log_[logged_++] = event;
        }
    }

    std::array<MpeEvent, 2048> log_{};
    std::size_t logged_ = 0;
    std::array<std::uint64_t, 256> notes_{};
    std::size_t held_ = 0;
};

// Engine tracks of MpeSpy instruments, their counters and the routing
// context over them (no work budget).
class MpeTracks {
public:
    explicit MpeTracks(std::size_t count);
    MpeTracks(const MpeTracks&) = delete;
    MpeTracks& operator=(const MpeTracks&) = delete;

    [[nodiscard]] MpeSpy& spy(std::size_t track) noexcept { return *spies_[track]; }
    [[nodiscard]] EngineTrack& track(std::size_t track) noexcept { return tracks_[track]; }
    [[nodiscard]] ReplacementHandle& handle() noexcept { return handle_; }
    void clear_logs() noexcept;

private:
    std::vector<MpeSpy*> spies_; // filled while the tracks are built
    std::vector<EngineTrack> tracks_;
    std::optional<WorkBudget> budget_;
    std::uint32_t dropped_ = 0;
    std::uint32_t work_refused_ = 0;
    ReplacementHandle handle_;
};

// Packed channel words.
namespace mpe_words {
using midi_core::ChannelMessageKind;
using midi_core::PackedChannelMessage;

[[nodiscard]] constexpr std::uint32_t note_on_word(std::uint8_t channel, std::uint8_t key,
                                                   std::uint8_t velocity = 100) noexcept {
    return PackedChannelMessage::pack(ChannelMessageKind::NoteOn, channel, key, velocity).word;
}
[[nodiscard]] constexpr std::uint32_t note_off_word(std::uint8_t channel,
                                                    std::uint8_t key) noexcept {
    return PackedChannelMessage::pack(ChannelMessageKind::NoteOff, channel, key, 0).word;
}
[[nodiscard]] constexpr std::uint32_t controller_word(std::uint8_t channel, std::uint8_t number,
                                                      std::uint8_t value) noexcept {
    return PackedChannelMessage::pack(ChannelMessageKind::Controller, channel, number, value).word;
}
[[nodiscard]] constexpr std::uint32_t bend_word(std::uint8_t channel,
                                                std::uint16_t value) noexcept {
    return PackedChannelMessage::bend(channel, value).word;
}
[[nodiscard]] constexpr std::uint32_t pressure_word(std::uint8_t channel,
                                                    std::uint8_t value) noexcept {
    return PackedChannelMessage::pack(ChannelMessageKind::ChannelPressure, channel, value).word;
}
// Registered parameter `number` (its fine byte; the coarse one 0) set to
// `value` on `channel`: controllers 101, 100 and 6.
[[nodiscard]] std::array<std::uint32_t, 3>
registered_words(std::uint8_t channel, std::uint8_t number, std::uint8_t value) noexcept;
} // namespace mpe_words

} // namespace synth_core::testing
