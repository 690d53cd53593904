// The engine command record: a 152-byte payload with a 32-bit kind tag that
// is moved by value through rings, heaps and event lists.
#pragma once

#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/instrument/contract/instrument_parameters.hpp>
#include <synth_core/synth/mpe/track_note_event.hpp>
#include <synth_core/synth/playback/playback_state.hpp>

#include <fx_core/graph/buses/effect_buses.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace synth_core {

// The payload kinds and the commands they carry. Kinds 0 to 8 set an
// instrument's parameters (the kind is the parameters' variant number);
// kind 13 never occurs.
enum class PayloadKind : std::uint32_t {
    Empty = 9,
    MidiMessage = 10,
    MidiReset = 11,
    NoteEvent = 12,
    TrackGain = 14,
    MasterGain = 15,
    TrackMute = 16,
    Playback = 17,
    Transport = 18,
    EffectParameter = 19,
    EffectReset = 20,
};

// Whether a track sounds; the payload carries it as one byte, 0 or 1, and a
// byte other than 0 reads as `Muted`.
enum class TrackMuting : std::uint8_t {
    Unmuted = 0,
    Muted = 1,
};

// An engine command as a value.
struct EngineCommand {
    // Kinds 0 to 8: parameters for the instrument of `track`.
    struct SetParameters {
        InstrumentParameters parameters;
        std::uint8_t track = 0;
        friend bool operator==(const SetParameters&, const SetParameters&) = default;
    };
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    // One packed MIDI channel message for MIDI input `input`.
    struct MidiMessage {
        std::uint32_t message = 0;
        std::uint8_t input = 0;
        friend bool operator==(const MidiMessage&, const MidiMessage&) = default;
    };
    struct MidiReset {
        std::uint8_t input = 0;
        friend bool operator==(const MidiReset&, const MidiReset&) = default;
    };
    struct NoteEvent {
        TrackNoteEvent event;
        std::uint32_t track = 0;
        friend bool operator==(const NoteEvent&, const NoteEvent&) = default;
    };
    struct TrackGain {
        float gain = 1.0f;
        std::uint8_t track = 0;
        friend bool operator==(const TrackGain&, const TrackGain&) = default;
    };
    struct MasterGain {
        float gain = 1.0f;
        friend bool operator==(const MasterGain&, const MasterGain&) = default;
    };
    struct TrackMute {
        TrackMuting muting = TrackMuting::Unmuted;
        std::uint8_t track = 0;
        friend bool operator==(const TrackMute&, const TrackMute&) = default;
    };
    struct Playback {
        PlaybackControl control;
        friend bool operator==(const Playback&, const Playback&) = default;
    };
    struct Transport {
        TransportChange change;
        friend bool operator==(const Transport&, const Transport&) = default;
    };
    // A parameter of an effect graph: the insert chain of `target.track`
    // for a `Track` target, else the master graph. The payload carries the
    // target's kind as one byte, 1 for `Track` and any other value for
    // `Master`, followed by the track byte.
    struct EffectParameter {
        std::uint32_t node = 0;
        std::uint8_t parameter = 0;
        double value = 0.0;
        fx_core::EffectBusTarget target;
        friend bool operator==(const EffectParameter&, const EffectParameter&) = default;
    };
    // Resets the effect graph `target` names, chosen as for a parameter.
    struct EffectReset {
        fx_core::EffectBusTarget target;
        friend bool operator==(const EffectReset&, const EffectReset&) = default;
    };

    std::variant<SetParameters, Empty, MidiMessage, MidiReset, NoteEvent, TrackGain, MasterGain,
                 TrackMute, Playback, Transport, EffectParameter, EffectReset>
        value;

    friend bool operator==(const EngineCommand&, const EngineCommand&) = default;
};

inline constexpr std::size_t event_payload_bytes = 152;

// The encoded command: the kind tag (u32, little-endian) in the first four
// bytes and the command's fields at fixed places after it; every byte a
// command does not use is 0, so two payloads are equal exactly when all 152
// bytes are. Decoding accepts any bytes: a tag that names no command, or a
// playback control tag above 4, decodes to nothing.
class EventPayload {
public:
    // An Empty payload (kind 9).
    EventPayload() noexcept;
    explicit EventPayload(const EngineCommand& command) noexcept;

    [[nodiscard]] static EventPayload
    from_bytes(std::span<const std::byte, event_payload_bytes> bytes) noexcept;

    [[nodiscard]] std::uint32_t kind() const noexcept;
    [[nodiscard]] std::optional<EngineCommand> command() const noexcept;
    [[nodiscard]] std::span<const std::byte, event_payload_bytes> bytes() const noexcept {
        return bytes_;
    }

    friend bool operator==(const EventPayload& a, const EventPayload& b) noexcept;

private:
    alignas(8) std::array<std::byte, event_payload_bytes> bytes_{};
};

static_assert(sizeof(EventPayload) == event_payload_bytes, "an engine command is 152 bytes");

} // namespace synth_core
