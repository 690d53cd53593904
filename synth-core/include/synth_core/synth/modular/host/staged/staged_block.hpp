// Staged block rendering of the modular instrument: frames rendered one at
// a time against the live voices while a cold twin keeps the state from
// before the frame, so that each frame can be committed (its samples join
// the block's output) or abandoned (voices and transport put back).
//
// The storage is owned by the instrument as an optional box and built on
// the control side. Every step takes the box by reference and detaches the
// storage for its duration, so that the voices and the storage are never
// reachable through the instrument at the same time; a step that finds the
// box empty is a program fault ("cold staged storage"). So is calling the
// steps out of order: a begin or an attempt while an attempt is open, a
// begin of more than STAGED_BLOCK_FRAMES frames, an attempt past the
// block's frames, a commit without an attempt or of a failed one
// ("successful pending frame").
//
// A frame: the checkpoint (the instrument's transport and the sounding
// voices' state copied into the twin), the frame's transport (the block's,
// counted on by the frames committed so far unless the block is idle, at
// the instrument's rate), then every voice's staged frame in holder order;
// the first voice fault ends the frame and names the voice, a sum that is
// not finite fails it with `NonfiniteSample`. An idle block (no voice
// sounding at its begin) renders zeros and never touches the voices.
// Nothing here allocates once the storage is built.
#pragma once

#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/common/staged_work_tally.hpp>
#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/instrument/contract/staged_view.hpp>
#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/host/selection/macros.hpp>
#include <synth_core/synth/modular/host/settings/instrument_settings.hpp>
#include <synth_core/synth/modular/parameters/parameter_rows.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice_holder.hpp>
#include <synth_core/synth/modular/tuning/tuning_controls.hpp>
#include <synth_core/synth/mpe/expression_values.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

namespace synth_core::modular {

// The most frames one staged block holds.
inline constexpr std::size_t STAGED_BLOCK_FRAMES = 256;
// The voices whose outputs a frame records one by one.
inline constexpr std::size_t STAGED_VOICE_SLOTS = 64;
static_assert(std::tuple_size_v<ModularVoiceHolder::FrameTwinFlags> == STAGED_VOICE_SLOTS);

// What a frame or a block came to: success, or the fault that ended it,
// with the work of its sources.
struct StagedFrameOutcome {
    std::optional<InstrumentRenderFault> fault;
    StagedWorkTally work{};

    [[nodiscard]] bool succeeded() const noexcept { return !fault.has_value(); }
};
struct StagedBlockOutcome {
    std::optional<InstrumentRenderFault> fault;
    StagedWorkTally work{};
    std::size_t frames = 0; // committed

    [[nodiscard]] bool succeeded() const noexcept { return !fault.has_value(); }
};

// The instrument's cold twin: a second host state over its own storage.
// Staged rendering keeps the checkpoint of the attempt in progress in its
// transport and its voices; the rest is what the instrument held when the
// twin was built (its host builds it whole, see
// `ModularHost::build_cold_twin`; a twin built from voices alone leaves it
// at its defaults). A mapping install exchanges its compiled patch with
// the instrument's.
struct StagedTwin {
    TransportClock transport;
    ModularVoiceHolder voices;
    std::shared_ptr<const CompiledPatch> patch{};
    // A second set of handles to the instrument's prepared resources.
    std::shared_ptr<const PreparedResources> resources{};
    float sample_rate_raw = 48000.0f;
    bool needs_transport = false;
    ParameterRows authored_rows{};
    ParameterRows effective_rows{};
    MacroSelection macro_row{};
    VoiceControls envelope_controls{};
    ExpressionValues last_controls{};
    TuningControls tuning_controls{};
    RememberedSettings voice_settings{};
};

struct StagedStorage {
    std::array<float, STAGED_BLOCK_FRAMES> left{}; // committed samples
    std::array<float, STAGED_BLOCK_FRAMES> right{};
    // The last attempted frame, voice slot by voice slot (when recorded).
    std::array<std::array<float, 2>, STAGED_VOICE_SLOTS> voice_outputs{};
    std::array<bool, STAGED_VOICE_SLOTS> voice_rendered{};
    TransportClock block_transport{}; // at the block's first frame
    StagedTwin twin;
    bool twin_transport_flag = false; // the attempt handed the transport to the voices
    ModularVoiceHolder::FrameTwinFlags twin_sounding{}; // voices sounding at the checkpoint
    std::size_t frames = 0;                             // of the current block
    std::size_t count = 0;                              // committed so far
    std::optional<std::array<float, 2>> pending;        // a successful attempt's pair
    bool idle = true;
    bool attempted = false;
    bool record_voices = false;
    StagedBlockOutcome last_block_result{};

    explicit StagedStorage(StagedTwin cold) noexcept : twin(std::move(cold)) {}

    // Storage for an instrument whose voices are built from `config` and
    // `context`: the twin's voices are built the same way, each over its
    // own storage. Allocates: control side only. A holder of more voices
    // than there are slots is a program fault.
    [[nodiscard]] static std::unique_ptr<StagedStorage> build(const CompiledVoiceConfig& config,
                                                              const VoiceBuildContext& context);
};

// The instrument's parts that a staged step touches.
struct StagedTarget {
    TransportClock& transport;
    ModularVoiceHolder& voices;
    bool needs_transport = false; // the patch holds a musical clock
    double host_rate = 48000.0;   // the instrument's sanitised rate
};

// The committed samples of the block so far, and whether it is idle.
struct StagedOutput {
    std::span<const float> left;
    std::span<const float> right;
    bool idle = true;
};

// One frame's walk over the voices: the sums, the voice counter, the
// first fault, and the frame's work.
struct StagingContext {
    StagedStorage& storage;
    StagedWorkTally& work;
    float left = 0.0f;
    float right = 0.0f;
    std::size_t voice = 0;
    std::optional<InstrumentRenderFault> fault;
};

struct StagedBlock {
    using Box = std::unique_ptr<StagedStorage>;

    // Starts a block of `frames` frames at `block_transport`.
    static void begin(Box& staged, const StagedTarget& target,
                      const TransportClock& block_transport, std::size_t frames) noexcept;
    // Attempts the next frame; the attempt stays open whatever it came to.
    [[nodiscard]] static StagedFrameOutcome
    render_pending_frame(Box& staged, const StagedTarget& target) noexcept;
    // Appends the successful attempt to the committed samples.
    static void commit(Box& staged) noexcept;
    // Takes an open attempt back (voices and transport from the twin);
    // without one it only drops the pending pair.
    static void abandon(Box& staged, const StagedTarget& target) noexcept;
    [[nodiscard]] static StagedOutput read_output(const Box& staged) noexcept;

    // One voice's staged frame inside a frame (the holder's staging walk).
    static void render_voices(StagingContext& context, ModularVoice& voice) noexcept;

    // A whole block of min(left, right) frames in chunks of at most
    // STAGED_BLOCK_FRAMES, each voice's committed output added into the
    // slices in holder order (as the plain render adds it); after each
    // chunk the transport is the one from before it, counted on by the
    // chunk's committed frames. A faulted frame, or one after which the
    // block's work has overflowed (`WorkOverflow`), is abandoned and ends
    // the block. The outcome is kept as the storage's last block result.
    static StagedBlockOutcome render_block(Box& staged, const StagedTarget& target,
                                           std::span<float> left, std::span<float> right) noexcept;
    // The same with the block's work starting at `work` instead of at zero.
    static StagedBlockOutcome render_block_from(Box& staged, const StagedTarget& target,
                                                std::span<float> left, std::span<float> right,
                                                const StagedWorkTally& work) noexcept;
};

// The staged-render view of an instrument over its storage box and its
// parts. Cheap to make, allocates nothing: an instrument may keep one in
// an optional and emplace it when asked for its view.
class StagedBlockView final : public StagedView {
public:
    StagedBlockView(StagedBlock::Box& staged, StagedTarget target) noexcept
        : staged_(staged), target_(target) {}

    void begin(const TransportClock& clock, std::size_t frames) noexcept override;
    [[nodiscard]] std::expected<StagedWorkTally, InstrumentRenderFault> step() noexcept override;
    void commit() noexcept override;
    void abort() noexcept override;
    // The committed samples; silent exactly when the block is idle.
    [[nodiscard]] StagedPrefix prefix() const noexcept override;

private:
    StagedBlock::Box& staged_;
    StagedTarget target_;
};

} // namespace synth_core::modular
