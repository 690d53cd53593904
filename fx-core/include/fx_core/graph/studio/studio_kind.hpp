// The studio kinds: the 22 processors behind the effect kinds from tag 12
// up, which all run as one runtime node variant, the studio node.
//
// Each studio kind lives in these places, and no others:
//   1. its processor, in the module folder of its craft (spatial/, gate/,
//      pitch/, ...), knowing nothing of the graph;
//   2. its arm in `StudioSpec::of` (studio_kind.cpp): its delay-line or
//      room payload where its storage depends on the sample rate, the
//      empty payload otherwise;
//   3. its arms in the six switches of StudioNode (studio_node.cpp):
//      construction (with the conversions of studio_conversions.hpp where
//      its values change form), reset, state shape (the lengths it records),
//      process, set parameters and the silence test; its boxed state an
//      alternative of StudioNode's StudioState, and its storage in
//      `StudioNode::state_storage`;
//   4. its tests, its sources in fx-core/CMakeLists.txt, a benchmark in
//      bench/fx-core, and its line in docs/ARCHITECTURE.md.
// Its row below (parameter count, shape tag, fault text) and its effect
// kinds' mapping sit here; the descriptor rows are the graph's
// (src/graph/descriptor_rows/), checked against the counts at compile time.
// Preparation hands every effect kind from tag 12 up to `StudioSpec::of`.
#pragma once

#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/effect_kind.hpp>
#include <fx_core/history/delay_line_plan.hpp>
#include <fx_core/resonance/analyzer.hpp>
#include <fx_core/spatial/room/room_layout.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

namespace fx_core {

enum class StudioKind : std::uint8_t {
    StereoDelay = 0,
    PatternDelay = 1,
    Room = 2,
    AcousticRoom = 3,
    DeEsser = 4,
    TransientShaper = 5,
    StereoMotion = 6, // stereo_tremolo and auto_pan
    Flanger = 7,
    StereoChorus = 8,
    Saturation = 9,
    HarmonicDrive = 10,
    Resonance = 11,
    Octave = 12,
    StereoDetune = 13,
    HarmonicTremolo = 14,
    EnvelopeFilter = 15,
    Limiter = 16,
    DynamicEq = 17,
    Multiband = 18,
    Expander = 19,
    RotarySpeaker = 20,
    StereoPhaser = 21,
};

inline constexpr std::size_t studio_kind_count = 22;

// The shape tag of a node that does not hold the kind asked about.
inline constexpr std::uint8_t no_studio_shape = 31;

struct StudioKindRow {
    StudioKind kind;
    std::size_t parameters; // the length of its kinds' descriptor lists
    std::uint8_t shape_tag; // 10 ..= 30, the two rooms sharing 12
    // The fault of a construction handed another count of values.
    std::string_view descriptor_fault;
};

inline constexpr std::array<StudioKindRow, studio_kind_count> studio_kind_rows{{
    {StudioKind::StereoDelay, 15, 10, "stereo delay descriptor shape"},
    {StudioKind::PatternDelay, 38, 11, "pattern delay descriptor shape"},
    {StudioKind::Room, 13, 12, "room descriptor shape"},
    {StudioKind::AcousticRoom, 18, 12, "acoustic room descriptor shape"},
    {StudioKind::DeEsser, 13, 13, "de-esser descriptor shape"},
    {StudioKind::TransientShaper, 8, 14, "transient shaper descriptor shape"},
    {StudioKind::StereoMotion, 7, 15, "stereo motion descriptor shape"},
    {StudioKind::Flanger, 8, 16, "flanger descriptor shape"},
    {StudioKind::StereoChorus, 15, 17, "stereo chorus descriptor shape"},
    {StudioKind::Saturation, 8, 18, "saturation descriptor shape"},
    {StudioKind::HarmonicDrive, 21, 19, "harmonic drive descriptor shape"},
    {StudioKind::Resonance, 11, 20, "resonance descriptor shape"},
    {StudioKind::Octave, 15, 21, "octave descriptor shape"},
    {StudioKind::StereoDetune, 17, 22, "stereo detune descriptor shape"},
    {StudioKind::HarmonicTremolo, 17, 23, "harmonic tremolo descriptor shape"},
    {StudioKind::EnvelopeFilter, 18, 24, "envelope filter descriptor shape"},
    {StudioKind::Limiter, 8, 25, "limiter descriptor shape"},
    {StudioKind::DynamicEq, 13, 26, "dynamic EQ descriptor shape"},
    {StudioKind::Multiband, 32, 27, "multiband descriptor shape"},
    {StudioKind::Expander, 16, 28, "expander descriptor shape"},
    {StudioKind::RotarySpeaker, 18, 29, "rotary speaker descriptor shape"},
    {StudioKind::StereoPhaser, 16, 30, "stereo phaser descriptor shape"},
}};

// The row of `kind`.
[[nodiscard]] const StudioKindRow& studio_row(StudioKind kind) noexcept;

// The studio kind an effect kind runs, and its mode byte (stereo motion: 0
// for stereo_tremolo, 1 for auto_pan; the expander: its lookahead; else 0);
// nothing for the twelve kinds with processors of their own (tags 0 to 11).
struct StudioMapping {
    StudioKind kind;
    std::uint8_t mode = 0;

    friend bool operator==(const StudioMapping&, const StudioMapping&) = default;
};
[[nodiscard]] std::optional<StudioMapping> studio_mapping(const EffectKind& kind) noexcept;

// The payload of the kinds whose storage depends on the sample rate.
struct NoStudioPayload {
    friend bool operator==(const NoStudioPayload&, const NoStudioPayload&) = default;
};
// The delay kinds' lines, the rooms' 18-line layout, or the resonance
// suppressor's analysis plan.
using StudioPayload = std::variant<NoStudioPayload, DelayLinePlan, RoomLayout, ResonancePlan>;

// What preparation hands the build for a studio node.
struct StudioSpec {
    StudioKind kind = StudioKind::StereoDelay;
    std::uint8_t mode = 0;
    float sample_rate = 0.0F; // 8000 ..= 384000
    StudioPayload payload;

    // The spec of a node of `kind` at `sample_rate` with its payload planned
    // (the stereo delay's two 2006 ms lines, the flanger's two 20 ms lines,
    // the rooms' layout, the rotary speaker's eight 7.49 ms lines, the
    // resonance suppressor's analysis plan, the detune's two 147 ms
    // lines). A kind that is not a studio kind is a program fault; a plan
    // that cannot be laid out is the layout error it names.
    [[nodiscard]] static std::expected<StudioSpec, EffectGraphError> of(const EffectKind& kind,
                                                                        float sample_rate);

    // The bytes of its delay lines or analysis buffers (0 without a
    // payload), and of the expander's lookahead line.
    [[nodiscard]] std::uint64_t history_bytes() const noexcept;
    // The expander's lookahead in frames, by its mode; 0 for the other
    // kinds.
    [[nodiscard]] std::uint64_t lookahead_frames() const noexcept;

    friend bool operator==(const StudioSpec&, const StudioSpec&) = default;
};

// What decides whether two studio nodes' states may be exchanged: the
// kind's shape tag (no_studio_shape when the node does not hold the kind
// asked about), a flag (stereo motion's mode; 0 or 1 for the room and the
// acoustic room), the kind's sample rate, up to four lengths it records and,
// for the two rooms, the lengths of their 18 lines (zeros for the others).
struct StudioStateShape {
    std::uint8_t tag = no_studio_shape;
    std::uint8_t flag = 0;
    float sample_rate = 0.0F;
    std::array<std::uint64_t, 4> lengths{};
    RoomLineLengths room{};

    [[nodiscard]] bool is_none() const noexcept { return tag == no_studio_shape; }

    friend bool operator==(const StudioStateShape&, const StudioStateShape&) = default;
};

} // namespace fx_core
