// The six switches of the studio node.
#include <fx_core/graph/studio/studio_node.hpp>

#include <fx_core/delay/pattern_delay.hpp>
#include <fx_core/drive/harmonic_drive.hpp>
#include <fx_core/drive/saturation.hpp>
#include <fx_core/dynamics/de_esser.hpp>
#include <fx_core/dynamics/dynamic_equalizer.hpp>
#include <fx_core/dynamics/envelope/envelope_filter.hpp>
#include <fx_core/dynamics/transient_shaper.hpp>
#include <fx_core/gate/expander.hpp>
#include <fx_core/history/binary32.hpp>
#include <fx_core/history/history_buffer.hpp>
#include <fx_core/loudness/true_peak_limiter.hpp>
#include <fx_core/modulation/stereo_chorus.hpp>
#include <fx_core/modulation/stereo_motion.hpp>
#include <fx_core/multiband/multiband_compressor.hpp>
#include <fx_core/pitch/octave/octave_synth.hpp>
#include <fx_core/resonance/suppressor.hpp>
#include <fx_core/spatial/detune/stereo_detune.hpp>
#include <fx_core/spatial/flanger.hpp>
#include <fx_core/spatial/phaser/stereo_phaser.hpp>
#include <fx_core/spatial/room/room_processor.hpp>
#include <fx_core/spatial/rotary/rotary_speaker.hpp>
#include <fx_core/spatial/stereo_delay.hpp>
#include <fx_core/tremolo/harmonic_tremolo.hpp>

#include "graph/studio/studio_conversions.hpp"

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace fx_core {
namespace {

using S = StudioKind;

// stepped_values writes one slot for each parameter of the row into an array type shared by all
// kinds, so the limit is checked for every row while compiling and not on each step.
static_assert(std::ranges::all_of(studio_kind_rows, [](const StudioKindRow& row) {
    return row.parameters <= StudioNode::max_parameters;
}));

// The target of the record of `key` among a node's parameters; 0 when the
// node has none.
double target_of(std::span<const SmoothedParameter> parameters, EffectParameterKey key) noexcept {
    const auto found = std::ranges::find_if(
        parameters, [key](const SmoothedParameter& p) { return p.descriptor.key == key; });
    // The target is where the smoother is heading, not the value it has reached, so a parameter
    // still gliding already counts with its final value.
    return found == parameters.end() ? 0.0 : found->smoother.target();
}

// The lines of a kind planned as one bank of `count` lines.
const DelayLinePlan& bank_of(const StudioSpec& spec, std::size_t count) noexcept {
    // The type alone is not enough: the two-line kinds and the rotary speaker all carry a
    // DelayLinePlan, and the count keeps one from being built with the other's lines.
    const auto* plan = std::get_if<DelayLinePlan>(&spec.payload);
    LUTMORA_INVARIANT(plan != nullptr && plan->lengths().size() == count,
                      "a delay kind is planned with its lines");
    return *plan;
}

// The reference points into the spec, so the spec has to outlive its use. Both rooms come through
// here, as they share the payload type.
const RoomLayout& room_of(const StudioSpec& spec) noexcept {
    const auto* layout = std::get_if<RoomLayout>(&spec.payload);
    LUTMORA_INVARIANT(layout != nullptr, "a room kind is planned with its room layout");
    return *layout;
}

const ResonancePlan& resonance_of(const StudioSpec& spec) noexcept {
    const auto* plan = std::get_if<ResonancePlan>(&spec.payload);
    LUTMORA_INVARIANT(plan != nullptr, "a resonance suppressor is planned with its analysis");
    return *plan;
}

// The storage of the payload's lines (none without one).
dsp_core::StorageSize payload_storage(const StudioSpec& spec) noexcept {
    return std::visit(base_core::Overloaded{
                          [](const NoStudioPayload&) { return dsp_core::StorageSize{}; },
                          [](const auto& lines) { return lines.storage(); },
                      },
                      spec.payload);
}

template <typename Processor>
std::unique_ptr<Processor> delay_kind(const StudioSpec& spec, std::span<const double> values) {
    HistoryBank bank = HistoryBuffer::bank(bank_of(spec, 2));
    // The number of values is fixed by the processor's own parameter_count. first<N>() requires at
    // least N values, which holds because the StudioNode constructor compares the size with the
    // kind's row before it calls this helper.
    return std::make_unique<Processor>(
        bank.take(0), bank.take(1), spec.sample_rate,
        typename Processor::Values(values.first<Processor::parameter_count>()));
}

// A shape with up to four line lengths.
StudioStateShape shape_of(StudioKind kind, double sample_rate,
                          std::array<std::uint64_t, 4> lengths) noexcept {
    // The tag comes from the kind's row, not from the kind's number. The flag starts at 0 and the
    // room lengths start empty; the room and motion branches of state_shape fill them in
    // afterwards.
    return {studio_row(kind).shape_tag, 0, static_cast<float>(sample_rate), lengths, {}};
}

// The lengths are read from the running processor, so the shape describes the lines it holds and
// not those of a plan. The two length slots left over stay 0.
template <typename Processor>
StudioStateShape two_lines(StudioKind kind, const Processor& processor) noexcept {
    return shape_of(kind, processor.sample_rate(),
                    {processor.line(0).length(), processor.line(1).length(), 0, 0});
}

// A binary64 frame handed on as the node's binary32 one.
std::array<float, 2> studio_frame_of(std::array<double, 2> frame) noexcept {
    return {static_cast<float>(frame[0]), static_cast<float>(frame[1])};
}

// The node's binary32 frame as its output. Each channel is kept as the
// binary32 value it is: where a kind's frame comes from binary64 values
// (studio_frame_of) and a piece inlines both conversions, GCC 12 at -O2
// otherwise folds the narrowing and this widening into nothing
// (history/binary32.hpp), and the piece hands on values the frame does not.
StereoSample studio_sample_of(const std::array<float, 2>& frame) noexcept {
    return {kept_binary32(frame[0]), kept_binary32(frame[1])};
}

namespace studio_dispatch {

// The kind's processing of one frame at `tempo_bpm`, as an overload set over
// the processors: a visit picks one, and a piece picks it once for all its
// frames.
[[nodiscard]] auto frame_routine(const StereoFrame& in, double tempo_bpm) noexcept {
    // The closures hold the frame by reference, so it has to live until the routine has run;
    // process_frame and run_piece both call the routine within the expression that makes it. There
    // is no catch-all overload, so a processor type added to the node's state does not compile
    // until it has its entry here.
    return base_core::Overloaded{
        [&in, tempo_bpm](StereoDelay& delay) {
            return delay.process(in.left, in.right, tempo_bpm);
        },
        [&in](Flanger& flanger) { return flanger.process(in.left, in.right); },
        [&in](RoomProcessor& room) { return room.process(in.left, in.right); },
        [&in](RotarySpeaker& rotary) { return rotary.process(in.left, in.right); },
        [&in](ResonanceSuppressor& suppressor) {
            return suppressor.process_frame(in.left, in.right);
        },
        [&in](MultibandCompressor& multiband) {
            return multiband.process_frame(in.left, in.right);
        },
        [&in](DeEsser& de_esser) {
            // The de-esser and the expander return binary64 frames. Narrowing them here gives
            // every branch the same return type, which std::visit requires of all alternatives.
            return studio_frame_of(de_esser.process_frame(in.left, in.right));
        },
        [&in](DynamicEqualizer& equalizer) { return equalizer.process_frame(in.left, in.right); },
        [&in](Expander& expander) {
            return studio_frame_of(expander.process_frame(in.left, in.right));
        },
        [&in](TransientShaper& shaper) { return shaper.process(in.left, in.right); },
        [&in](TruePeakLimiter& limiter) { return limiter.process(in.left, in.right); },
        [&in](Saturation& saturation) { return saturation.process_frame(in.left, in.right); },
        [&in](HarmonicDrive& drive) { return drive.process_frame(in.left, in.right); },
        [&in, tempo_bpm](StereoMotion& motion) {
            return motion.process_frame(in.left, in.right, tempo_bpm);
        },
        [&in, tempo_bpm](HarmonicTremolo& tremolo) {
            return tremolo.process_frame(in.left, in.right, tempo_bpm);
        },
        [&in, tempo_bpm](StereoPhaser& phaser) {
            return phaser.process_frame(in.left, in.right, tempo_bpm);
        },
        [&in, tempo_bpm](PatternDelay& delay) {
            return delay.process_frame(in.left, in.right, tempo_bpm);
        },
        [&in, tempo_bpm](StereoChorus& chorus) {
            // The chorus takes the tempo through a setter and not along with the frame, so it must
            // be set first; the other way round each frame would run at the tempo of the frame
            // before.
            chorus.set_tempo(tempo_bpm);
            return chorus.process_frame(in.left, in.right);
        },
        [&in](OctaveSynth& octave) { return octave.process_frame(in.left, in.right); },
        [&in](StereoDetune& detune) { return detune.process(in.left, in.right); },
        [&in](EnvelopeFilter& envelope) { return envelope.process_frame(in.left, in.right); },
    };
}

// The hand-over of one step's values to the kind's processor. `kind` tells
// the two rooms, which share a processor, apart.
[[nodiscard]] auto value_routine(std::span<const double> values, StudioKind kind) noexcept {
    // The closures hold a span, not the values, so the array behind it has to live until the
    // routine has run. first<N>() needs at least N values: the callers pass exactly as many as the
    // node has parameters, a number stepped_values has already compared with the kind's row.
    return base_core::Overloaded{
        [values](StereoDelay& delay) {
            delay.update(values.first<StereoDelay::parameter_count>());
        },
        [values](Flanger& flanger) { flanger.update(values.first<Flanger::parameter_count>()); },
        [values, kind](RoomProcessor& room) {
            // The two rooms share a processor; the kind says which values
            // it takes.
            if (kind == S::AcousticRoom) {
                room.update(values.first<RoomProcessor::acoustic_parameter_count>());
            } else {
                room.update(values.first<RoomProcessor::room_parameter_count>());
            }
        },
        [values](RotarySpeaker& rotary) {
            rotary.update(values.first<RotarySpeaker::parameter_count>());
        },
        [values](ResonanceSuppressor& suppressor) {
            suppressor.set_parameters(values.first<ResonanceSuppressor::parameter_count>());
        },
        [values](MultibandCompressor& multiband) {
            multiband.set_parameters(values.first<MultibandCompressor::parameter_count>());
        },
        [values](DeEsser& de_esser) {
            de_esser.set_parameters(values.first<DeEsser::parameter_count>());
        },
        [values](DynamicEqualizer& equalizer) {
            equalizer.set_parameters(values.first<DynamicEqualizer::parameter_count>());
        },
        [values](Expander& expander) {
            expander.set_parameters(values.first<Expander::parameter_count>());
        },
        [values](TransientShaper& shaper) {
            shaper.update(values.first<TransientShaper::parameter_count>());
        },
        [values](TruePeakLimiter& limiter) {
            limiter.update(
                studio::limiter_values(values.first<TruePeakLimiter::parameter_count>()));
        },
        [values](Saturation& saturation) {
            saturation.set_parameters(values.first<Saturation::parameter_count>());
        },
        [values](HarmonicDrive& drive) {
            drive.set_parameters(values.first<HarmonicDrive::parameter_count>());
        },
        [values](StereoMotion& motion) {
            motion.set_parameters(values.first<StereoMotion::parameter_count>());
        },
        [values](HarmonicTremolo& tremolo) {
            tremolo.set_parameters(
                studio::harmonic_tremolo_values(values.first<HarmonicTremolo::parameter_count>()));
        },
        [values](StereoPhaser& phaser) {
            phaser.set_parameters(values.first<StereoPhaser::parameter_count>());
        },
        [values](PatternDelay& delay) {
            delay.update(values.first<PatternDelay::parameter_count>());
        },
        [values](StereoChorus& chorus) {
            // Fifteen values come in and leave as fourteen plus the voice count, which the
            // processor takes as an argument of its own. The constructor converts in the same way,
            // so a first hand-over of unchanged values means the same to the processor.
            const auto converted =
                studio::stereo_chorus_values(values.first<StereoChorus::parameter_count>());
            chorus.set_parameters(converted.values, converted.voices);
        },
        [values](OctaveSynth& octave) {
            octave.set_parameters(values.first<OctaveSynth::parameter_count>());
        },
        [values](StereoDetune& detune) {
            detune.update(values.first<StereoDetune::parameter_count>());
        },
        [values](EnvelopeFilter& envelope) {
            envelope.set_parameters(values.first<EnvelopeFilter::parameter_count>());
        },
    };
}

} // namespace studio_dispatch

} // namespace

// Unwraps the box so that visitors are written over the processors themselves. Every per-frame
// call, the reset and the shape and silence queries go through one of the two overloads, which
// makes this the one place where the state's presence is checked.
template <typename Visit>
decltype(auto) StudioNode::visit_state(Visit&& visit) noexcept {
    return std::visit(
        [&](auto& boxed) -> decltype(auto) {
            // The pointer is null once a node has been moved from, since moving the variant
            // empties the unique_ptr inside it. Such a node may only be assigned to or destroyed.
            LUTMORA_INVARIANT(boxed != nullptr, "a studio node holds its state");
            return visit(*boxed);
        },
        state_);
}

template <typename Visit>
decltype(auto) StudioNode::visit_state(Visit&& visit) const noexcept {
    return std::visit(
        [&](const auto& boxed) -> decltype(auto) {
            LUTMORA_INVARIANT(boxed != nullptr, "a studio node holds its state");
            // A const unique_ptr still points to a mutable processor. as_const carries the node's
            // constness over to it, so a const query cannot change the state through its visitor.
            return visit(std::as_const(*boxed));
        },
        state_);
}

// Fetches the state as one exact type for the named accessors below. get_if gives null when
// another type is held, so asking a node for the wrong processor fails the invariant and no
// foreign state is read.
template <typename Processor>
const Processor& StudioNode::state() const noexcept {
    const auto* boxed = std::get_if<std::unique_ptr<Processor>>(&state_);
    LUTMORA_INVARIANT(boxed != nullptr && *boxed != nullptr,
                      "a studio node's state is the one its kind names");
    return **boxed;
}

// Works out what the constructor will allocate before anything is built, so each case has to match
// the constructor's case for the same kind. If a processor gains a buffer of its own, its case
// here must count it too, or the prepared total no longer fits the node.
dsp_core::StorageSize StudioNode::state_storage(const StudioSpec& spec) noexcept {
    // Adds the processor's box to the payload's lines. A kind without a payload comes to the size
    // of its processor and 1 allocation.
    const auto boxed = [&](std::uint64_t state_bytes) {
        const auto lines = payload_storage(spec);
        return dsp_core::StorageSize{lines.bytes + state_bytes, lines.allocations + 1};
    };
    switch (spec.kind) {
    case S::StereoDelay:
        return boxed(sizeof(StereoDelay));
    case S::Flanger:
        return boxed(sizeof(Flanger));
    case S::Room:
    case S::AcousticRoom:
        return boxed(sizeof(RoomProcessor));
    case S::RotarySpeaker:
        return boxed(sizeof(RotarySpeaker));
    case S::Resonance:
        // The suppressor answers for its storage as a whole, so the box is not added on top.
        return ResonanceSuppressor::storage(resonance_of(spec));
    case S::Multiband:
        return boxed(sizeof(MultibandCompressor));
    case S::DeEsser:
        return boxed(sizeof(DeEsser));
    case S::DynamicEq:
        return boxed(sizeof(DynamicEqualizer));
    case S::TransientShaper:
        return boxed(sizeof(TransientShaper));
    case S::Limiter:
        return boxed(sizeof(TruePeakLimiter));
    case S::Expander: {
        // The lookahead line is the box's one allocation of its own.
        const std::uint64_t line = LookaheadLine::bytes_of(spec.lookahead_frames());
        // With a lookahead there are two allocations, the box and the line; a line of 0 bytes
        // leaves just the box. The payload is not asked, as the expander has none.
        return {sizeof(Expander) + line, line == 0 ? 1U : 2U};
    }
    case S::Saturation:
        return boxed(sizeof(Saturation));
    case S::HarmonicDrive:
        return boxed(sizeof(HarmonicDrive));
    case S::StereoMotion:
        return boxed(sizeof(StereoMotion));
    case S::HarmonicTremolo:
        return boxed(sizeof(HarmonicTremolo));
    case S::StereoPhaser:
        return boxed(sizeof(StereoPhaser));
    case S::StereoChorus:
        return boxed(sizeof(StereoChorus));
    case S::PatternDelay:
        return boxed(sizeof(PatternDelay));
    case S::StereoDetune:
        return boxed(sizeof(StereoDetune));
    case S::Octave:
        return boxed(sizeof(OctaveSynth));
    case S::EnvelopeFilter:
        return boxed(sizeof(EnvelopeFilter));
    }
    base_core::program_fault("every studio kind has its storage", __FILE__, __LINE__);
}

// Builds the one processor that spec.kind names and keeps kind and mode, which later calls need to
// read the state properly. The values come in descriptor order; where a processor wants another
// form they are converted on the way in. Each case returns, so only a kind without a case gets to
// the fault at the end.
StudioNode::StudioNode(const StudioSpec& spec, std::span<const double> values)
    : kind_(spec.kind), mode_(spec.mode) {
    const StudioKindRow& row = studio_row(spec.kind);
    // This check comes before the switch because the cases cut fixed-length pieces from the
    // values, and first<N>() on a shorter span is undefined.
    LUTMORA_INVARIANT(values.size() == row.parameters, row.descriptor_fault);
    switch (spec.kind) {
    case S::StereoDelay:
        state_ = delay_kind<StereoDelay>(spec, values);
        return;
    case S::Flanger:
        state_ = delay_kind<Flanger>(spec, values);
        return;
    case S::Room:
        // Both rooms end up in the same alternative of state_. What separates them is the factory
        // function and the number of values it takes, so the two cases must not be merged.
        state_ = std::make_unique<RoomProcessor>(
            RoomProcessor::new_room(RoomLines::of(room_of(spec)), spec.sample_rate,
                                    values.first<RoomProcessor::room_parameter_count>()));
        return;
    case S::AcousticRoom:
        state_ = std::make_unique<RoomProcessor>(
            RoomProcessor::new_acoustic(RoomLines::of(room_of(spec)), spec.sample_rate,
                                        values.first<RoomProcessor::acoustic_parameter_count>()));
        return;
    case S::RotarySpeaker:
        // The speaker takes over the whole bank instead of single lines; bank_of has made sure
        // that the bank holds exactly line_count of them.
        state_ = std::make_unique<RotarySpeaker>(
            HistoryBuffer::bank(bank_of(spec, RotarySpeaker::line_count)), spec.sample_rate,
            values.first<RotarySpeaker::parameter_count>());
        return;
    case S::Resonance:
        state_ = std::make_unique<ResonanceSuppressor>(
            resonance_of(spec), spec.sample_rate,
            values.first<ResonanceSuppressor::parameter_count>());
        return;
    case S::Multiband:
        state_ = std::make_unique<MultibandCompressor>(
            values.first<MultibandCompressor::parameter_count>(), spec.sample_rate);
        return;
    case S::DeEsser:
        state_ =
            std::make_unique<DeEsser>(values.first<DeEsser::parameter_count>(), spec.sample_rate);
        return;
    case S::DynamicEq:
        state_ = std::make_unique<DynamicEqualizer>(
            values.first<DynamicEqualizer::parameter_count>(), spec.sample_rate);
        return;
    case S::TransientShaper:
        state_ = std::make_unique<TransientShaper>(values.first<TransientShaper::parameter_count>(),
                                                   spec.sample_rate);
        return;
    case S::Limiter:
        state_ = std::make_unique<TruePeakLimiter>(
            studio::limiter_values(values.first<TruePeakLimiter::parameter_count>()),
            spec.sample_rate);
        return;
    case S::Expander:
        // The lookahead is turned from the spec's mode into frames and fixed at construction.
        // set_parameters does not touch it, so another lookahead needs a new node.
        state_ = std::make_unique<Expander>(
            spec.lookahead_frames(), values.first<Expander::parameter_count>(), spec.sample_rate);
        return;
    case S::Saturation:
        state_ = std::make_unique<Saturation>(spec.sample_rate,
                                              values.first<Saturation::parameter_count>());
        return;
    case S::HarmonicDrive:
        state_ = std::make_unique<HarmonicDrive>(spec.sample_rate,
                                                 values.first<HarmonicDrive::parameter_count>());
        return;
    case S::StereoMotion:
        // Any mode other than 0 means auto-pan, the same reading that state_shape uses when it
        // compares modes.
        state_ = std::make_unique<StereoMotion>(
            spec.mode == 0 ? MotionMode::Tremolo : MotionMode::AutoPan, spec.sample_rate,
            values.first<StereoMotion::parameter_count>());
        return;
    case S::HarmonicTremolo:
        state_ = std::make_unique<HarmonicTremolo>(
            studio::harmonic_tremolo_values(values.first<HarmonicTremolo::parameter_count>()),
            spec.sample_rate);
        return;
    case S::PatternDelay:
        state_ = delay_kind<PatternDelay>(spec, values);
        return;
    case S::StereoChorus: {
        // Not built through delay_kind, because the chorus takes converted values and the voice
        // count as two separate arguments. The bank of two lines is the same.
        HistoryBank bank = HistoryBuffer::bank(bank_of(spec, 2));
        const auto converted =
            studio::stereo_chorus_values(values.first<StereoChorus::parameter_count>());
        state_ = std::make_unique<StereoChorus>(bank.take(0), bank.take(1), spec.sample_rate,
                                                converted.values, converted.voices);
        return;
    }
    case S::StereoPhaser:
        state_ = std::make_unique<StereoPhaser>(values.first<StereoPhaser::parameter_count>(),
                                                spec.sample_rate);
        return;
    case S::StereoDetune:
        state_ = delay_kind<StereoDetune>(spec, values);
        return;
    case S::Octave:
        state_ = std::make_unique<OctaveSynth>(values.first<OctaveSynth::parameter_count>(),
                                               spec.sample_rate);
        return;
    case S::EnvelopeFilter:
        state_ = std::make_unique<EnvelopeFilter>(values.first<EnvelopeFilter::parameter_count>(),
                                                  spec.sample_rate);
        return;
    }
    base_core::program_fault("every studio kind is built", __FILE__, __LINE__);
}

// Defaulted in this file, after the includes that make every processor type complete, since
// destroying a unique_ptr needs the complete type. A move passes on the box itself, so the
// processor keeps its address and no line is copied.
StudioNode::StudioNode(StudioNode&&) noexcept = default;
StudioNode& StudioNode::operator=(StudioNode&&) noexcept = default;
StudioNode::~StudioNode() = default;

// Runs one frame with the values the processor already has; no parameter advances here. For moving
// parameters set_parameters comes first, once for each frame, which is the order run_piece keeps.
StereoSample StudioNode::process_frame(StereoFrame in, double tempo_bpm) noexcept {
    return studio_sample_of(visit_state(studio_dispatch::frame_routine(in, tempo_bpm)));
}

// Advances each smoother by one frame. The method is const because what moves is the caller's
// parameters and not the node, but it is no mere query: calling it twice for one frame would run
// every glide at double speed.
StudioNode::SteppedValues
StudioNode::stepped_values(std::span<SmoothedParameter> parameters) const noexcept {
    LUTMORA_INVARIANT(parameters.size() == studio_row(kind_).parameters,
                      studio_row(kind_).descriptor_fault);
    // All slots start at 0, and those past the kind's own parameters stay so. Callers pass on only
    // the first parameters.size() entries.
    SteppedValues stepped{};
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        stepped[i] = studio_parameter_step(parameters, i);
    }
    return stepped;
}

// Moves the parameters on by one frame and gives the processor the new values. The local array
// outlives the visit, as the routine's span needs.
void StudioNode::set_parameters(std::span<SmoothedParameter> parameters) noexcept {
    const SteppedValues stepped = stepped_values(parameters);
    visit_state(studio_dispatch::value_routine(std::span(stepped).first(parameters.size()), kind_));
}

// Picks the processor once for the whole piece, so the loop runs without a dispatch for each
// frame. The result follows the same order as separate calls: step, hand over, process. Stepped is
// a template argument, so the version without parameters has no test for them inside the loop.
template <bool Stepped>
void StudioNode::run_piece(std::span<const StereoFrame> in, std::span<StereoSample> out,
                           double tempo_bpm, std::span<SmoothedParameter> parameters) noexcept {
    // The loop is bounded by the input alone, so a shorter output would be written past its end.
    LUTMORA_INVARIANT(in.size() == out.size(), "a studio piece has an output for every input");
    visit_state([&](auto& processor) {
        for (std::size_t n = 0; n < in.size(); ++n) {
            if constexpr (Stepped) {
                // The step comes before the frame, so frame n is processed with the values of step
                // n. A piece of 64 frames advances each smoother 64 times, exactly as 64 single
                // frames would.
                const SteppedValues stepped = stepped_values(parameters);
                studio_dispatch::value_routine(std::span(stepped).first(parameters.size()),
                                               kind_)(processor);
            }
            out[n] = studio_sample_of(studio_dispatch::frame_routine(in[n], tempo_bpm)(processor));
        }
    });
}

void StudioNode::process_piece(std::span<const StereoFrame> in, std::span<StereoSample> out,
                               double tempo_bpm) noexcept {
    // The empty parameter span is never read, as the stepping branch is dropped at compile time.
    // The processor keeps the values it was last given for the whole piece.
    run_piece<false>(in, out, tempo_bpm, {});
}

void StudioNode::process_piece(std::span<const StereoFrame> in, std::span<StereoSample> out,
                               double tempo_bpm, std::span<SmoothedParameter> parameters) noexcept {
    // When the piece is done, each smoother stands in.size() frames further on; the caller must
    // not advance it again for the same frames.
    run_piece<true>(in, out, tempo_bpm, parameters);
}

// Resets the processor in place. No new box is made, and kind and mode stay as they were built.
void StudioNode::reset() noexcept {
    visit_state([](auto& processor) { processor.reset(); });
}

// Most processors answer from their own state. The envelope filter also needs three parameter
// targets, and its overload wins over the generic one because a non-template match is preferred.
bool StudioNode::is_silent(std::span<const SmoothedParameter> parameters) const noexcept {
    return visit_state(base_core::Overloaded{
        [parameters](const EnvelopeFilter& envelope) {
            using K = EffectParameterKey;
            // The targets are looked up by key and not by position, so this does not depend on the
            // descriptor order. A key the node lacks counts as 0.
            return envelope.is_silent(target_of(parameters, K::Mix),
                                      target_of(parameters, K::ListenKey),
                                      target_of(parameters, K::EnvelopeBodyHz));
        },
        [](const auto& processor) { return processor.is_silent(); },
    });
}

// Describes the running state by tag, flag, sample rate and line lengths, all read from the
// processor. The kind passed in is first checked against the one the node was built for; if they
// differ, the empty shape says that this state does not belong to that kind.
StudioStateShape StudioNode::state_shape(const EffectKind& kind) const noexcept {
    // The mapping is empty for a kind that is not run by a studio node, so such a kind gets the
    // empty shape as well and is no fault here.
    const auto mapping = studio_mapping(kind);
    // Stereo motion tells its two kinds apart by the mode: 0 the tremolo,
    // anything else the auto-pan.
    if (!mapping || mapping->kind != kind_ ||
        (kind_ == S::StereoMotion && (mapping->mode != 0) != (mode_ != 0))) {
        return {};
    }
    return visit_state(base_core::Overloaded{
        [this](const StereoDelay& delay) { return two_lines(kind_, delay); },
        [this](const Flanger& flanger) { return two_lines(kind_, flanger); },
        [this](const RoomProcessor& room) {
            StudioStateShape shape = shape_of(kind_, room.sample_rate(), {});
            // The two rooms share one shape tag, so the flag is what keeps the state of one from
            // passing for that of the other. Their line lengths go into the room field, and the
            // four general lengths stay 0.
            shape.flag = room.is_acoustic() ? 1 : 0;
            shape.room = room.lines().lengths();
            return shape;
        },
        [this](const RotarySpeaker& rotary) {
            // A shape has four length slots, and the four audio lines fill them all; the rest of
            // the speaker's bank is not recorded.
            return shape_of(kind_, rotary.sample_rate(),
                            {rotary.audio_line(0).length(), rotary.audio_line(1).length(),
                             rotary.audio_line(2).length(), rotary.audio_line(3).length()});
        },
        [this](const ResonanceSuppressor& suppressor) {
            return shape_of(kind_, suppressor.sample_rate(), {});
        },
        [this](const MultibandCompressor& multiband) {
            return shape_of(kind_, multiband.sample_rate(), {});
        },
        [this](const DeEsser& de_esser) { return shape_of(kind_, de_esser.sample_rate(), {}); },
        [this](const DynamicEqualizer& equalizer) {
            return shape_of(kind_, equalizer.sample_rate(), {});
        },
        // A changed lookahead cannot take over a running state.
        [this](const Expander& expander) {
            return shape_of(kind_, expander.sample_rate(), {expander.lookahead_frames(), 0, 0, 0});
        },
        [this](const TransientShaper& shaper) { return shape_of(kind_, shaper.sample_rate(), {}); },
        [this](const TruePeakLimiter& limiter) {
            return shape_of(kind_, limiter.sample_rate(), {});
        },
        [this](const Saturation& saturation) {
            return shape_of(kind_, saturation.sample_rate(), {});
        },
        [this](const HarmonicDrive& drive) { return shape_of(kind_, drive.sample_rate(), {}); },
        [this](const StereoMotion& motion) {
            StudioStateShape shape = shape_of(kind_, motion.sample_rate(), {});
            // The stereo tremolo and the auto-pan share kind and tag, so their shapes differ
            // through this flag.
            shape.flag = static_cast<std::uint8_t>(motion.mode());
            return shape;
        },
        [this](const HarmonicTremolo& tremolo) {
            return shape_of(kind_, tremolo.sample_rate(), {});
        },
        [this](const StereoPhaser& phaser) { return shape_of(kind_, phaser.sample_rate(), {}); },
        [this](const StereoChorus& chorus) { return two_lines(kind_, chorus); },
        [this](const PatternDelay& delay) { return two_lines(kind_, delay); },
        [this](const OctaveSynth& octave) { return shape_of(kind_, octave.sample_rate(), {}); },
        [this](const StereoDetune& detune) { return two_lines(kind_, detune); },
        [this](const EnvelopeFilter& envelope) {
            return shape_of(kind_, envelope.sample_rate(), {});
        },
    });
}

// Repacks the studio shape into the form shared by all runtime nodes, the one live_state_shape
// asks for. An empty studio shape becomes nullopt, so a kind that does not fit the node yields no
// shape at all.
std::optional<NodeStateShape> StudioNode::node_shape(const EffectKind& kind) const noexcept {
    const StudioStateShape shape = state_shape(kind);
    if (shape.is_none()) {
        return std::nullopt;
    }
    // The rate travels as its bit pattern among the integers, so no digit is lost and two rates
    // match only bit for bit: 48000 becomes 0x473B8000.
    return NodeStateShape{static_cast<StateShapeCode>(shape.tag),
                          0,
                          0,
                          {shape.flag, std::bit_cast<std::uint32_t>(shape.sample_rate),
                           shape.lengths[0], shape.lengths[1], shape.lengths[2], shape.lengths[3]},
                          shape.room};
}

// Like the accessors below, this lends the processor without giving it away: the reference is good
// only while the box lives. Asking for a kind the node does not run is a program fault, so check
// the kind first.
const StereoDelay& StudioNode::stereo_delay() const noexcept {
    return state<StereoDelay>();
}

const Flanger& StudioNode::flanger() const noexcept {
    return state<Flanger>();
}

// Serves both rooms, as they share the processor type; is_acoustic() on the result tells which one
// runs.
const RoomProcessor& StudioNode::room() const noexcept {
    return state<RoomProcessor>();
}

const RotarySpeaker& StudioNode::rotary_speaker() const noexcept {
    return state<RotarySpeaker>();
}

const ResonanceSuppressor& StudioNode::resonance_suppressor() const noexcept {
    return state<ResonanceSuppressor>();
}

const MultibandCompressor& StudioNode::multiband() const noexcept {
    return state<MultibandCompressor>();
}

const DeEsser& StudioNode::de_esser() const noexcept {
    return state<DeEsser>();
}

const DynamicEqualizer& StudioNode::dynamic_equalizer() const noexcept {
    return state<DynamicEqualizer>();
}

const Expander& StudioNode::expander() const noexcept {
    return state<Expander>();
}

const TransientShaper& StudioNode::transient_shaper() const noexcept {
    return state<TransientShaper>();
}

const TruePeakLimiter& StudioNode::limiter() const noexcept {
    return state<TruePeakLimiter>();
}

const Saturation& StudioNode::saturation() const noexcept {
    return state<Saturation>();
}

const HarmonicDrive& StudioNode::harmonic_drive() const noexcept {
    return state<HarmonicDrive>();
}

// Serves the stereo tremolo and the auto-pan alike; mode() on the result tells them apart.
const StereoMotion& StudioNode::stereo_motion() const noexcept {
    return state<StereoMotion>();
}

const HarmonicTremolo& StudioNode::harmonic_tremolo() const noexcept {
    return state<HarmonicTremolo>();
}

const StereoPhaser& StudioNode::stereo_phaser() const noexcept {
    return state<StereoPhaser>();
}

const StereoChorus& StudioNode::stereo_chorus() const noexcept {
    return state<StereoChorus>();
}

const PatternDelay& StudioNode::pattern_delay() const noexcept {
    return state<PatternDelay>();
}

const OctaveSynth& StudioNode::octave_synth() const noexcept {
    return state<OctaveSynth>();
}

const StereoDetune& StudioNode::stereo_detune() const noexcept {
    return state<StereoDetune>();
}

const EnvelopeFilter& StudioNode::envelope_filter() const noexcept {
    return state<EnvelopeFilter>();
}

} // namespace fx_core
