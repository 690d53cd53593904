// The studio kinds' rows, the mapping from effect kinds and the specs
// preparation makes.
#include <fx_core/graph/studio/studio_kind.hpp>

#include "graph/kind_registry.hpp"

#include <fx_core/delay/pattern_delay.hpp>
#include <fx_core/gate/lookahead_line.hpp>
#include <fx_core/modulation/stereo_chorus.hpp>
#include <fx_core/spatial/detune/stereo_detune.hpp>
#include <fx_core/spatial/flanger.hpp>
#include <fx_core/spatial/rotary/rotary_speaker.hpp>
#include <fx_core/spatial/stereo_delay.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>
#include <base_core/overloaded.hpp>

#include <algorithm>

namespace fx_core {
namespace {

using S = StudioKind;

// The studio kind of each effect kind from tag 12 up, in tag order.
constexpr std::array<StudioKind, effect_kind_count - 12> studio_kind_of_tag{
    S::StereoDelay,     // 12 stereo_delay
    S::Room,            // 13 room_reverb
    S::DeEsser,         // 14 de_esser
    S::TransientShaper, // 15 transient_shaper
    S::StereoMotion,    // 16 stereo_tremolo
    S::StereoMotion,    // 17 auto_pan
    S::Flanger,         // 18 flanger
    S::Saturation,      // 19 saturation
    S::StereoChorus,    // 20 stereo_chorus
    S::Limiter,         // 21 true_peak_limiter
    S::DynamicEq,       // 22 dynamic_equalizer
    S::Multiband,       // 23 multiband_compressor
    S::Expander,        // 24 expander
    S::RotarySpeaker,   // 25 rotary_speaker
    S::StereoPhaser,    // 26 stereo_phaser
    S::AcousticRoom,    // 27 acoustic_room
    S::PatternDelay,    // 28 pattern_delay
    S::HarmonicDrive,   // 29 harmonic_drive
    S::Resonance,       // 30 resonance_suppressor
    S::Octave,          // 31 octave_synth
    S::StereoDetune,    // 32 stereo_detune
    S::HarmonicTremolo, // 33 harmonic_tremolo
    S::EnvelopeFilter,  // 34 envelope_filter
};

// studio_row finds a row by the number of its kind, so a row out of place would describe another
// kind; the order is therefore checked while compiling.
static_assert(base_core::rows_in_order(studio_kind_rows, &StudioKindRow::kind));

// Every effect kind a studio kind runs has exactly the studio kind's count
// of descriptors, and the shape tags follow the kinds (the rooms share 12).
constexpr bool rows_agree() {
    // The mapping table starts at tag 12, hence the offset: tag 12 reads entry 0 and tag 34 reads
    // entry 22.
    for (std::size_t tag = 12; tag < effect_kind_count; ++tag) {
        const StudioKindRow& row =
            studio_kind_rows[static_cast<std::size_t>(studio_kind_of_tag[tag - 12])];
        // A mismatch would otherwise show only at run time, when the StudioNode constructor
        // compares the number of values with the row.
        if (kind_rows[tag].descriptors.size() != row.parameters) {
            return false;
        }
    }
    for (const StudioKindRow& row : studio_kind_rows) {
        const auto value = static_cast<std::uint8_t>(row.kind);
        // Kinds 0 to 2 take tags 10 to 12. From kind 3 on the offset is one less, so kind 3 takes
        // 12 again and kind 4 takes 13.
        if (row.shape_tag != (value <= 2 ? value + 10 : value + 9)) {
            return false;
        }
    }
    return true;
}
static_assert(rows_agree());

} // namespace

// The reference points into a table of constants, so callers may keep it. A value outside the
// enumeration fails the invariant before it is used as an index.
const StudioKindRow& studio_row(StudioKind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    LUTMORA_INVARIANT(index < studio_kind_rows.size(), "every studio kind has its row");
    return studio_kind_rows[index];
}

// An empty result means that the kind is not run by a studio node. Several effect kinds can share
// one studio kind, and the mode then carries what the studio kind alone no longer tells.
std::optional<StudioMapping> studio_mapping(const EffectKind& kind) noexcept {
    const auto tag = static_cast<std::size_t>(kind.tag());
    // The lower bound also protects the subtraction below: tag 11 would wrap around to a huge
    // unsigned index.
    if (tag < 12 || tag >= effect_kind_count) {
        return std::nullopt;
    }
    StudioMapping mapping{studio_kind_of_tag[tag - 12], 0};
    // The stereo tremolo and the auto-pan both map to StereoMotion; mode 0 stays with the tremolo
    // and 1 marks the auto-pan.
    if (kind.tag() == EffectKindTag::AutoPan) {
        mapping.mode = 1;
    } else if (kind.tag() == EffectKindTag::Expander) {
        // For the expander the mode is an index into expander_lookahead_frames, which
        // lookahead_frames looks up later.
        mapping.mode = static_cast<std::uint8_t>(kind.lookahead());
    }
    return mapping;
}

// Chooses the payload by studio kind: delay lines, a room layout, a resonance plan or none. Each
// planning failure comes back as a layout error, while a kind without a mapping is a program fault
// and has to be ruled out before the call.
std::expected<StudioSpec, EffectGraphError> StudioSpec::of(const EffectKind& kind,
                                                           float sample_rate) {
    const auto mapping = studio_mapping(kind);
    LUTMORA_INVARIANT(mapping.has_value(), "a studio spec is made only for a studio kind");
    // Plans two lines of equal capacity. StudioNode later insists on exactly two lengths for the
    // kinds that come through here.
    const auto lines = [&](double capacity_ms) -> std::expected<StudioSpec, EffectGraphError> {
        auto plan = DelayLinePlan::stereo(capacity_ms, capacity_ms, sample_rate);
        if (!plan) {
            return std::unexpected(EffectGraphError::layout(plan.error()));
        }
        return StudioSpec{mapping->kind, mapping->mode, sample_rate, std::move(*plan)};
    };
    // Both rooms get the same layout from the sample rate alone; only the kind kept in the spec
    // separates them afterwards.
    const auto room = [&]() -> std::expected<StudioSpec, EffectGraphError> {
        auto layout = RoomLayout::plan(sample_rate);
        if (!layout) {
            return std::unexpected(EffectGraphError::layout(layout.error()));
        }
        return StudioSpec{mapping->kind, mapping->mode, sample_rate, std::move(*layout)};
    };
    switch (mapping->kind) {
    case S::StereoDelay:
        return lines(StereoDelay::line_capacity_ms);
    case S::Flanger:
        return lines(Flanger::line_capacity_ms);
    case S::StereoChorus:
        return lines(StereoChorus::line_capacity_ms);
    case S::PatternDelay:
        return lines(PatternDelay::line_capacity_ms);
    case S::StereoDetune:
        return lines(StereoDetune::line_capacity_ms);
    case S::Room:
    case S::AcousticRoom:
        return room();
    case S::RotarySpeaker: {
        // The plan needs one capacity for each line, all equal here. The node's constructor checks
        // the planned lengths against the same line_count.
        std::array<double, RotarySpeaker::line_count> capacities{};
        capacities.fill(RotarySpeaker::line_capacity_ms);
        auto plan = DelayLinePlan::eight(capacities, sample_rate);
        if (!plan) {
            return std::unexpected(EffectGraphError::layout(plan.error()));
        }
        return StudioSpec{mapping->kind, mapping->mode, sample_rate, std::move(*plan)};
    }
    case S::Resonance: {
        auto plan = ResonancePlan::of(sample_rate);
        if (!plan) {
            return std::unexpected(EffectGraphError::layout(plan.error()));
        }
        return StudioSpec{mapping->kind, mapping->mode, sample_rate, *plan};
    }
    // The drive, motion, pitch and dynamics kinds size nothing by the rate
    // (the expander's lookahead is a whole number of frames at every rate,
    // named by its mode).
    case S::Saturation:
    case S::HarmonicDrive:
    case S::StereoMotion:
    case S::HarmonicTremolo:
    case S::StereoPhaser:
    case S::DeEsser:
    case S::TransientShaper:
    case S::Limiter:
    case S::DynamicEq:
    case S::Multiband:
    case S::Expander:
    case S::Octave:
    case S::EnvelopeFilter:
        return StudioSpec{mapping->kind, mapping->mode, sample_rate, NoStudioPayload{}};
    }
    // Every case above returns, so this is reached only by a value outside the enumeration.
    // Without a default label, a compiler that warns about unhandled enumerators can point at a
    // newly added kind.
    base_core::program_fault("every studio kind has its spec", __FILE__, __LINE__);
}

// The expander has no payload, so its lookahead line is worked out from the mode and added
// separately; every other kind asks bytes_of about 0 frames. A new payload type needs a storage()
// member to be counted by the generic branch.
std::uint64_t StudioSpec::history_bytes() const noexcept {
    return std::visit(base_core::Overloaded{
                          [](const NoStudioPayload&) -> std::uint64_t { return 0; },
                          [](const auto& lines) { return lines.storage().bytes; },
                      },
                      payload) +
           LookaheadLine::bytes_of(lookahead_frames());
}

std::uint64_t StudioSpec::lookahead_frames() const noexcept {
    // The mode means something else for stereo motion, so the kind is tested before the mode
    // serves as an index: an auto-pan with mode 1 has no lookahead.
    if (kind != S::Expander) {
        return 0;
    }
    LUTMORA_INVARIANT(mode < expander_lookahead_frames.size(),
                      "an expander lookahead is one of four");
    return expander_lookahead_frames[mode];
}

} // namespace fx_core
