// History storage of effect graphs: compensation lines and node delay lines.
#include <fx_core/graph/plan/history_storage.hpp>

#include "graph/kind_registry.hpp"

#include <fx_core/delay/echo_engine.hpp>
#include <fx_core/graph/parameter_descriptor.hpp>
#include <fx_core/graph/studio/studio_kind.hpp>
#include <fx_core/history/history_buffer.hpp>
#include <fx_core/modulation/chorus_line.hpp>
#include <fx_core/modulation/phaser_line.hpp>
#include <fx_core/reverb/dattorro_reverb.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

using dsp_core::StorageLayoutError;

// Adds up the bytes of history an effect graph needs at a given sample rate: the lines that
// compensate latency, then the storage of each node. The compensation total seeds the sum over the
// nodes, so one limit covers both. Running sums are checked at each addition, and failures come
// back as errors instead of wrapped numbers. A document is compiled first, since its latency plan
// comes from the compiled graph.
constexpr std::uint64_t max_compensation_frames = 1ULL << 60;

// Two lines, one a channel, of binary32 samples.
constexpr std::uint64_t stereo_line_bytes(std::uint64_t frames) noexcept {
    return 2 * HistoryBuffer::line_bytes(frames);
}

std::expected<std::uint64_t, EffectGraphError> history_of(const EffectKind& kind, float rate) {
    using T = EffectKindTag;
    switch (kind.tag()) {
    case T::Echo: {
        const auto frames = EchoEngine::history_frames(kind.maximum_delay_ms(), rate);
        if (!frames) {
            return std::unexpected(EffectGraphError::layout(StorageLayoutError::CapacityOverflow));
        }
        return stereo_line_bytes(*frames);
    }
    case T::Reverb:
        return DattorroReverb::history_storage(rate).bytes;
    case T::Chorus:
        return stereo_line_bytes(ChorusLine::history_frames(rate));
    case T::Phaser:
        // Compilation bounds the stages too, but node_history_bytes takes a plain list of nodes
        // that need not have been compiled.
        if (kind.stages() < min_phaser_stages || kind.stages() > max_phaser_stages) {
            return std::unexpected(EffectGraphError::layout(StorageLayoutError::InvalidShape));
        }
        // One section per stage and channel: 6 stages take the space of 12 sections.
        return 2 * sizeof(PhaserLine::Section) * kind.stages();
    case T::Input:
    case T::Gain:
    case T::Mixer:
    case T::Equalizer:
    case T::StereoWidth:
    case T::LinkedBusDynamics:
    case T::Compressor:
    case T::SoftClipper:
        // Zero means no history is counted, not that the node is stateless; a stereo width, for
        // one, still keeps filter sections.
        return 0;
    // Every kind from tag 12 up runs as a studio node.
    case T::StereoDelay:
    case T::Flanger:
    case T::RoomReverb:
    case T::AcousticRoom:
    case T::RotarySpeaker:
    case T::MultibandCompressor:
    case T::DeEsser:
    case T::TransientShaper:
    case T::TruePeakLimiter:
    case T::DynamicEqualizer:
    case T::Expander:
    case T::ResonanceSuppressor:
    case T::Saturation:
    case T::HarmonicDrive:
    case T::StereoTremolo:
    case T::AutoPan:
    case T::HarmonicTremolo:
    case T::StereoPhaser:
    case T::StereoChorus:
    case T::PatternDelay:
    case T::OctaveSynth:
    case T::StereoDetune:
    case T::EnvelopeFilter: {
        // The size depends on the rate as well as the kind, so a specification is built for this
        // rate and its error is passed on unchanged.
        const auto spec = StudioSpec::of(kind, rate);
        if (!spec) {
            return std::unexpected(spec.error());
        }
        return spec->history_bytes();
    }
    }
    // Reached only by a tag value that none of the cases names.
    return 0;
}

} // namespace

std::expected<std::uint64_t, EffectGraphError> compensation_bytes(const EffectLatencyPlan& plan) {
    std::uint64_t frames = 0;
    for (const auto& node : plan.compensations) {
        for (const std::uint64_t delay : node) {
            // The builtin returns true when the addition wraps. Holding the sum to 2^60 frames
            // also protects the multiplication below: a frame of up to 15 bytes still fits in 64
            // bits.
            if (__builtin_add_overflow(frames, delay, &frames) ||
                frames > max_compensation_frames) {
                return std::unexpected(
                    EffectGraphError::layout(StorageLayoutError::CapacityOverflow));
            }
        }
    }
    return frames * compensation_frame_bytes;
}

std::expected<std::uint64_t, EffectGraphError>
node_history_bytes(std::span<const EffectNodeDocument> nodes, std::uint64_t start,
                   float sample_rate) {
    if (!is_effect_sample_rate(sample_rate)) {
        return std::unexpected(EffectGraphError{EffectGraphError::SampleRate{}});
    }
    // Bytes already spoken for count against the same limit as the nodes.
    std::uint64_t total = start;
    for (const EffectNodeDocument& node : nodes) {
        auto bytes = history_of(node.kind, sample_rate);
        if (!bytes) {
            return std::unexpected(std::move(bytes.error()));
        }
        if (__builtin_add_overflow(total, *bytes, &total) || total > max_effect_history_bytes) {
            return std::unexpected(EffectGraphError{EffectGraphError::Limit{}});
        }
    }
    // Needed for an empty node list, where the loop never gets to test start.
    if (total > max_effect_history_bytes) {
        return std::unexpected(EffectGraphError{EffectGraphError::Limit{}});
    }
    return total;
}

std::expected<std::uint64_t, EffectGraphError> history_bytes(const EffectGraphDocument& document,
                                                             float sample_rate) {
    auto compiled = compile(document);
    if (!compiled) {
        return std::unexpected(std::move(compiled.error()));
    }
    // An overflow in the compensation lines ends the sum before any node is measured.
    auto start = compensation_bytes(compiled->plan_latency(document));
    if (!start) {
        return std::unexpected(std::move(start.error()));
    }
    return node_history_bytes(document.nodes, *start, sample_rate);
}

} // namespace fx_core
