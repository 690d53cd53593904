// Short spellings for string-performance plans in tests: a standard-tuned
// context, sources by string and fret, steps with slots and strokes, and the
// text of a compile result.
#pragma once

#include <sequencer_core/string_performance/entry/applied.hpp>
#include <sequencer_core/string_performance/entry/performance_error.hpp>
#include <sequencer_core/string_performance/entry/plan.hpp>

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <vector>

namespace sequencer_core {

inline void PrintTo(const AppliedCommand& c, std::ostream* out) {
    static constexpr const char* names[] = {"nothing", "attack", "release", "choke"};
    *out << names[static_cast<int>(c.action)] << " s" << int(c.string) << " p" << int(c.pitch)
         << " @" << c.frame;
    if (c.action == AppliedAction::Attack) {
        *out << " v" << c.velocity << " d" << c.detune_cents;
    }
}

} // namespace sequencer_core

namespace plan_test {

using namespace sequencer_core;

// Standard tuning, no capo, a context identity of sevens.
[[nodiscard]] inline PhysicalContext standard_context(std::uint8_t capo = 0) {
    PhysicalContext context;
    context.identity.fill(7);
    context.open_pitches = {40, 45, 50, 55, 59, 64};
    context.capo = capo;
    return context;
}

[[nodiscard]] inline StringSource source_on(const PhysicalContext& context, std::uint8_t string,
                                            std::uint8_t fret, float detune = 0.0f) {
    return StringSource{
        context, detune, string, fret,
        static_cast<std::uint8_t>(context.open_pitches[string] + context.capo + fret)};
}

[[nodiscard]] inline StepPlan step_at(std::uint64_t start, std::uint64_t end,
                                      std::uint64_t release_lead = 0) {
    StepPlan step;
    step.start = start;
    step.end = end;
    step.release_lead = release_lead;
    return step;
}

// Puts a source on `string` of `step` with a connection.
inline void hold(StepPlan& step, const PhysicalContext& context, std::uint8_t string,
                 std::uint8_t fret, StringConnection connection = StringConnection::Repluck) {
    step.slots[string] = StringSlot{source_on(context, string, fret), connection};
}

inline void connect(StepPlan& step, std::uint8_t string, StringConnection connection) {
    step.slots[string].connection = connection;
}

// Strikes the source held on `string` (pitch and detune taken from it; a
// silent slot gives pitch 0). Strokes are appended in the order given.
inline void strike(StepPlan& step, std::uint8_t string, std::uint64_t attack, std::uint64_t end,
                   float velocity = 0.8f) {
    const auto& source = step.slots[string].source;
    step.strokes.push_back(Stroke{attack, end, source ? source->detune_cents : 0.0f, velocity,
                                  string, source ? source->pitch : std::uint8_t{0}});
}

// "ok", or the failure's display sentence.
template <typename T>
[[nodiscard]] std::string outcome(const std::expected<T, StringPerformanceError>& result) {
    return result ? std::string("ok") : result.error().message();
}

[[nodiscard]] inline CompileOptions options_at(std::uint32_t rate = 48'000) {
    CompileOptions options;
    options.sample_rate = rate;
    return options;
}

} // namespace plan_test
