// Processor layouts by kind.
#include <fx_core/graph/plan/processor_layout.hpp>

#include <fx_core/delay/echo_engine.hpp>
#include <fx_core/graph/studio/studio_node.hpp>
#include <fx_core/history/history_buffer.hpp>
#include <fx_core/modulation/chorus_line.hpp>
#include <fx_core/modulation/phaser_line.hpp>
#include <fx_core/reverb/dattorro_reverb.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

namespace fx_core {
namespace {

// `count` separate lines of `length` samples.
dsp_core::StorageSize lines(std::uint64_t count, std::uint64_t bytes) noexcept {
    // `bytes` is the size of one line, so two lines of 4096 bytes give {8192, 2}: the total first,
    // then the number of lines.
    return {count * bytes, count};
}

} // namespace

// Picks the layout alternative by tag. The result is used twice: layout_storage sizes it, and
// build_processor later constructs the matching processor from it. Only the reverb and studio
// cases can return an error.
std::expected<EffectProcessorLayout, EffectGraphError> plan_processor_layout(const EffectKind& kind,
                                                                             float sample_rate) {
    using T = EffectKindTag;
    switch (kind.tag()) {
    case T::Input:
    case T::Gain:
    case T::Mixer:
        return StatelessLayout{};
    case T::Equalizer:
        return EqualizerLayout{kind.band_shape()};
    case T::Echo:
        return EchoLayout{EchoEngine::history_layout(kind.maximum_delay_ms(), sample_rate)};
    case T::Reverb: {
        auto buffers = DattorroReverb::layout(sample_rate);
        // The reverb reports its own error type, so it is wrapped as a graph error here; the
        // studio error below is passed on as it is.
        if (!buffers) {
            return std::unexpected(EffectGraphError::layout(buffers.error()));
        }
        return ReverbLayout{*buffers};
    }
    case T::StereoWidth:
        return StereoWidthLayout{};
    case T::LinkedBusDynamics:
        return LinkedBusDynamicsLayout{};
    case T::Compressor:
        return CompressorLayout{};
    case T::SoftClipper:
        return SoftClipperLayout{kind.clipper_mode()};
    case T::Chorus:
        return ChorusLayout{ChorusLine::history_frames(sample_rate)};
    case T::Phaser:
        return PhaserLayout{kind.stages()};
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
        // One layout serves all these kinds. What tells them apart afterwards is the spec, whose
        // kind build_processor compares with the node's.
        auto spec = StudioSpec::of(kind, sample_rate);
        if (!spec) {
            return std::unexpected(std::move(spec.error()));
        }
        return StudioLayout{std::move(*spec)};
    }
    }
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point at a newly added tag. Control gets here only with a tag that no case names.
    base_core::program_fault("every effect kind has a processor layout", __FILE__, __LINE__);
}

// A default StorageSize means the layout asks for no separate storage. There is no catch-all
// handler, so a new layout type does not compile until its storage is stated here.
dsp_core::StorageSize layout_storage(const EffectProcessorLayout& layout) noexcept {
    return std::visit(
        base_core::Overloaded{
            [](const StatelessLayout&) { return dsp_core::StorageSize{}; },
            [](const EqualizerLayout&) { return dsp_core::StorageSize{}; },
            [](const EchoLayout& echo) { return lines(2, HistoryBuffer::line_bytes(echo.frames)); },
            [](const ReverbLayout& reverb) { return reverb.buffers.storage; },
            [](const StereoWidthLayout&) { return dsp_core::StorageSize{}; },
            [](const LinkedBusDynamicsLayout&) { return dsp_core::StorageSize{}; },
            [](const CompressorLayout&) { return dsp_core::StorageSize{}; },
            [](const SoftClipperLayout&) { return dsp_core::StorageSize{}; },
            [](const ChorusLayout& chorus) {
                // The frame count is turned into bytes by HistoryBuffer itself, as for the echo,
                // so the size follows the buffer's own rule.
                return lines(2, HistoryBuffer::line_bytes(chorus.frames));
            },
            [](const PhaserLayout& phaser) {
                // A phaser of 6 stages needs two lines of 6 sections each.
                return lines(2, phaser.stages * sizeof(PhaserLine::Section));
            },
            [](const StudioLayout& studio) { return StudioNode::state_storage(studio.spec); },
        },
        layout);
}

} // namespace fx_core
