// The studio node: the runtime node of every effect kind from tag 12 up.
// It owns one boxed processor state whose type its StudioKind chooses, and
// each of its six operations (construct, reset, state shape, process a
// frame, set parameters, silence test) is one switch on the kind that
// forwards to the kind's own operation. A piece of frames takes the switch
// once and runs the kind's frame (and, stepped, its parameter hand-over) in
// a loop, so the runtime's blocks pay it once a piece, not once a frame. The
// list of places a new studio kind touches is at the top of studio_kind.hpp.
#pragma once

#include <fx_core/graph/effect_kind.hpp>
#include <fx_core/graph/nodes/node_state_shape.hpp>
#include <fx_core/graph/nodes/processor_io.hpp>
#include <fx_core/graph/smoothed_parameter.hpp>
#include <fx_core/graph/studio/studio_kind.hpp>

#include <dsp_core/memory/storage.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <variant>

namespace fx_core {

class DeEsser;
class DynamicEqualizer;
class EnvelopeFilter;
class Expander;
class Flanger;
class HarmonicDrive;
class HarmonicTremolo;
class MultibandCompressor;
class OctaveSynth;
class PatternDelay;
class ResonanceSuppressor;
class RoomProcessor;
class RotarySpeaker;
class Saturation;
class StereoChorus;
class StereoDelay;
class StereoDetune;
class StereoMotion;
class StereoPhaser;
class TransientShaper;
class TruePeakLimiter;

class StudioNode {
public:
    // The longest parameter list of a studio kind (the pattern delay's).
    static constexpr std::size_t max_parameters = 38;

    // The storage of a node of `spec` outside its record: the boxed state
    // (one allocation) and the lines of its payload.
    [[nodiscard]] static dsp_core::StorageSize state_storage(const StudioSpec& spec) noexcept;

    // The state of `spec`'s kind built from `values`, the node's bound
    // parameters in descriptor order. A count other than the kind's is the
    // program fault named by the kind ("stereo delay descriptor shape" …).
    // Allocates the state and its lines.
    StudioNode(const StudioSpec& spec, std::span<const double> values);

    StudioNode(StudioNode&&) noexcept;
    StudioNode& operator=(StudioNode&&) noexcept;
    ~StudioNode();

    // One frame at the host's tempo (beats per minute): the kind's binary32
    // frame, each channel a binary32 value.
    [[nodiscard]] StereoSample process_frame(StereoFrame in, double tempo_bpm) noexcept;

    // Advances each of the node's parameter records by one step, in
    // descriptor order, and hands the values to the kind.
    void set_parameters(std::span<SmoothedParameter> parameters) noexcept;

    // A piece of frames: out[n] is what process_frame gives for in[n], the
    // kind's processor chosen once for the whole piece. Inputs and outputs
    // of different lengths are a program fault.
    void process_piece(std::span<const StereoFrame> in, std::span<StereoSample> out,
                       double tempo_bpm) noexcept;
    // The same with set_parameters(parameters) before each frame: the bits
    // of set_parameters and process_frame taken in turn frame by frame.
    void process_piece(std::span<const StereoFrame> in, std::span<StereoSample> out,
                       double tempo_bpm, std::span<SmoothedParameter> parameters) noexcept;

    // Clears the kind's signal state.
    void reset() noexcept;
    // The kind's own silence test (the envelope filter's reads the node's
    // parameter records; the others ignore them).
    [[nodiscard]] bool is_silent(std::span<const SmoothedParameter> parameters) const noexcept;

    // The shape of the state for a node of `kind`: the kind's tag, flag,
    // sample rate and recorded lengths, or the empty shape (no_studio_shape)
    // when `kind` does not run this node's studio kind and mode.
    [[nodiscard]] StudioStateShape state_shape(const EffectKind& kind) const noexcept;
    // The same as the runtime records it, or nothing for the empty shape.
    [[nodiscard]] std::optional<NodeStateShape> node_shape(const EffectKind& kind) const noexcept;

    [[nodiscard]] StudioKind kind() const noexcept { return kind_; }
    [[nodiscard]] std::uint8_t mode() const noexcept { return mode_; }
    // The kind's processor; another kind is a program fault.
    [[nodiscard]] const StereoDelay& stereo_delay() const noexcept;
    [[nodiscard]] const Flanger& flanger() const noexcept;
    // The room's and the acoustic room's processor.
    [[nodiscard]] const RoomProcessor& room() const noexcept;
    [[nodiscard]] const RotarySpeaker& rotary_speaker() const noexcept;
    [[nodiscard]] const ResonanceSuppressor& resonance_suppressor() const noexcept;
    [[nodiscard]] const MultibandCompressor& multiband() const noexcept;
    [[nodiscard]] const DeEsser& de_esser() const noexcept;
    [[nodiscard]] const DynamicEqualizer& dynamic_equalizer() const noexcept;
    [[nodiscard]] const Expander& expander() const noexcept;
    [[nodiscard]] const TransientShaper& transient_shaper() const noexcept;
    [[nodiscard]] const TruePeakLimiter& limiter() const noexcept;
    [[nodiscard]] const Saturation& saturation() const noexcept;
    [[nodiscard]] const HarmonicDrive& harmonic_drive() const noexcept;
    // The stereo tremolo's and the auto-pan's processor.
    [[nodiscard]] const StereoMotion& stereo_motion() const noexcept;
    [[nodiscard]] const HarmonicTremolo& harmonic_tremolo() const noexcept;
    [[nodiscard]] const StereoPhaser& stereo_phaser() const noexcept;
    [[nodiscard]] const StereoChorus& stereo_chorus() const noexcept;
    [[nodiscard]] const PatternDelay& pattern_delay() const noexcept;
    [[nodiscard]] const OctaveSynth& octave_synth() const noexcept;
    [[nodiscard]] const StereoDetune& stereo_detune() const noexcept;
    [[nodiscard]] const EnvelopeFilter& envelope_filter() const noexcept;

private:
    // The boxed state of each kind.
    using StudioState = std::variant<
        std::unique_ptr<StereoDelay>, std::unique_ptr<Flanger>, std::unique_ptr<RoomProcessor>,
        std::unique_ptr<RotarySpeaker>, std::unique_ptr<ResonanceSuppressor>,
        std::unique_ptr<MultibandCompressor>, std::unique_ptr<DeEsser>,
        std::unique_ptr<DynamicEqualizer>, std::unique_ptr<Expander>,
        std::unique_ptr<TransientShaper>, std::unique_ptr<TruePeakLimiter>,
        std::unique_ptr<Saturation>, std::unique_ptr<HarmonicDrive>, std::unique_ptr<StereoMotion>,
        std::unique_ptr<HarmonicTremolo>, std::unique_ptr<StereoPhaser>,
        std::unique_ptr<StereoChorus>, std::unique_ptr<PatternDelay>, std::unique_ptr<OctaveSynth>,
        std::unique_ptr<StereoDetune>, std::unique_ptr<EnvelopeFilter>>;

    using SteppedValues = std::array<double, max_parameters>;

    template <typename Processor>
    [[nodiscard]] const Processor& state() const noexcept;
    // Every parameter record advanced one step, its value in descriptor
    // order; a count other than the kind's is the kind's descriptor fault.
    [[nodiscard]] SteppedValues
    stepped_values(std::span<SmoothedParameter> parameters) const noexcept;
    template <bool Stepped>
    void run_piece(std::span<const StereoFrame> in, std::span<StereoSample> out, double tempo_bpm,
                   std::span<SmoothedParameter> parameters) noexcept;
    // `visit` applied to the kind's processor: the dispatch of process,
    // parameters, reset, silence and shape.
    template <typename Visit>
    decltype(auto) visit_state(Visit&& visit) noexcept;
    template <typename Visit>
    decltype(auto) visit_state(Visit&& visit) const noexcept;

    StudioKind kind_;
    std::uint8_t mode_;
    StudioState state_;
};

} // namespace fx_core
