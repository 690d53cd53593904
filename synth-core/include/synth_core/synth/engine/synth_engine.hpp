// The synthesis engine: tracks of instruments mixed into a master bus,
// driven block by block by lists of timed events.
//
// Construction is cold and does every allocation; a block call renders
// with what was built and never allocates, locks or waits. One thread owns
// an engine at a time and every call below is made by that thread.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/common/observation_error.hpp>
#include <synth_core/synth/common/probe.hpp>
#include <synth_core/synth/common/replacement_error.hpp>
#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/common/work.hpp>
#include <synth_core/synth/engine/budget/work_budget.hpp>
#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/engine/control/engine_telemetry.hpp>
#include <synth_core/synth/engine/control/sequence_update.hpp>
#include <synth_core/synth/engine/effects/effect_controls.hpp>
#include <synth_core/synth/engine/effects/effect_handoff_channel.hpp>
#include <synth_core/synth/engine/effects/insert_chain.hpp>
#include <synth_core/synth/engine/engine_track.hpp>
#include <synth_core/synth/engine/errors/graph_work_error.hpp>
#include <synth_core/synth/engine/midi/input_host.hpp>
#include <synth_core/synth/engine/render/block_outcome.hpp>
#include <synth_core/synth/engine/render/synth_error.hpp>
#include <synth_core/synth/engine/render/timed_event.hpp>
#include <synth_core/synth/engine/replacement/old_tail_slot.hpp>
#include <synth_core/synth/engine/replacement/replacement_mailbox.hpp>
#include <synth_core/synth/engine/replacement/replacement_request.hpp>
#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/playback/playback_state.hpp>

#include <fx_core/smoothing/parameter_smoother.hpp>

#include <sync_core/owned_mailbox.hpp>

#include <dsp_core/memory/resources.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace synth_core {

class GuitarStringSynth;

class TrackPool;
struct StringPipeline;

// A staged view and where it sits: a track's current source (slot 0) or
// one of its old-tail slots, with that source's generation. The render loop
// collects them once per staged segment.
struct StagedViewPlace {
    StagedView* view = nullptr;
    BlockOutcome::Kind kind = BlockOutcome::Kind::SourceFault;
    std::uint64_t slot = 0;
    std::uint64_t track = 0;
    std::uint64_t generation = 0;
};

class SynthEngine {
public:
    // The longest segment a block renders between two cuts; the size of
    // the engine's scratch planes.
    static constexpr std::size_t segment_frames = 256;

    // --- construction (cold) -------------------------------------------

    // The core engine: every track's instrument built by the factory (under
    // `limits` when given, charged to that budget), measured and aligned,
    // with transport, playback, master gain and telemetry. The rate is
    // sanitized (non-finite → 48000, else 8000 ..= 384000 rounded); gains
    // and the voice limit follow their laws; a transport the description
    // checks would refuse leaves the defaults. Refused with the first
    // instrument's or alignment's AdmissionError, dropping everything built.
    [[nodiscard]] static std::expected<SynthEngine, AdmissionError>
    build_with_limits(EngineDescription description, std::optional<dsp_core::MemoryBudget> limits,
                      float sample_rate) noexcept;

    // build_with_limits without limits. Its only refusal is an instrument
    // kind the factory cannot build (UnavailableInstrument); any other
    // refusal is the program fault "ordinary engine construction has no
    // resource limit".
    [[nodiscard]] static std::expected<SynthEngine, AdmissionError>
    create(EngineDescription description, float sample_rate) noexcept;

    // The core engine around instruments the caller built, one per track
    // description in order (the descriptions' instruments are not built
    // again). A count that differs from the track count, or a null
    // instrument, is a program fault; an invalid instrument latency too.
    // Refused only when an alignment delay cannot be paid from `limits`.
    [[nodiscard]] static std::expected<SynthEngine, AdmissionError>
    assemble(EngineDescription description, std::vector<InstrumentBox> instruments,
             std::optional<dsp_core::MemoryBudget> limits, float sample_rate) noexcept;

    // The full road: EngineDescription::check, the core build (its refusal
    // as Admission), the MIDI inputs (MidiInputHost::install, Preparation),
    // then the work budget (GraphWork) and track replacement (Replacement,
    // or Admission for a storage refusal). Nothing is kept on a refusal.
    [[nodiscard]] static std::expected<SynthEngine, SynthError>
    from_description(EngineOptions options, EngineDescription description,
                     std::optional<dsp_core::MemoryBudget> limits, float sample_rate) noexcept;

    SynthEngine(SynthEngine&&) noexcept = default;
    SynthEngine& operator=(SynthEngine&&) noexcept = default;
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;
    ~SynthEngine() = default;

    // Installs the work budget (once, cold). Absent: no budget. Present:
    // every track needs a work model (NoWorkModel with the first that has
    // none) and the current work must fit it (ExceedsBudget).
    std::expected<void, GraphWorkError>
    install_work_budget(std::optional<WorkBudget> budget) noexcept;

    // Enables track replacement (cold only): the reservation must be finite
    // in 0 ..= 65536 and the capacity 1 ..= 64 (InvalidParameters); the
    // engine must not have rendered, be silent, not have replacement yet
    // and hold its telemetry alone (EnabledTooLate); no instrument's
    // latency may exceed the reservation (LatencyAboveCeiling). Every
    // track is then re-aligned to reservation + 32 frames (Admission when
    // the budget refuses), gets `tail_capacity` empty old-tail slots, and
    // the telemetry's latency becomes that target. The preparation context
    // that replacement sources are prepared against is then available.
    std::expected<void, ReplacementError> enable_replacement(std::uint64_t tail_capacity,
                                                             float latency_reservation) noexcept;

    // Installs the insert chains of `buses` (once, cold): refused with
    // "effects must be installed once during cold construction" after the
    // first block or a chain installed before. The buses are prepared
    // (InsertChain::prepare, its error returned), their storage reserved
    // from the engine's budget when it has one (a refusal is the Storage
    // error), every runtime built in bus order (a failure releases the
    // reservation), each track bus's runtime given to its track and the
    // chain kept with its reservation; the telemetry's effects latency
    // becomes the chain's. Without buses nothing is installed.
    std::expected<void, fx_core::EffectGraphError>
    install_insert_chains(const fx_core::EffectBuses& buses) noexcept;

    // Opens the effect handoff channel (once, cold): refused with "effect
    // handoff must be enabled before rendering" after the first block or
    // when it is open. A mailbox of min(capacity, 64) lease slots (8 for 0)
    // and the identity {track count, budget, rate, generation 0}.
    std::expected<EffectHandoffChannel, fx_core::EffectGraphError>
    enable_effect_handoff(std::uint64_t capacity) noexcept;

    // Takes the waiting handoff, preflights it and commits it; the refusal
    // travels back inside the handoff. Marks the channel serviced, so the
    // next block does not take again. Returns the record of a commit, with
    // the recording owner's identifiers as its snapshot.
    std::optional<HandoffRecord> take_effect_handoff() noexcept;

    // --- replacement -------------------------------------------------------

    // Takes the pending replacement group and commits it, between blocks.
    // Nothing happens without replacement, with nothing pending, or with
    // every old-tail reservation held (the request stays pending). A group
    // needing more reservations than are free is refused with
    // NoFreeTailSlot. Then every member is checked in order (WrongEngine,
    // MissingTrack, StaleGeneration, GenerationExhausted, Mapping or
    // MissingWorkModel, NoFreeTailSlot on its track), then the program it
    // carries (with `programs`, over a block of `frames`; a program beside
    // an effect handoff or batch is refused as not enabled), then its
    // effects (IncompatibleEffects, the batch's EffectControls refusal,
    // the handoff's WrongEngine, GenerationExhausted or
    // IncompatibleRetainedState), then the program's admission, and the
    // first refusal is written into every member and the program outcome
    // with nothing changed. Otherwise the effects are committed, each
    // member's instrument takes its track (the old one released, kept
    // sounding in the chosen old-tail slot while it has sound) and the
    // program is committed. Marks the mailbox serviced, so the next block
    // does not take again. Returns the report of a commit; nothing for a
    // refusal or nothing pending.
    std::optional<ReplacementReport> commit_replacements(ReplacementProgramOwner* programs,
                                                         std::uint64_t frames) noexcept;

    // False for a track out of range; true while its instrument or any old
    // tail sounds or a delay line still holds a non-zero frame.
    [[nodiscard]] bool track_is_sounding(std::uint64_t track) const noexcept;

    // The context, the mailbox's publishing end and the telemetry, each
    // with a new holder; none without replacement.
    [[nodiscard]] std::optional<ReplacementPublisher> replacement_publisher() const noexcept;

    // Asks the instrument of `track` for an observation, when the track
    // exists (TrackUnavailable) at `generation` (GraphChanged with the
    // track's own); the instrument's refusal is passed on (Probe).
    [[nodiscard]] std::expected<ProbeResult, output::ObservationError>
    probe_track(std::uint8_t track, std::uint64_t generation, const ProbeRequest& probe) noexcept;

    // --- blocks ------------------------------------------------------------
    // Every entry renders min(left.size(), right.size()) frames into the
    // start of both planes and applies `events` at their offsets. The
    // checked entries refuse an invalid list with CommandOffsetError and
    // then change nothing at all, not even the planes. `work` is the
    // caller's staged-work tally; the block zeroes it first.

    [[nodiscard]] std::expected<BlockOutcome, CommandOffsetError>
    process_block_checked_observed(std::span<float> left, std::span<float> right,
                                   std::span<const TimedEvent> events,
                                   const BlockObserver& observer, StagedWorkTally& work) noexcept;
    [[nodiscard]] std::expected<BlockOutcome, CommandOffsetError>
    process_block_checked(std::span<float> left, std::span<float> right,
                          std::span<const TimedEvent> events, StagedWorkTally& work) noexcept;
    // The unchecked entries: the list must already be valid (an invalid
    // one is a program fault).
    BlockOutcome process_block_observed(std::span<float> left, std::span<float> right,
                                        std::span<const TimedEvent> events,
                                        const BlockObserver& observer,
                                        StagedWorkTally& work) noexcept;
    BlockOutcome process_block(std::span<float> left, std::span<float> right,
                               std::span<const TimedEvent> events, StagedWorkTally& work) noexcept;
    // Check and block with a tally of their own.
    [[nodiscard]] std::expected<BlockOutcome, CommandOffsetError>
    render_block(std::span<float> left, std::span<float> right,
                 std::span<const TimedEvent> events) noexcept;
    [[nodiscard]] std::expected<BlockOutcome, CommandOffsetError>
    render_block_observed(std::span<float> left, std::span<float> right,
                          std::span<const TimedEvent> events,
                          const BlockObserver& observer) noexcept;

    // --- commands ----------------------------------------------------------

    // Applies one command now. Never fails: an index out of range, a
    // non-finite gain, a refused transport change, a payload that names no
    // command or a target that does not exist changes nothing.
    void apply_command(const EventPayload& payload) noexcept;
    void control_playback(const PlaybackControl& control) noexcept;
    // Installs the update's sequences (out-of-range tracks keep theirs),
    // then seeks and plays or stops as it asks.
    void install_sequences(SequenceUpdate& update) noexcept;

    // True when every track's instrument is silent, every alignment delay
    // holds only zeros and every old tail has ended.
    [[nodiscard]] bool is_silent() const noexcept;

    // --- budgets -----------------------------------------------------------

    // The engine's graph work: per track its work model × active voices
    // plus its old-tail work; absent when any track or occupied old tail
    // has no work model.
    [[nodiscard]] std::optional<WorkVector> work_totals() const noexcept;
    // Refreshes the work fields of the telemetry.
    void publish_work_totals() noexcept;
    // The voices sounding on every track's instrument and old tails.
    [[nodiscard]] std::uint64_t active_voice_total() const noexcept;
    // True when any instrument or old tail offers a staged-render view.
    [[nodiscard]] bool has_staged_sources() noexcept;

    // --- state -------------------------------------------------------------

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::span<const EngineTrack> tracks() const noexcept { return tracks_; }
    [[nodiscard]] const TransportClock& clock() const noexcept { return clock_; }
    [[nodiscard]] const TransportClock& initial_clock() const noexcept { return initial_clock_; }
    [[nodiscard]] const PlaybackState& playback() const noexcept { return playback_; }
    [[nodiscard]] const PlaybackState& initial_playback() const noexcept {
        return initial_playback_;
    }
    [[nodiscard]] float master_gain_target() const noexcept { return master_gain_target_; }
    [[nodiscard]] const fx_core::smoothing::ParameterSmoother& master_gain() const noexcept {
        return master_gain_;
    }
    [[nodiscard]] std::uint64_t voice_limit() const noexcept { return voice_limit_; }
    [[nodiscard]] std::uint64_t longest_sequence() const noexcept { return longest_sequence_; }
    [[nodiscard]] const std::optional<dsp_core::MemoryBudget>& resource_budget() const noexcept {
        return resource_budget_;
    }
    [[nodiscard]] const std::optional<WorkBudget>& work_budget() const noexcept {
        return work_budget_;
    }
    // The shared telemetry; each call adds a holder.
    [[nodiscard]] std::shared_ptr<const EngineTelemetry> telemetry() const noexcept {
        return telemetry_;
    }
    // The context replacement sources are prepared against; null until
    // replacement is enabled. Each call adds a holder.
    [[nodiscard]] std::shared_ptr<const PreparationContext> replacement_context() const noexcept {
        return replacement_context_;
    }
    // The MIDI inputs and their receivers.
    [[nodiscard]] const MidiInputHost& midi_inputs() const noexcept { return input_host_; }
    [[nodiscard]] std::uint32_t dropped_note_ons() const noexcept { return dropped_note_ons_; }
    [[nodiscard]] std::uint32_t work_refused_note_ons() const noexcept {
        return work_refused_note_ons_;
    }
    // The insert chains, when effects were installed.
    [[nodiscard]] const InsertChain* insert_chain() const noexcept {
        return insert_chain_ ? &*insert_chain_ : nullptr;
    }
    [[nodiscard]] bool rendering_started() const noexcept { return rendering_started_; }
    [[nodiscard]] std::uint64_t blocks() const noexcept { return blocks_; }
    [[nodiscard]] const BlockOutcome& last_outcome() const noexcept { return last_outcome_; }

    // Renders the tracks of each segment on `workers` threads, the calling
    // one among them (0: as many as this process may run on; 1: the calling
    // thread alone, as constructed). Each track renders into planes of its
    // own and the planes are summed in track order, so the samples are the
    // same for every count. For offline renders only: a block then waits
    // for the pool's threads, which the audio callback must never do. Cold:
    // allocates the planes and the pool.
    void set_track_workers(std::size_t workers);
    // The threads set_track_workers settled on (1 without a pool).
    [[nodiscard]] std::size_t track_workers() const noexcept;
    // The threads this process may run on (what a request of 0 workers
    // takes): the processors its affinity allows.
    [[nodiscard]] static std::size_t available_workers() noexcept;

    // Old-tail slot `slot` of track `track` (both in range, else a program
    // fault), to place a replaced instrument there between blocks.
    [[nodiscard]] OldTailSlot& old_tail_slot(std::size_t track, std::size_t slot) noexcept;

private:
    // Installs the MIDI inputs into an engine under construction.
    friend class MidiInputHost;
    // Check and exchange the chains between blocks.
    friend struct EffectControls;
    friend struct EffectHandoff;

    SynthEngine(float sample_rate, std::vector<EngineTrack> tracks,
                std::shared_ptr<EngineTelemetry> telemetry) noexcept;

    // The block behind every entry; `Staged` is chosen once per block.
    BlockOutcome run_block(std::span<float> left, std::span<float> right,
                           std::span<const TimedEvent> events, const BlockObserver* observer,
                           StagedWorkTally& work) noexcept;
    template <bool Staged>
    BlockOutcome run_segments(std::span<float> left, std::span<float> right,
                              std::span<const TimedEvent> events, const BlockObserver* observer,
                              StagedWorkTally& work) noexcept;
    void start_sequenced_notes() noexcept;
    [[nodiscard]] std::uint64_t
    segment_length(std::uint64_t frames, std::uint64_t p,
                   std::span<const TimedEvent> remaining) const noexcept;
    template <bool Staged>
    void render_tracks(std::span<float> left, std::span<float> right) noexcept;
    // Whether the track pool renders from here to the next event: there is
    // one, playback is stopped (so no sequencer cuts a segment), no old tail
    // is occupied, and more than one track sounds.
    [[nodiscard]] bool pool_renders() const noexcept;
    // Renders, masters and advances over `left`/`right` (at most the pool's
    // run length, no event inside) on the track pool.
    void render_run_pooled(std::span<float> left, std::span<float> right) noexcept;
    // Whether the strings' pipeline may render from here to the next event:
    // there is a pool, playback is stopped, no old tail is occupied, and
    // what sounds is two to eight fretboard strings, the case the track
    // pool stands aside for.
    [[nodiscard]] bool pipeline_renders() const noexcept;
    // Renders, masters and advances a stretch of the block from frame p
    // (its events there applied, `e` the next one) segment by segment on
    // the track pool, the strings' loops and attack, their body, their
    // levels and the mix of each segment as four stages that overlap, for as
    // long as all the sounding strings render in the lanes, up to the pool's
    // run length, the block's end or the first event the strings' stage
    // may not apply (pipeline_takes; without an observer, else the first
    // event): the first stage applies the others where the one-thread loop
    // would and cuts the segments where it cuts them. Gives the frames done
    // (0: none, the stretch is left to the one-thread loop), `e` advanced
    // past the events applied.
    std::size_t render_run_pipelined(std::span<float> left, std::span<float> right,
                                     std::span<const TimedEvent> events, std::size_t& e,
                                     std::uint64_t p, bool observed) noexcept;
    // Whether the strings' first stage may apply an event while the later
    // stages still work on the segments before it: it does nothing, or it
    // is a plain note-on, note-off, sustain or release of one of the
    // strings in the lanes (lane_of_track_), which changes only the state
    // that stage owns (the string's loop, attack and handed-over sound)
    // and keeps it sounding.
    [[nodiscard]] bool pipeline_takes(const EventPayload& payload) const noexcept;
    // Sounding tracks, those of them that are fretboard strings, and
    // whether an old tail is occupied.
    struct SoundingTracks {
        std::size_t sounding = 0;
        std::size_t strings = 0;
        bool tails = false;
    };
    [[nodiscard]] SoundingTracks sounding_tracks() const noexcept;
    static void advance_clock_of(TransportClock& clock, std::uint64_t frames) noexcept;
    // The master effect graph (when the chain has one), then the master
    // gain and the soft clip.
    void apply_master(std::span<float> left, std::span<float> right) noexcept;
    // The runtime a command's target names: a track's (when the track exists
    // and has one) or the master's; null when there is none.
    [[nodiscard]] fx_core::EffectGraphRuntime*
    effect_runtime(const fx_core::EffectBusTarget& target) noexcept;
    [[nodiscard]] const fx_core::EffectGraphRuntime*
    effect_runtime_of(const fx_core::EffectBusTarget& target) const noexcept;
    [[nodiscard]] InsertChain* chain() noexcept {
        return insert_chain_ ? &*insert_chain_ : nullptr;
    }
    void advance_clock(std::uint64_t frames) noexcept;
    void advance_playback(std::uint64_t frames) noexcept;
    void refresh_telemetry() noexcept;
    void release_held_keys() noexcept;
    void set_track_mute(std::size_t track, bool muted) noexcept;
    [[nodiscard]] std::expected<void, ReplacementError>
    preflight_members(ReplacementRequest& request) noexcept;
    [[nodiscard]] std::expected<void, SourceProgramError>
    preflight_program(ReplacementRequest& request, ReplacementProgramOwner* programs,
                      std::uint64_t frames) noexcept;
    void commit_member(ReplacementMember& member) noexcept;

    float sample_rate_;
    std::vector<EngineTrack> tracks_;
    TransportClock clock_;
    TransportClock initial_clock_;
    PlaybackState playback_;
    PlaybackState initial_playback_;
    float master_gain_target_ = 1.0f;
    fx_core::smoothing::ParameterSmoother master_gain_;
    std::vector<float> scratch_left_;
    std::vector<float> scratch_right_;
    std::uint64_t voice_limit_ = 128;
    std::uint64_t longest_sequence_ = 0;
    std::optional<dsp_core::MemoryBudget> resource_budget_;
    std::shared_ptr<EngineTelemetry> telemetry_;
    MidiInputHost input_host_;
    std::optional<WorkBudget> work_budget_;
    // Present once effects are installed; the reservation pays for the
    // chain and every bus runtime (empty without a budget).
    std::optional<InsertChain> insert_chain_;
    InsertChain::Reservation insert_chain_reservation_;
    // Present once the effect handoff channel is open.
    std::shared_ptr<EffectIdentity> effect_identity_;
    std::optional<sync_core::MailboxConsumer<EffectHandoff>> effect_consumer_;
    bool effect_handoff_serviced_ = false;
    std::shared_ptr<const PreparationContext> replacement_context_;
    std::optional<sync_core::MailboxConsumer<ReplacementRequest>> replacement_consumer_;
    std::shared_ptr<ReplacementSubmitter> replacement_submitter_;
    bool replacement_serviced_ = false;
    std::uint32_t dropped_note_ons_ = 0;
    std::uint32_t work_refused_note_ons_ = 0;
    bool rendering_started_ = false;
    std::uint64_t blocks_ = 0;
    BlockOutcome last_outcome_;
    // One place per track source and old-tail slot, sized at construction
    // and by enable_replacement, so that a block collects its staged views
    // without allocating.
    std::vector<StagedViewPlace> staged_views_;
    // Present when set_track_workers asked for more than one thread.
    std::shared_ptr<TrackPool> track_pool_;
    // Made with the pool: the slots of the strings' pipeline.
    std::shared_ptr<StringPipeline> string_pipeline_;
    // The fretboard strings of a segment render side by side, each into a
    // pair of planes of its own track before the tracks mix in order; the
    // planes and the lists handed over are sized at construction.
    std::vector<float> lane_planes_;
    std::vector<GuitarStringSynth*> lane_strings_;
    std::vector<std::span<float>> lane_lefts_;
    std::vector<std::span<float>> lane_rights_;
    std::vector<GuitarStringSynth*> lane_of_track_;
};

} // namespace synth_core
