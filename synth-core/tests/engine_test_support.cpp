// Spy instruments and shorthands shared by the engine tests.
#include "engine_test_support.hpp"

#include <synth_core/synth/engine/budget/budgeted_source.hpp>

#include <algorithm>

namespace synth_core::testing {

// Backs the engine tests with a spy instrument, a staged view that can fault on a chosen frame,
// and helpers that build engines and events and collect rendered output. Calls that reach
// SpySource go into the CallLog it was given, if any, and are read back by kind. Its voices are a
// bare counter without keys. SpyStagedView counts segments and frames, so begin() has to come
// before step(), and commit() before prefix() shows a sample.
std::string describe(const Call& call) {
    // The kind's number is the index, so the names keep the order of Call::Kind, and a kind added
    // there needs its name at the same place.
    constexpr std::array<const char*, 9> names{"note_on",     "note_off",  "release_all",
                                               "silence_all", "sustain",   "parameters",
                                               "render",      "transport", "identified"};
    return std::string(names[static_cast<std::size_t>(call.kind)]) + " " +
           std::to_string(call.value);
}

std::vector<Call> CallLog::of(std::initializer_list<Call::Kind> kinds) const {
    std::vector<Call> selected;
    // Entries past `count` are default calls, which read as Render with value 0 and would be
    // selected too.
    for (std::size_t i = 0; i < count; ++i) {
        if (std::find(kinds.begin(), kinds.end(), calls[i].kind) != kinds.end()) {
            selected.push_back(calls[i]);
        }
    }
    return selected;
}

std::vector<std::uint64_t> CallLog::values(Call::Kind kind) const {
    std::vector<std::uint64_t> selected;
    for (const Call& call : of({kind})) {
        selected.push_back(call.value);
    }
    return selected;
}

bool SpySource::identified_event(const TrackNoteEvent& event) noexcept {
    log(Call::Kind::Identified, event.note_id);
    if (event.is_identified_start() && voices < options_.most_voices) {
        ++voices;
    }
    return true;
}

void SpySource::note_on(std::uint8_t key, float, float velocity) noexcept {
    // A velocity that velocity_byte maps to 0 counts as a release: the log shows NoteOff and no
    // NoteOn.
    if (velocity_byte(velocity) == 0) {
        note_off(key);
        return;
    }
    log(Call::Kind::NoteOn, key);
    if (voices < options_.most_voices) {
        ++voices;
    }
}

void SpySource::note_off(std::uint8_t key) noexcept {
    log(Call::Kind::NoteOff, key);
    // The counter is unsigned and must not wrap on a release without a voice. The key is not
    // matched: a release of any key ends one voice.
    if (voices > 0) {
        --voices;
    }
}

void SpySource::silence_all() noexcept {
    log(Call::Kind::SilenceAll, 0);
    voices = 0;
    silenced = true;
}

void SpySource::set_parameters(const InstrumentParameters& parameters) noexcept {
    const GuitarConfig* config = parameters.guitar_string_config();
    log(Call::Kind::Parameters, config != nullptr ? config->open_note : 0);
}

void SpySource::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    log(Call::Kind::Render, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] += options_.level;
        right[i] += options_.level;
    }
}

void SpyStagedView::begin(const TransportClock&, std::size_t) noexcept {
    ++begun;
    stepped_ = 0;
    committed_ = 0;
}

std::expected<StagedWorkTally, InstrumentRenderFault> SpyStagedView::step() noexcept {
    const auto due = [this](const std::optional<Trigger>& trigger) {
        // `begun` is already 1 in the first segment, hence the + 1: a trigger {0, 3} fires on the
        // fourth step after the first begin().
        return trigger && trigger->segment + 1 == begun && trigger->frame == stepped_;
    };
    // A fault returns before a sample is written or `stepped_` moves, so another step() in the
    // segment faults again. An overflowing step still writes its frame and advances.
    if (due(fault)) {
        return std::unexpected(InstrumentRenderFault{
            3, std::nullopt, std::nullopt, RenderFaultCause{RenderFaultCause::NonfiniteSample{}}});
    }
    StagedWorkTally work;
    work.counters[0] = 1;
    work.overflow = due(overflow);
    left_[stepped_] = level;
    right_[stepped_] = level;
    ++stepped_;
    return work;
}

StagedPrefix SpyStagedView::prefix() const noexcept {
    return StagedPrefix{std::span(left_).first(committed_), std::span(right_).first(committed_),
                        level == 0.0f};
}

EngineDescription description_of(std::size_t count) {
    EngineDescription description;
    for (std::size_t i = 0; i < count; ++i) {
        description.tracks.push_back(TrackDescription{
            InstrumentDescription::guitar_string(GuitarConfig{}), std::nullopt, 1.0f});
    }
    return description;
}

SynthEngine engine_of(std::vector<InstrumentBox> instruments, EngineDescription description) {
    // Pads with default guitar strings until there is a track for each instrument; a description
    // that is already long enough stays as given.
    while (description.tracks.size() < instruments.size()) {
        description.tracks.push_back(TrackDescription{
            InstrumentDescription::guitar_string(GuitarConfig{}), std::nullopt, 1.0f});
    }
    auto engine = SynthEngine::assemble(std::move(description), std::move(instruments),
                                        std::nullopt, 48000.0f);
    return std::move(engine).value();
}

// `engine` is declared after `log` and `spies`, so both exist when make() uses them. The spies
// keep the address of `log`, so it must stay in place.
SpyEngine::SpyEngine(std::size_t count, SpySource::Options options, EngineDescription description)
    : engine(make(count, options, std::move(description))) {}

SynthEngine spy_engine(std::size_t count, SpySource::Options options, CallLog* log,
                       std::vector<SpySource*>& spies, EngineDescription description) {
    std::vector<InstrumentBox> instruments;
    for (std::size_t i = 0; i < count; ++i) {
        auto spy = std::make_unique<SpySource>(options, log);
        // Taken before the move, which gives the spy away but leaves it at its address; the
        // pointer is good only while the engine keeps the instrument.
        spies.push_back(spy.get());
        instruments.push_back(std::move(spy));
    }
    return engine_of(std::move(instruments), std::move(description));
}

SynthEngine SpyEngine::make(std::size_t count, SpySource::Options options,
                            EngineDescription description) {
    return spy_engine(count, options, &log, spies, std::move(description));
}

TimedEvent at(std::uint64_t offset, const EngineCommand& command) {
    return TimedEvent{EventPayload(command), offset};
}

EventPayload note_on(std::uint32_t track, std::uint8_t key, float velocity) {
    return EventPayload(EngineCommand{
        EngineCommand::NoteEvent{TrackNoteEvent::note_on(key, 0.0f, velocity), track}});
}

EventPayload note_off(std::uint32_t track, std::uint8_t key) {
    return EventPayload(
        EngineCommand{EngineCommand::NoteEvent{TrackNoteEvent::note_off(key), track}});
}

Rendered render(SynthEngine& engine, std::size_t frames, std::size_t block) {
    Rendered out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    for (std::size_t start = 0; start < frames; start += block) {
        // The last block may be short: 600 frames in blocks of 256 give 256, 256 and 88. `block`
        // must be above 0, or `start` never advances.
        const std::size_t n = std::min(block, frames - start);
        const auto outcome = engine.render_block(std::span(out.left).subspan(start, n),
                                                 std::span(out.right).subspan(start, n), {});
        if (!outcome) {
            // Blocks after a failed one keep the zeros they were filled with.
            break;
        }
    }
    return out;
}

} // namespace synth_core::testing
