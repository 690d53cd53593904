// The finite compile, its applied-command order, and the loop resolution.
#include <sequencer_core/string_performance/compile/finite.hpp>
#include <sequencer_core/string_performance/compile/validation.hpp>

#include "string_performance/compile/tracker_walk.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace sequencer_core {
namespace {

using Reason = InvalidInputReason;

// Two start and end entries per note and one per choke: at most 2 × 32768
// strokes and 6 × 64 × 16 chokes.
constexpr std::size_t most_applied_entries = 71'680;
constexpr std::size_t loop_unroll = 4;
// MIDI pitches run from 0 to 127, so a validated pitch can index a table of this size directly.
constexpr std::size_t applied_pitches = 128;

// Builds the notes on the tracker walk: the tracker of a string is the index
// of its active note.
class EventBuilder {
public:
    // Each string's list holds at most that string's strokes.
    explicit EventBuilder(std::span<const Pass> passes) {
        // Each stroke yields at most one note, so these counts are upper bounds for the lists. The
        // stroke's string is used as an index unchecked, which is why validation has to run before
        // a builder is made.
        std::array<std::size_t, string_count> strokes{};
        for (const Pass& pass : passes) {
            for (const StepPlan& step : pass) {
                for (const Stroke& stroke : step.strokes) {
                    ++strokes[stroke.string];
                }
            }
        }
        for (std::size_t s = 0; s < string_count; ++s) {
            events_[s].reserve(strokes[s]);
        }
    }

    // Drops the active note first, so a repluck without a stroke on this string leaves nothing to
    // tie. With strokes on strings 0, 2, 0, the turn of string 0 appends two notes and the second
    // stays active for a following tie.
    void replucked(const detail::StringTurn& turn) {
        active_[turn.string].reset();
        const StepPlan& step = *turn.plan;
        for (std::size_t i = 0; i < step.strokes.size(); ++i) {
            if (step.strokes[i].string == turn.string) {
                active_[turn.string] = append(turn, i, false);
            }
        }
    }

    // Starts a note from the one stroke at this index and flags it; resolve_loops later counts the
    // flags as its seed count.
    void seeded(const detail::StringTurn& turn, std::size_t stroke) {
        active_[turn.string] = append(turn, stroke, true);
    }

    // Adds no note: it moves the end of the active one, so a note tied over several steps stays
    // one event with one attack.
    void tied(const detail::StringTurn& turn) {
        LUTMORA_INVARIANT(active_[turn.string].has_value(), "a tie continues an active note");
        StringEvent& note = events_[turn.string][*active_[turn.string]];
        const StepPlan& step = *turn.plan;
        // A step ending at 2000 with a lead of 50 ends the note at 1950. The floor of start + 1
        // keeps the end behind the attack: ends sort before starts at one frame, so a note of no
        // length would never get its release.
        note.end = std::max(note.start + 1, step.end - step.release_lead);
        ties_.push_back(TieContinuation{note.attack_ordinal, turn.pass, turn.step, turn.string});
    }

    void choked(const detail::StringTurn& turn) {
        const std::uint64_t at = turn.plan->start;
        std::vector<StringEvent>& list = events_[turn.string];
        if (active_[turn.string]) {
            list[*active_[turn.string]].end = at;
        }
        // Notes that are no longer active can still reach past the choke, so the whole list is
        // scanned. For a choke at 1000, such a note from 400 to 1200 is cut to 1000, while one
        // from 400 to 900 stays as it is.
        for (StringEvent& event : list) {
            if (event.start < at && event.end > at) {
                event.end = at;
            }
        }
        active_[turn.string].reset();
        chokes_.push_back(ChokeCommand{turn.string, at});
    }

    // These return mutable references so that compile_finite can move the lists out once the
    // commands and the timeline are built.
    [[nodiscard]] StringEvents& events() noexcept { return events_; }
    [[nodiscard]] std::vector<ChokeCommand>& chokes() noexcept { return chokes_; }
    [[nodiscard]] std::vector<TieContinuation>& ties() noexcept { return ties_; }

private:
    std::size_t append(const detail::StringTurn& turn, std::size_t stroke_index, bool seed) {
        const StepPlan& step = *turn.plan;
        const Stroke& stroke = step.strokes[stroke_index];
        // The ordinal counts from 1: a base of 5 and stroke index 2 give 8. That leaves 0 free to
        // mean "no note" in the sounding table of applied_commands.
        const auto ordinal = static_cast<std::uint32_t>(turn.ordinal_base + stroke_index + 1);
        std::vector<StringEvent>& list = events_[turn.string];
        // Reads the slot's source without a check, relying on validation to refuse a stroke whose
        // string has no source in its step.
        list.push_back(StringEvent{stroke.attack, stroke.end, stroke.detune_cents, stroke.velocity,
                                   stroke.string, stroke.pitch, *step.slots[turn.string].source,
                                   ordinal, seed});
        return list.size() - 1;
    }

    StringEvents events_{};
    // Per string, the index of its active note in `events_`, or none. An index stays valid when
    // the list grows, which a pointer would not.
    std::array<std::optional<std::size_t>, string_count> active_{};
    std::vector<ChokeCommand> chokes_{};
    std::vector<TieContinuation> ties_{};
};

// One entry of the applied order. At one frame ends sort before chokes and
// chokes before starts; the key orders equal kinds.
struct AppliedEntry {
    // The numeric values are the sort order. A pitch re-struck at frame 1000 is thus released
    // before its new attack, and a choke at 1000 does not silence a note that starts there.
    enum class Kind : std::uint8_t { End = 0, Choke = 1, Start = 2 };

    std::uint64_t frame = 0;
    Kind kind = Kind::End;
    std::uint32_t key = 0; // the attack ordinal, or the string of a choke
    // Points into the event lists, which must neither grow nor move while entries are in use; null
    // for a choke.
    const StringEvent* event = nullptr;
    std::uint8_t string = 0;
};

[[nodiscard]] bool applied_before(const AppliedEntry& a, const AppliedEntry& b) noexcept {
    if (a.frame != b.frame) {
        return a.frame < b.frame;
    }
    if (a.kind != b.kind) {
        return a.kind < b.kind;
    }
    // The key makes the order within a frame fixed. resolve_loops depends on that when it compares
    // two cycles command by command: ordinals differ between cycles, but their relative order does
    // not.
    return a.key < b.key;
}

// Works in two passes: it sorts a start and an end entry per note together with the chokes, then
// replays them against a table of sounding notes to decide which ends become releases.
[[nodiscard]] std::expected<std::vector<AppliedCommand>, StringPerformanceError>
applied_commands(const StringEvents& events, const std::vector<ChokeCommand>& chokes) {
    std::size_t notes = 0;
    for (const std::vector<StringEvent>& list : events) {
        notes += list.size();
    }
    // Checked before anything is allocated. The limit is 2 × 32768 = 65536 note entries plus 6 ×
    // 64 × 16 = 6144 chokes.
    if (2 * notes + chokes.size() > most_applied_entries) {
        return std::unexpected(StringPerformanceError::plain(StringPerformanceErrorKind::Bounds));
    }
    std::vector<AppliedEntry> entries;
    entries.reserve(2 * notes + chokes.size());
    for (const std::vector<StringEvent>& list : events) {
        for (const StringEvent& event : list) {
            entries.push_back({event.start, AppliedEntry::Kind::Start, event.attack_ordinal, &event,
                               event.string});
            entries.push_back(
                {event.end, AppliedEntry::Kind::End, event.attack_ordinal, &event, event.string});
        }
    }
    for (const ChokeCommand& choke : chokes) {
        entries.push_back(
            {choke.frame, AppliedEntry::Kind::Choke, choke.string, nullptr, choke.string});
    }
    std::stable_sort(entries.begin(), entries.end(), applied_before);

    // Per string and pitch, the attack ordinal of the note sounding there
    // (0: none).
    std::array<std::array<std::uint32_t, applied_pitches>, string_count> sounding{};
    std::vector<AppliedCommand> commands;
    commands.reserve(entries.size());
    for (const AppliedEntry& entry : entries) {
        LUTMORA_INVARIANT(entry.string < string_count, "applied strings are validated");
        switch (entry.kind) {
        case AppliedEntry::Kind::Start: {
            const StringEvent& e = *entry.event;
            LUTMORA_INVARIANT(e.pitch < applied_pitches, "applied pitches are validated");
            // A new attack overwrites the mark of an older note at the same string and pitch, so
            // the older note's end no longer matches.
            sounding[e.string][e.pitch] = e.attack_ordinal;
            commands.push_back(
                AppliedCommand::attack(e.string, e.pitch, e.detune_cents, e.velocity, e.start));
            break;
        }
        case AppliedEntry::Kind::End: {
            const StringEvent& e = *entry.event;
            std::uint32_t& mark = sounding[e.string][e.pitch];
            // Say note 3 lasts from 0 to 1200 and note 4 strikes the same pitch from 1000 to 2000.
            // At 1200 the mark is 4, so nothing is released; the single release comes at 2000.
            if (mark == e.attack_ordinal) {
                mark = 0;
                commands.push_back(AppliedCommand::release(e.string, e.pitch, e.end));
            }
            break;
        }
        case AppliedEntry::Kind::Choke:
            // Clears the marks of all pitches, so ends after the choke emit nothing. A note cut
            // exactly at the choke's frame has already been released, because its end sorts first.
            sounding[entry.string].fill(0);
            commands.push_back(AppliedCommand::choke(entry.string, entry.frame));
            break;
        }
    }
    return commands;
}

// Covers all six strings whether or not they sound. The frame 0 is a filler, since payload_of
// drops the frame.
[[nodiscard]] std::vector<AppliedPayload> closing_chokes() {
    std::vector<AppliedPayload> chokes;
    for (std::uint8_t s = 0; s < string_count; ++s) {
        chokes.push_back(payload_of(AppliedCommand::choke(s, 0)));
    }
    return chokes;
}

// Pass `cycle` of a loop: every frame `shift` later.
[[nodiscard]] Pass shifted(const Pass& steps, std::uint64_t shift) {
    // The release lead is a length, not a position, so it is not shifted.
    Pass pass = steps;
    for (StepPlan& step : pass) {
        step.start += shift;
        step.end += shift;
        for (Stroke& stroke : step.strokes) {
            stroke.attack += shift;
            stroke.end += shift;
        }
    }
    return pass;
}

// The commands in [from, to), moved back by `from`.
[[nodiscard]] std::vector<AppliedCommand> window(const std::vector<AppliedCommand>& commands,
                                                 std::uint64_t from, std::uint64_t to) {
    std::vector<AppliedCommand> out;
    for (const AppliedCommand& command : commands) {
        // The upper bound is exclusive. With a cycle of 1000 frames, a release at 1000 is missing
        // from the first window and appears at frame 0 of the second.
        if (command.frame >= from && command.frame < to) {
            out.push_back(command.moved_back(from));
        }
    }
    return out;
}

[[nodiscard]] bool string_then_pitch(const AppliedCommand& a, const AppliedCommand& b) noexcept {
    return std::pair(a.string, a.pitch) < std::pair(b.string, b.pitch);
}

} // namespace

std::expected<CompiledPerformance, StringPerformanceError>
compile_finite(const PhysicalContext& context, std::span<const Pass> passes,
               const CompileOptions& options) {
    // Has to come first: the steps below index by string and pitch and read the last step of the
    // last pass without checks of their own.
    if (auto valid = validate_passes(context, passes, options); !valid) {
        return std::unexpected(valid.error());
    }
    EventBuilder builder(passes);
    auto final_sources = detail::walk_trackers(passes, options, builder);
    if (!final_sources) {
        return std::unexpected(final_sources.error());
    }
    // Reads the event lists through pointers, so it must run after the walk has filled them and
    // before they are moved into the result.
    auto commands = applied_commands(builder.events(), builder.chokes());
    if (!commands) {
        return std::unexpected(commands.error());
    }
    const std::uint64_t end = options.declared_end.value_or(passes.back().back().end);
    auto timeline = CompileTimeline::single(end, *commands, closing_chokes());
    if (!timeline) {
        return std::unexpected(StringPerformanceError::timeline(timeline.error()));
    }
    return CompiledPerformance{std::move(builder.events()),
                               std::move(builder.chokes()),
                               std::move(*commands),
                               std::move(builder.ties()),
                               *final_sources,
                               context,
                               std::move(*timeline)};
}

std::expected<LoopPerformance, StringPerformanceError>
resolve_loops(const PhysicalContext& context, const Pass& steps, const CompileOptions& options) {
    // The unrolled compile below sets its own declared end, so one from the caller could not be
    // kept.
    if (options.declared_end) {
        return std::unexpected(StringPerformanceError::invalid_input(Reason::LoopDeclaredEnd));
    }
    std::size_t strokes = 0;
    for (const StepPlan& step : steps) {
        strokes += step.strokes.size();
    }
    // The stroke limit fits the unrolling: 4 × 8192 is exactly the 32768 strokes that validation
    // allows in all. The check for an empty pass also guards the later read of its last step.
    if (steps.empty() || steps.size() > most_steps || strokes > most_loop_strokes) {
        return std::unexpected(StringPerformanceError::plain(StringPerformanceErrorKind::Bounds));
    }
    if (auto valid = validate_passes(context, std::span<const Pass>(&steps, 1), options); !valid) {
        return std::unexpected(valid.error());
    }
    // Validation keeps every step within ten hours, so four cycles fit.
    const std::uint64_t m = steps.back().end;
    // At 48000 Hz ten hours are 1,728,000,000 frames, so a cycle may last at most 432,000,000
    // frames, or two and a half hours.
    if (loop_unroll * m >
        static_cast<std::uint64_t>(options.sample_rate) * longest_performance_seconds) {
        return std::unexpected(StringPerformanceError::plain(StringPerformanceErrorKind::Bounds));
    }

    std::vector<Pass> unrolled;
    for (std::size_t c = 0; c < loop_unroll; ++c) {
        // Copy c starts at c × m, exactly where the copy before it ends, as the step clock check
        // demands.
        unrolled.push_back(shifted(steps, c * m));
    }
    CompileOptions unrolled_options = options;
    unrolled_options.declared_end = loop_unroll * m;
    auto compiled = compile_finite(context, unrolled, unrolled_options);
    if (!compiled) {
        return std::unexpected(compiled.error());
    }

    std::vector<AppliedCommand> prologue = window(compiled->commands, 0, m);
    std::vector<AppliedCommand> cycle = window(compiled->commands, m, 2 * m);
    // The first cycle is left out of the comparison, as it may differ: no earlier cycle carries
    // notes or releases into it.
    if (window(compiled->commands, 2 * m, 3 * m) != cycle) {
        return std::unexpected(StringPerformanceError::invalid_input(Reason::LoopNotStationary));
    }

    std::vector<AppliedCommand> endings;
    for (std::uint8_t s = 0; s < string_count; ++s) {
        if (!options.return_ties[s] || !compiled->final_sources[s]) {
            continue;
        }
        const std::vector<StringEvent>& events = compiled->events[s];
        if (events.empty()) {
            return std::unexpected(StringPerformanceError::return_tie_without_source(s));
        }
        // The newest note of the string. For a cycle of 1000 frames an end at 3900 gives an ending
        // at 900, and an end at 4000 gives 1000, the cycle's very end, which is still accepted.
        const StringEvent& last = events.back();
        if (last.end < 3 * m || last.end > 4 * m) {
            return std::unexpected(
                StringPerformanceError::invalid_input(Reason::InvalidLoopEnding));
        }
        endings.push_back(AppliedCommand::release(s, last.pitch, last.end - 3 * m));
    }
    // Strings were added in ascending order, and the stable sort keeps that order for endings at
    // the same frame.
    std::stable_sort(
        endings.begin(), endings.end(),
        [](const AppliedCommand& a, const AppliedCommand& b) { return a.frame < b.frame; });

    std::vector<AppliedCommand> boundary;
    for (const AppliedCommand& command : compiled->commands) {
        // Releases at m lie in the cycle's window at frame 0, which a loop that ends before its
        // next cycle does not reach. Only an ending at relative frame m can equal such a command;
        // skipping it keeps the release from being sent twice.
        if (command.action == AppliedAction::Release && command.frame == m &&
            std::find(endings.begin(), endings.end(), command) == endings.end()) {
            boundary.push_back(command);
        }
    }
    std::sort(boundary.begin(), boundary.end(), string_then_pitch);

    std::uint64_t seeds = 0;
    for (const std::vector<StringEvent>& events : compiled->events) {
        seeds += static_cast<std::uint64_t>(std::count_if(
            events.begin(), events.end(), [](const StringEvent& e) { return e.return_tie_seed; }));
    }

    std::vector<AppliedPayload> wrap;
    for (const AppliedCommand& release : boundary) {
        wrap.push_back(payload_of(release));
    }
    // Built while prologue, cycle and endings are still intact; the return statement below moves
    // them away.
    auto timeline = CompileTimeline::create(m, prologue, cycle, endings, std::move(wrap),
                                            closing_chokes(), true);
    if (!timeline) {
        return std::unexpected(StringPerformanceError::timeline(timeline.error()));
    }
    return LoopPerformance{
        context, std::move(prologue), std::move(cycle), std::move(endings), std::move(boundary),
        seeds,   std::move(*timeline)};
}

} // namespace sequencer_core
