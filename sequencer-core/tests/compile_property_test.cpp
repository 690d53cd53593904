// Random valid plans (fixed seeds): they compile, every attack is ended by a
// release or a choke, their loops resolve, and the compile timeline walked
// in random block sizes applies the compiled commands at their frames.
#include "plan_fixtures.hpp"

#include <sequencer_core/string_performance/compile/finite.hpp>

#include <rhythm_core/timeline/frame/cursor/frame_cursor.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <vector>

namespace {
namespace compile_property_test {

using namespace plan_test;
using Conn = StringConnection;

// The single pass feeds the loop test and the repeated ones feed the finite compile, both under
// the same return ties.
struct RandomPlan {
    Pass steps;               // the first pass
    std::vector<Pass> passes; // the first pass repeated
    std::array<bool, string_count> return_ties{};
};

// A pass of 1 to 6 steps built under the tie rules: a string ties only onto
// the source it is still sounding; return-tied strings hold one source and
// tie through every step, struck once on the first.
Pass random_pass(std::mt19937& random, const PhysicalContext& context,
                 const std::array<bool, string_count>& return_ties) {
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> fret(0, 7);
    const std::size_t steps = std::uniform_int_distribution<std::size_t>(1, 6)(random);
    // Mirrors the trackers of the validation walk, so that a Tie is drawn only where the walk
    // would accept it.
    std::array<std::optional<StringSource>, string_count> tracked{};
    std::array<std::uint8_t, string_count> held_fret{};
    for (std::size_t s = 0; s < string_count; ++s) {
        // Drawn once for the whole pass, because a return-tied string must leave the last step
        // with the same source that the first step ties onto.
        held_fret[s] = static_cast<std::uint8_t>(fret(random));
    }
    Pass pass;
    std::uint64_t start = 0;
    for (std::size_t k = 0; k < steps; ++k) {
        const std::uint64_t length = std::uniform_int_distribution<std::uint64_t>(20, 300)(random);
        // Each step starts where the last one ended, and the lead is at most a third of the
        // length, below the full length that validation refuses. A step of 20 frames gets a lead
        // of 6 at most.
        StepPlan step =
            step_at(start, start + length,
                    std::uniform_int_distribution<std::uint64_t>(0, length / 3)(random));
        std::vector<Stroke> strokes;
        for (std::uint8_t s = 0; s < string_count; ++s) {
            Conn connection = Conn::Repluck;
            std::uint8_t chosen = static_cast<std::uint8_t>(fret(random));
            bool sounds = percent(random) < 75;
            // The return tie is decided first and overrides the random choices. A Tie also forces
            // the string to sound, since a Tie slot without a source is refused.
            if (return_ties[s]) {
                connection = Conn::Tie;
                chosen = held_fret[s];
                sounds = true;
            } else if (tracked[s] && percent(random) < 35) {
                connection = Conn::Tie;
                chosen = tracked[s]->fret;
                sounds = true;
            } else if (percent(random) < 10) {
                connection = Conn::Choke;
            }
            // A silent string gets no strokes, and both connections possible here, Repluck without
            // a stroke and Choke, clear the tracker in the walk as well.
            if (!sounds) {
                step.slots[s].connection = connection;
                tracked[s].reset();
                continue;
            }
            hold(step, context, s, chosen, connection);
            // Strokes at distinct frames; a tie or choke ignores its own.
            int count = std::uniform_int_distribution<int>(0, 3)(random);
            // The one stroke on the first step seeds the tracker in the first pass, where nothing
            // has been struck yet that the Tie could continue.
            if (return_ties[s]) {
                count = k == 0 ? 1 : 0;
            }
            std::vector<std::uint64_t> attacks;
            for (int i = 0; i < count; ++i) {
                // The last frame drawn is one before the step's end, because an attack on the end
                // itself is invalid.
                attacks.push_back(std::uniform_int_distribution<std::uint64_t>(
                    start, start + length - 1)(random));
            }
            std::sort(attacks.begin(), attacks.end());
            // Equal frames sit side by side after the sort, so unique finds them all. They would
            // be refused as duplicate attacks, so a string may end up with fewer strokes than were
            // drawn.
            attacks.erase(std::unique(attacks.begin(), attacks.end()), attacks.end());
            for (const std::uint64_t attack : attacks) {
                // The end lies at least one frame after the attack and at most on the step's end.
                // For an attack on the last frame only one value is left.
                const std::uint64_t end = std::uniform_int_distribution<std::uint64_t>(
                    attack + 1, start + length)(random);
                const float velocity = std::uniform_real_distribution<float>(0.05f, 1.0f)(random);
                strokes.push_back(
                    Stroke{attack, end, 0.0f, velocity, s, step.slots[s].source->pitch});
            }
            // A Tie leaves the tracked source as it is. A Repluck replaces it, or clears it when
            // the string was not struck.
            if (connection == Conn::Repluck) {
                tracked[s] = attacks.empty() ? std::nullopt : step.slots[s].source;
            } else if (connection == Conn::Choke) {
                tracked[s].reset();
            }
        }
        // The strokes were gathered string by string, while validation wants them in attack order
        // over the whole step. The stable sort keeps strokes on the same frame in string order.
        std::stable_sort(strokes.begin(), strokes.end(),
                         [](const Stroke& a, const Stroke& b) { return a.attack < b.attack; });
        step.strokes = std::move(strokes);
        pass.push_back(std::move(step));
        start += length;
    }
    return pass;
}

// Passes repeated the way a renderer repeats them: pass j starts at
// ⌊j × length × d / n⌋ ÷ d … which lies on the previous pass's end or one
// frame after it.
std::vector<Pass> repeated(const Pass& steps, std::size_t count, std::uint64_t remainder,
                           std::uint64_t divisor) {
    const std::uint64_t length = steps.back().end;
    std::vector<Pass> passes;
    for (std::uint64_t j = 0; j < count; ++j) {
        // Multiplying before dividing carries the fraction along without drift. Length 100 with
        // remainder 1 and divisor 2 gives offsets 0, 100 and 201: the second pass starts on the
        // first one's end, the third one frame after the second's end at 200.
        const std::uint64_t offset = j * (length * divisor + remainder) / divisor;
        Pass pass = steps;
        for (StepPlan& step : pass) {
            // Only positions are shifted. The release lead is measured against the step's length,
            // so it stays as it is.
            step.start += offset;
            step.end += offset;
            for (Stroke& stroke : step.strokes) {
                stroke.attack += offset;
                stroke.end += offset;
            }
        }
        passes.push_back(std::move(pass));
    }
    return passes;
}

RandomPlan random_plan(std::mt19937& random, const PhysicalContext& context, bool loop) {
    RandomPlan plan;
    // Plans that are not loops keep every return tie off, which lets the finite test turn on fresh
    // entry, a combination that is refused with return ties.
    if (loop) {
        for (std::size_t s = 0; s < string_count; ++s) {
            plan.return_ties[s] = std::uniform_int_distribution<int>(0, 99)(random) < 20;
        }
    }
    plan.steps = random_pass(random, context, plan.return_ties);
    const std::uint64_t divisor = std::uniform_int_distribution<std::uint64_t>(1, 5)(random);
    // The remainder stays below the divisor, so the gap between two passes never exceeds one
    // frame.
    const std::uint64_t remainder =
        std::uniform_int_distribution<std::uint64_t>(0, divisor - 1)(random);
    const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 4)(random);
    plan.passes = repeated(plan.steps, count, remainder, divisor);
    return plan;
}

// Whether every attack is followed, at or after its frame, by a release of
// its string and pitch or a choke of its string.
bool every_attack_ends(const std::vector<AppliedCommand>& commands) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const AppliedCommand& attack = commands[i];
        if (attack.action != AppliedAction::Attack) {
            continue;
        }
        // The search begins after the attack in list order, so a release listed before it does not
        // count, even at the same frame.
        const bool ended = std::any_of(
            commands.begin() + static_cast<std::ptrdiff_t>(i) + 1, commands.end(),
            [&](const AppliedCommand& later) {
                return later.string == attack.string &&
                       (later.action == AppliedAction::Choke ||
                        (later.action == AppliedAction::Release && later.pitch == attack.pitch));
            });
        if (!ended) {
            return false;
        }
    }
    return true;
}

struct Applied {
    std::uint64_t frame = 0;
    AppliedPayload payload{};
    // Lets the tests compare whole vectors, so order, frames and payloads must all agree.
    friend bool operator==(const Applied&, const Applied&) = default;
};

std::vector<Applied> walked_in_random_blocks(std::mt19937& random,
                                             const CompileTimeline& timeline) {
    auto cursor = rhythm_core::FrameCursor<AppliedCommand, AppliedPayload>::create(
        timeline, rhythm_core::CursorLimits{4096, 1024, 64});
    EXPECT_TRUE(cursor.has_value());
    std::vector<rhythm_core::EmittedCommand<AppliedPayload>> buffer(4096);
    std::vector<Applied> applied;
    // Zero is included, so empty blocks are tried between the others.
    std::uniform_int_distribution<std::uint64_t> block(0, 97);
    while (cursor->running()) {
        // Read before the preview, because the offsets of the emitted commands count from the
        // block's start: offset 5 in a block starting at 200 is frame 205.
        const std::uint64_t start = cursor->walk().absolute_position;
        const auto preview = cursor->preview_block(timeline, block(random), buffer);
        EXPECT_TRUE(preview.has_value());
        // Without the break a failing preview would repeat for ever, since nothing would be
        // committed to move the cursor on.
        if (!preview) {
            break;
        }
        for (std::uint64_t i = 0; i < preview->commands; ++i) {
            applied.push_back(Applied{start + buffer[i].offset, buffer[i].payload});
        }
        // The full preview is committed, so the next block continues after it and no command is
        // collected twice.
        EXPECT_TRUE(cursor->commit_prefix(timeline, *preview, preview->frames, preview->commands));
    }
    return applied;
}

TEST(CompileProperty, RandomValidPlansCompileAndEveryAttackEnds) {
    const PhysicalContext context = standard_context();
    // A fixed seed draws the same plans on each run of the same build, and the trace names the
    // trial that failed.
    std::mt19937 random(1730458497);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const RandomPlan plan = random_plan(random, context, false);
        CompileOptions options = options_at();
        // Without return ties nothing is tracked on a pass's first step, so these plans have no
        // Tie there and must compile with fresh entry on or off.
        options.fresh_entry = trial % 3 == 0;
        const auto compiled = compile_finite(context, plan.passes, options);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
        EXPECT_TRUE(every_attack_ends(compiled->commands));

        // The command list is the reference: walking the timeline must give the same frames and
        // payloads in the same order, however the blocks fall.
        std::vector<Applied> expected;
        for (const AppliedCommand& command : compiled->commands) {
            expected.push_back(Applied{command.frame, payload_of(command)});
        }
        EXPECT_EQ(walked_in_random_blocks(random, compiled->timeline), expected);
    }
}

TEST(CompileProperty, RandomPassesWithReturnTiesResolveIntoLoops) {
    const PhysicalContext context = standard_context();
    std::mt19937 random(1730488212);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const RandomPlan plan = random_plan(random, context, true);
        CompileOptions options = options_at();
        options.return_ties = plan.return_ties;
        // The loop is resolved from the single pass, not from its repeats.
        const auto loop = resolve_loops(context, plan.steps, options);
        ASSERT_TRUE(loop.has_value()) << loop.error().message();
        const auto tied = static_cast<std::uint64_t>(
            std::count(plan.return_ties.begin(), plan.return_ties.end(), true));
        // One seed and one ending are expected for each return-tied string: two tied strings give
        // 2 and 2, and a plan without any gives 0 and 0.
        EXPECT_EQ(loop->seed_count, tied);
        EXPECT_EQ(loop->endings.size(), tied);

        // The same ties must also hold across the repeated passes, including those that start one
        // frame late.
        const auto compiled = compile_finite(context, plan.passes, options);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
        EXPECT_TRUE(every_attack_ends(compiled->commands));
    }
}

} // namespace compile_property_test
} // namespace
