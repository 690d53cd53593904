// Building an engine: instruments, alignment, transport, playback, gains
// and telemetry, then the optional facilities in their fixed order.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <synth_core/synth/common/sample_rate_law.hpp>
#include <synth_core/synth/latency/latency_alignment.hpp>

#include "synth/engine/render/string_pipeline.hpp"
#include "synth/engine/render/track_pool.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core {
namespace {

// Applies one control to a default state, so the kinds exclude each other: a description can start
// with a loop, playing, or at a position, but not with a combination. LoopOff and Stop leave the
// default as it is.
PlaybackState initial_playback_of(const PlaybackControl& control) noexcept {
    PlaybackState state;
    switch (control.kind) {
    case PlaybackControl::Kind::Loop:
        // An empty or reversed range is ignored rather than reported: a loop from 100 to 100
        // leaves looping as the default state has it.
        if (control.end > control.start) {
            state.loop_enabled = true;
            state.loop_start = control.start;
            state.loop_end = control.end;
        }
        break;
    case PlaybackControl::Kind::Play:
        state.playing = true;
        break;
    case PlaybackControl::Kind::Seek:
        state.position = control.frame;
        break;
    case PlaybackControl::Kind::LoopOff:
    case PlaybackControl::Kind::Stop:
        break;
    }
    return state;
}

// A transport that the clock refuses falls back to the default clock at this sample rate instead
// of failing. from_description has checked the transport earlier and reported an error, but create
// does not run that check.
TransportClock initial_clock_of(const std::optional<TransportChange>& transport,
                                float sample_rate) noexcept {
    TransportClock clock;
    clock.sample_rate = static_cast<double>(sample_rate);
    if (!transport) {
        return clock;
    }
    return MusicalClock::check_transport(clock, *transport).value_or(clock);
}

} // namespace

// The buffers are sized from the member tracks_, since the parameter has been moved from by then;
// tracks_ must therefore stay declared before them. Each track gets two planes of segment_frames
// samples. The master gain of 1.0 is provisional, and assemble replaces it.
SynthEngine::SynthEngine(float sample_rate, std::vector<EngineTrack> tracks,
                         std::shared_ptr<EngineTelemetry> telemetry) noexcept
    : sample_rate_(sample_rate), tracks_(std::move(tracks)),
      master_gain_(1.0, fx_core::smoothing::gain_smoothing_ms, static_cast<double>(sample_rate)),
      scratch_left_(segment_frames, 0.0f), scratch_right_(segment_frames, 0.0f),
      telemetry_(std::move(telemetry)), staged_views_(tracks_.size()),
      lane_planes_(2 * segment_frames * tracks_.size(), 0.0f), lane_strings_(tracks_.size()),
      lane_lefts_(tracks_.size()), lane_rights_(tracks_.size()), lane_of_track_(tracks_.size()) {}

// Joins built instruments with their descriptions by index, so both lists must have the same order
// and length. Limits, when present, also bound the alignment storage, and the first refusal ends
// the build.
std::expected<SynthEngine, AdmissionError>
SynthEngine::assemble(EngineDescription description, std::vector<InstrumentBox> instruments,
                      std::optional<dsp_core::MemoryBudget> limits, float sample_rate) noexcept {
    LUTMORA_INVARIANT(instruments.size() == description.tracks.size(),
                      "one built instrument per track description");
    const float rate = sanitize_engine_sample_rate(sample_rate);
    std::vector<float> latencies;
    latencies.reserve(instruments.size());
    for (const InstrumentBox& instrument : instruments) {
        LUTMORA_INVARIANT(instrument != nullptr, "every track has an instrument");
        latencies.push_back(latency::LatencyAlignment::check_latency(instrument->latency()));
    }
    // The target depends on all latencies together, so they are gathered in a loop of their own
    // before any track's alignment can be planned.
    const float target = latency::LatencyAlignment::alignment_target(latencies);

    std::vector<EngineTrack> tracks;
    tracks.reserve(instruments.size());
    std::uint64_t longest_sequence = 0;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        TrackDescription& track = description.tracks[i];
        auto alignment = latency::LatencyAlignment::plan(limits, latencies[i], target);
        if (!alignment) {
            return std::unexpected(AdmissionError::from_storage(alignment.error()));
        }
        // A track without a sequence gets an empty one, so every track has a sequencer. The end is
        // read on the next line, before the sequence is moved into it.
        NoteSequence sequence = std::move(track.sequence).value_or(NoteSequence{});
        longest_sequence = std::max(longest_sequence, sequence.end());
        const float gain = sanitize_gain(track.gain);
        // Asked before the instrument is moved into the track below, after which this box is
        // empty.
        std::optional<WorkVector> work_model = instruments[i]->work_model();
        tracks.push_back(EngineTrack{
            work_model,
            PlaybackSequencer(std::move(sequence)),
            std::move(*alignment),
            latencies[i],
            std::move(instruments[i]),
            {},
            gain,
            fx_core::smoothing::ParameterSmoother(static_cast<double>(gain),
                                                  fx_core::smoothing::gain_smoothing_ms,
                                                  static_cast<double>(rate)),
            0,
            std::nullopt,
            false,
            0,
            nullptr,
        });
    }

    // Filled while the tracks are still in this local vector, because the engine's constructor
    // takes both the tracks and the telemetry.
    auto telemetry = std::make_shared<EngineTelemetry>(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const InstrumentModel& source = *tracks[i].source;
        telemetry->set_track(i, source.accepts_identified_notes(), source.accepts_track_layout(),
                             tracks[i].work_model, 0);
    }
    telemetry->set_latency(target);

    SynthEngine engine(rate, std::move(tracks), std::move(telemetry));
    engine.voice_limit_ = sanitize_voice_limit(description.voice_limit);
    engine.master_gain_target_ = sanitize_gain(description.master_gain);
    // Replaces the constructor's smoother, so that smoothing begins from the described gain and
    // not from 1.0.
    engine.master_gain_ = fx_core::smoothing::ParameterSmoother(
        static_cast<double>(engine.master_gain_target_), fx_core::smoothing::gain_smoothing_ms,
        static_cast<double>(rate));
    engine.playback_ = initial_playback_of(description.playback);
    // The starting playback and clock are kept as copies beside the live ones.
    engine.initial_playback_ = engine.playback_;
    engine.clock_ = initial_clock_of(description.transport, rate);
    engine.initial_clock_ = engine.clock_;
    // Published from the engine's own clock, so a transport that fell back to the default is
    // reported as it really stands.
    engine.telemetry_->set_transport(engine.clock_.position_beats(), engine.clock_.tempo_bpm,
                                     engine.clock_.running);
    engine.telemetry_->set_playback(engine.playback_.position, engine.playback_.playing, 0, 0, 0);
    engine.longest_sequence_ = longest_sequence;
    // Moved only now, since planning each track's alignment above still needed the limits.
    engine.resource_budget_ = std::move(limits);
    return engine;
}

std::expected<SynthEngine, AdmissionError>
SynthEngine::build_with_limits(EngineDescription description,
                               std::optional<dsp_core::MemoryBudget> limits,
                               float sample_rate) noexcept {
    // Instruments and engine must run at the same rate, so it is sanitized once here and passed to
    // both.
    const float rate = sanitize_engine_sample_rate(sample_rate);
    // Under limits the instrument's staged storage is admitted to the same
    // budget as everything else the engine holds.
    const std::uint8_t admit = limits ? 1 : 0;
    std::vector<InstrumentBox> instruments;
    instruments.reserve(description.tracks.size());
    // Builds in track order, as assemble expects, and stops at the first failure; the instruments
    // built so far are released on return.
    for (const TrackDescription& track : description.tracks) {
        auto built = InstrumentFactory::build_with_limits(track.instrument, limits, admit, rate);
        if (!built) {
            return std::unexpected(std::move(built.error()));
        }
        instruments.push_back(std::move(*built));
    }
    return assemble(std::move(description), std::move(instruments), std::move(limits), rate);
}

// Builds without a budget, so the one failure it allows is an instrument that is unavailable. Any
// other admission error breaks the invariant below.
std::expected<SynthEngine, AdmissionError> SynthEngine::create(EngineDescription description,
                                                               float sample_rate) noexcept {
    auto engine = build_with_limits(std::move(description), std::nullopt, sample_rate);
    LUTMORA_INVARIANT(engine || std::holds_alternative<AdmissionError::UnavailableInstrument>(
                                    engine.error().value),
                      "ordinary engine construction has no resource limit");
    return engine;
}

// Runs the checks first and then the stages that change the engine, and turns each stage's error
// into a SynthError. A failure at any stage returns only the error, and the partly built engine is
// destroyed.
std::expected<SynthEngine, SynthError>
SynthEngine::from_description(EngineOptions options, EngineDescription description,
                              std::optional<dsp_core::MemoryBudget> limits,
                              float sample_rate) noexcept {
    // Has to come before the build, which moves the description away.
    if (auto checked = description.check(options); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // Only a question here: the chains reserve their storage when they are
    // installed, last.
    if (auto storage = options.effect_buses.storage_bytes(description.tracks.size(),
                                                          sanitize_engine_sample_rate(sample_rate));
        !storage) {
        return std::unexpected(SynthError{SynthError::EffectGraph{std::move(storage.error())}});
    }
    // Building without limits goes through create, so its invariant on possible errors holds here
    // as well.
    auto built = limits ? build_with_limits(std::move(description), std::move(limits), sample_rate)
                        : create(std::move(description), sample_rate);
    if (!built) {
        return std::unexpected(SynthError{SynthError::Admission{std::move(built.error())}});
    }
    auto with_inputs = MidiInputHost::install(std::move(*built), std::move(options.input_routes));
    if (!with_inputs) {
        return std::unexpected(SynthError{SynthError::Preparation{std::move(with_inputs.error())}});
    }
    SynthEngine engine = std::move(*with_inputs);
    if (auto installed = engine.install_work_budget(std::move(options.work_budget)); !installed) {
        return std::unexpected(SynthError{SynthError::GraphWork{std::move(installed.error())}});
    }
    if (options.replacement) {
        auto enabled = engine.enable_replacement(options.replacement->tail_capacity,
                                                 options.replacement->latency_reservation);
        if (!enabled) {
            // A refusal of memory is unwrapped and reported as an Admission error, so callers find
            // it in one place whichever stage ran out. The insert chains below do the same with
            // their storage error.
            if (auto* admission =
                    std::get_if<ReplacementError::Admission>(&enabled.error().value)) {
                return std::unexpected(
                    SynthError{SynthError::Admission{std::move(admission->error)}});
            }
            return std::unexpected(SynthError{SynthError::Replacement{std::move(enabled.error())}});
        }
    }
    if (auto installed = engine.install_insert_chains(options.effect_buses); !installed) {
        if (auto* storage =
                std::get_if<fx_core::EffectGraphError::Storage>(&installed.error().value)) {
            return std::unexpected(
                SynthError{SynthError::Admission{AdmissionError::from_storage(storage->error)}});
        }
        return std::unexpected(SynthError{SynthError::EffectGraph{std::move(installed.error())}});
    }
    return engine;
}

// The reference points into the track's own storage, and both indices are checked on each call.
OldTailSlot& SynthEngine::old_tail_slot(std::size_t track, std::size_t slot) noexcept {
    LUTMORA_INVARIANT(track < tracks_.size() && slot < tracks_[track].old_tails.size(),
                      "old-tail slot within its track's reserved slots");
    return tracks_[track].old_tails[slot];
}

namespace {

// The most frames the pool renders between two hand-overs: a whole number
// of segments, long enough that handing six tracks to threads costs little
// beside rendering them.
constexpr std::size_t pool_run_frames = 64 * SynthEngine::segment_frames;

} // namespace

// Zero asks for as many workers as the scheduler offers. With one worker or at most one track
// there is nothing to share out, so both the pool and the pipeline are dropped: 8 workers on a
// single track leave none. Otherwise each call replaces them with new ones.
void SynthEngine::set_track_workers(std::size_t workers) {
    const std::size_t count = workers == 0 ? available_workers() : workers;
    if (count <= 1 || tracks_.size() <= 1) {
        track_pool_.reset();
        string_pipeline_.reset();
        return;
    }
    track_pool_ =
        std::make_shared<TrackPool>(tracks_.size(), pool_run_frames, 2 * segment_frames, count);
    string_pipeline_ = std::make_shared<StringPipeline>();
}

// The figure is that of the calling thread's task arena. The lower bound of 1 keeps the conversion
// to an unsigned count meaningful.
std::size_t SynthEngine::available_workers() noexcept {
    return static_cast<std::size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
}

// Without a pool the answer is 1, also when more workers were requested than the number of tracks
// justified.
std::size_t SynthEngine::track_workers() const noexcept {
    return track_pool_ ? track_pool_->workers() : 1;
}

} // namespace synth_core
