// Instruments for engine tests: a spy that sounds a constant level and logs
// what it is asked, and a staged view that can refuse a frame. Neither
// allocates after construction.
#pragma once

#include <synth_core/synth/engine/synth_engine.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace synth_core::testing {

// One call an instrument received.
struct Call {
    enum class Kind : std::uint8_t {
        NoteOn,
        NoteOff,
        ReleaseAll,
        SilenceAll,
        Sustain,
        Parameters,
        Render,
        Transport,
        Identified
    };
    Kind kind = Kind::Render;
    std::uint64_t value = 0; // key, frames, sustain flag, open note of the parameters

    friend bool operator==(const Call&, const Call&) = default;
};

std::string describe(const Call& call);

// A fixed-capacity log, so that logging never allocates.
struct CallLog {
    std::array<Call, 4096> calls{};
    std::size_t count = 0;

    void add(Call::Kind kind, std::uint64_t value) noexcept {
        if (count < calls.size()) {
            calls[count++] = Call{kind, value};
        }
    }
    [[nodiscard]] std::vector<Call> of(std::initializer_list<Call::Kind> kinds) const;
    [[nodiscard]] std::vector<std::uint64_t> values(Call::Kind kind) const;
};

// Sounds `level` on both channels while it has a sounding voice (or always,
// when `always_sounding`); every note-on starts a voice (up to `most_voices`),
// every note-off ends one.
class SpySource final : public InstrumentModel {
public:
    struct Options {
        float level = 0.0f;
        bool always_sounding = false;
        std::uint64_t most_voices = 64;
        float latency = 0.0f;
        std::optional<WorkVector> work_model{};
        bool reuses_sounding_voice = false;
        bool retriggers_in_place = false;
        bool accepts_identified_notes = false;
        StagedView* staged_view = nullptr;
        std::optional<std::uint64_t> present_note{}; // a note id it still holds
        bool observable = false;                     // answers observations with a snapshot
    };

    explicit SpySource(Options options, CallLog* log = nullptr) : options_(options), log_(log) {}

    // The voices the spy holds; tests may set them directly.
    std::uint64_t voices = 0;
    bool silenced = false;

    [[nodiscard]] std::optional<WorkVector> work_model() const noexcept override {
        return options_.work_model;
    }
    [[nodiscard]] StagedView* staged_view() noexcept override { return options_.staged_view; }
    std::expected<ProbeResult, ProbeError> observe(const ProbeRequest& request) noexcept override {
        if (options_.observable) {
            return ProbeResult{};
        }
        return InstrumentModel::observe(request);
    }
    [[nodiscard]] float latency() const noexcept override { return options_.latency; }
    [[nodiscard]] bool accepts_identified_notes() const noexcept override {
        return options_.accepts_identified_notes;
    }
    bool identified_event(const TrackNoteEvent& event) noexcept override;
    [[nodiscard]] bool identified_note_present(std::uint64_t note_id) const noexcept override {
        return options_.present_note == note_id;
    }
    void note_on(std::uint8_t key, float cents, float velocity) noexcept override;
    void note_off(std::uint8_t key) noexcept override;
    void set_sustain(bool down) noexcept override { log(Call::Kind::Sustain, down ? 1 : 0); }
    [[nodiscard]] bool reuses_sounding_voice() const noexcept override {
        return options_.reuses_sounding_voice && voices > 0;
    }
    void release_all() noexcept override { log(Call::Kind::ReleaseAll, 0); }
    void silence_all() noexcept override;
    void set_parameters(const InstrumentParameters& parameters) noexcept override;
    void render(std::span<float> left, std::span<float> right) noexcept override;
    void set_transport(const TransportClock&) noexcept override { log(Call::Kind::Transport, 0); }
    [[nodiscard]] bool is_silent() const noexcept override {
        return !(options_.always_sounding || voices > 0);
    }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override { return voices; }
    [[nodiscard]] bool is_key_active(std::uint8_t) const noexcept override { return voices > 0; }
    [[nodiscard]] bool retriggers_in_place() const noexcept override {
        return options_.retriggers_in_place;
    }
    void reset() noexcept override { voices = 0; }

    Options options_;

private:
    void log(Call::Kind kind, std::uint64_t value) noexcept {
        if (log_ != nullptr) {
            log_->add(kind, value);
        }
    }

    CallLog* log_;
};

// A staged view that commits `level` per frame; every step reports one
// unit of counter 0. It refuses the step at `fault` (a frame of a segment,
// both counted from 0), and reports an overflowing step at `overflow`.
class SpyStagedView final : public StagedView {
public:
    struct Trigger {
        std::size_t segment = 0;
        std::size_t frame = 0;
    };
    float level = 0.0f;
    std::optional<Trigger> fault;
    std::optional<Trigger> overflow;
    std::size_t begun = 0;
    std::size_t aborted = 0;

    void begin(const TransportClock&, std::size_t frames) noexcept override;
    std::expected<StagedWorkTally, InstrumentRenderFault> step() noexcept override;
    void commit() noexcept override { ++committed_; }
    void abort() noexcept override { ++aborted; }
    [[nodiscard]] StagedPrefix prefix() const noexcept override;

private:
    std::array<float, SynthEngine::segment_frames> left_{};
    std::array<float, SynthEngine::segment_frames> right_{};
    std::size_t stepped_ = 0;
    std::size_t committed_ = 0;
};

// A description of `count` tracks whose instruments the test builds itself.
EngineDescription description_of(std::size_t count);

// An engine around the given instruments (one per track) at 48 kHz.
SynthEngine engine_of(std::vector<InstrumentBox> instruments,
                      EngineDescription description = EngineDescription{});

// An engine of `count` spies with `options` logging into `log`, their
// addresses appended to `spies`.
SynthEngine spy_engine(std::size_t count, SpySource::Options options, CallLog* log,
                       std::vector<SpySource*>& spies,
                       EngineDescription description = EngineDescription{});

// An engine of `count` spies with the same options that log into one
// shared log.
struct SpyEngine {
    CallLog log;
    std::vector<SpySource*> spies;
    SynthEngine engine;

    SpyEngine(std::size_t count, SpySource::Options options,
              EngineDescription description = EngineDescription{});
    SpyEngine(const SpyEngine&) = delete;
    SpyEngine& operator=(const SpyEngine&) = delete;

    void apply(const EngineCommand& command) { engine.apply_command(EventPayload(command)); }

private:
    SynthEngine make(std::size_t count, SpySource::Options options, EngineDescription description);
};

// Payload shorthands.
TimedEvent at(std::uint64_t offset, const EngineCommand& command);
EventPayload note_on(std::uint32_t track, std::uint8_t key, float velocity = 0.8f);
EventPayload note_off(std::uint32_t track, std::uint8_t key);

// Renders `frames` frames in blocks of `block` frames with no events.
struct Rendered {
    std::vector<float> left;
    std::vector<float> right;
};
Rendered render(SynthEngine& engine, std::size_t frames, std::size_t block = 256);

} // namespace synth_core::testing
