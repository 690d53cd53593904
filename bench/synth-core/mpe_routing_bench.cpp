// MPE input through an engine's MIDI input host, in nanoseconds per
// message: pitch bends on member channels while 128 notes sound (each bend
// moves the notes of its channel), and a note-on with its note-off beside 127
// sounding notes; beside them, an identified note-on and note-off given to
// the track directly (the engine's note command, route_note_event).
#include <synth_core/synth/engine/midi/input_host.hpp>
#include <synth_core/synth/engine/synth_engine.hpp>

#include <midi_core/message/channel_message.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {
namespace mpe_routing_bench {

using namespace synth_core;
using midi_core::ChannelMessageKind;
using midi_core::PackedChannelMessage;

// Holds the identified notes it is given, as an instrument's voices would.
class HeldNotes final : public InstrumentModel {
public:
    // Accepting identified notes makes `identified_event` the way notes reach this model; the
    // plain `note_on` and `note_off` below do nothing.
    [[nodiscard]] bool accepts_identified_notes() const noexcept override { return true; }
    [[nodiscard]] bool accepts_track_layout() const noexcept override { return true; }
    bool global_expression(const ExpressionValues&) noexcept override { return true; }
    // Returns false only for a note-on that finds the array full. A note-off for an unknown id
    // changes nothing and still returns true. Ids are not checked for duplicates, so one given
    // twice takes two slots and needs two note-offs.
    bool identified_event(const TrackNoteEvent& event) noexcept override {
        if (event.is(TrackNoteKind::IdentifiedNoteOn)) {
            if (held_ == ids_.size()) {
                return false;
            }
            ids_[held_++] = event.note_id;
        } else if (event.is(TrackNoteKind::IdentifiedNoteOff)) {
            auto* end = ids_.begin() + held_;
            // The last live id fills the gap, so removal shifts nothing but does not keep the
            // order: with ids 5, 6, 7 held, a note-off for 5 leaves 7, 6. The search is linear, so
            // the newest note is found last.
            if (auto* found = std::find(ids_.begin(), end, event.note_id); found != end) {
                *found = ids_[--held_];
            }
        } else {
            // Any other event kind stores its expression without looking up the note, so a bend
            // costs the same here however many notes are held.
            expression_ = event.expression;
        }
        return true;
    }
    [[nodiscard]] bool identified_note_present(std::uint64_t id) const noexcept override {
        const auto* end = ids_.begin() + held_;
        return std::find(ids_.begin(), end, id) != end;
    }
    void note_on(std::uint8_t, float, float) noexcept override {}
    void note_off(std::uint8_t) noexcept override {}
    void release_all() noexcept override {}
    // Resetting the count is enough, since every search stops at `held_`; old ids stay in the
    // array unread.
    void silence_all() noexcept override { held_ = 0; }
    void set_parameters(const InstrumentParameters&) noexcept override {}
    void render(std::span<float> left, std::span<float> right) noexcept override {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
    }
    [[nodiscard]] bool is_silent() const noexcept override { return held_ == 0; }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override { return held_; }
    // The key is ignored: while any note is held, every key reports active.
    [[nodiscard]] bool is_key_active(std::uint8_t) const noexcept override { return held_ > 0; }
    void reset() noexcept override { held_ = 0; }

private:
    // Only the first `held_` entries are live. The capacity of 256 leaves room above the 128 notes
    // the benchmarks hold.
    std::array<std::uint64_t, 256> ids_{};
    std::size_t held_ = 0;
    ExpressionValues expression_{};
};

// An engine of two such tracks with input 0: a lower zone of 15 members on
// track 0.
SynthEngine engine_with_input() {
    std::vector<InstrumentBox> instruments;
    EngineDescription description;
    for (int i = 0; i < 2; ++i) {
        // Each pass adds one instrument and one track description, so the two lists stay equal in
        // length and matched by index.
        instruments.push_back(std::make_unique<HeldNotes>());
        description.tracks.push_back(TrackDescription{
            InstrumentDescription::guitar_string(GuitarConfig{}), std::nullopt, 1.0f});
    }
    description.voice_limit = 1024;
    auto engine = SynthEngine::assemble(std::move(description), std::move(instruments),
                                        std::nullopt, 48000.0f);
    return MidiInputHost::install(std::move(engine).value(), {MpeInputConfig{15, 0, 0, 0, 1}})
        .value();
}

void send(SynthEngine& engine, std::uint32_t word) {
    engine.apply_command(EventPayload(EngineCommand{EngineCommand::MidiMessage{word, 0}}));
}

// Velocity is fixed at 100, which is nonzero as it must be: MIDI reads a note-on with velocity 0
// as a note-off.
std::uint32_t note_on(std::uint8_t channel, std::uint8_t key) {
    return PackedChannelMessage::pack(ChannelMessageKind::NoteOn, channel, key, 100).word;
}

// Notes 0..count−1 on member channels 1..15 in turn.
void hold_notes(SynthEngine& engine, int count) {
    for (int n = 0; n < count; ++n) {
        // Note 0 goes to channel 1, note 14 to channel 15 and note 15 back to channel 1. The note
        // number is also the key, so `count` may not exceed 128.
        send(engine, note_on(static_cast<std::uint8_t>(1 + n % 15), static_cast<std::uint8_t>(n)));
    }
}

void MpeBendWhileNotesSound(benchmark::State& state) {
    SynthEngine engine = engine_with_input();
    // 128 notes over 15 channels put nine on channels 1 to 8 and eight on channels 9 to 15, so a
    // bend moves eight or nine notes.
    hold_notes(engine, 128);
    std::uint16_t value = 0;
    std::uint8_t channel = 1;
    for (auto _ : state) {
        send(engine, PackedChannelMessage::bend(channel, value).word);
        channel = channel == 15 ? 1 : static_cast<std::uint8_t>(channel + 1);
        // The mask keeps the value within the 14 bits of a pitch bend: 16296 + 97 = 16393 wraps to
        // 9. A channel's turn comes every 15 messages, so its value differs from its previous one
        // each time.
        value = static_cast<std::uint16_t>((value + 97) & 0x3FFF);
    }
    state.SetItemsProcessed(state.iterations());
    // Read after the loop, this shows how many notes the input still counted as active during the
    // bends.
    state.counters["sounding"] =
        static_cast<double>(engine.telemetry()->input_status(0).summary.active_notes);
}
BENCHMARK(MpeBendWhileNotesSound);

void MpeNoteOnAndOffBesideSoundingNotes(benchmark::State& state) {
    SynthEngine engine = engine_with_input();
    // Keys 0 to 126 are held, which leaves key 127 free for the timed pair. Each iteration ends as
    // it began, so the load stays constant.
    hold_notes(engine, 127);
    for (auto _ : state) {
        send(engine, note_on(15, 127));
        send(engine, PackedChannelMessage::pack(ChannelMessageKind::NoteOff, 15, 127).word);
    }
    // Two messages per iteration, so the item rate is per message and not per pair.
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["sounding"] =
        static_cast<double>(engine.telemetry()->input_status(0).summary.active_notes);
}
BENCHMARK(MpeNoteOnAndOffBesideSoundingNotes);

void IdentifiedNoteOnAndOffByNoteEvent(benchmark::State& state) {
    SynthEngine engine = engine_with_input();
    hold_notes(engine, 127);
    // The id rises by one for each pair, so the loop never reuses one.
    std::uint64_t id = std::uint64_t{1} << 60;
    for (auto _ : state) {
        engine.apply_command(EventPayload(EngineCommand{EngineCommand::NoteEvent{
            TrackNoteEvent::identified_note_on(id, 127, 0.8f, ExpressionValues{}), 0}}));
        engine.apply_command(EventPayload(
            EngineCommand{EngineCommand::NoteEvent{TrackNoteEvent::identified_note_off(id), 0}}));
        ++id;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(IdentifiedNoteOnAndOffByNoteEvent);

} // namespace mpe_routing_bench
} // namespace
