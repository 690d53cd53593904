// Staged block rendering over real modular voice holders: the order of the
// steps and its faults, idle blocks, abandoned frames rendered again, the
// chunked block render with its transport, faults that end a frame or a
// block, and the same samples as the plain render, without allocating.
#include "modular_test_support.hpp"

#include <synth_core/synth/common/staged_work_tally.hpp>
#include <synth_core/synth/modular/host/staged/staged_block.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice_holder.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {
namespace modular_staged_block_test {

namespace m = synth_core::modular;
using namespace modular_test_support;
using K = m::ModularNodeKind;
using synth_core::CompiledVoiceConfig;
using synth_core::RenderFaultCause;
using synth_core::StagedWorkTally;
using synth_core::TransportClock;

constexpr float rate = 48000.0f;
// The ids join nodes to cables within one patch, so they have to differ from one another.
constexpr std::uint32_t oscillator_id = 1;
constexpr std::uint32_t mixer_id = 6;
constexpr std::uint32_t clock_id = 11;

// A saw and a musical clock's phase mixed into both outputs: the output
// follows the transport the voices are handed.
[[nodiscard]] m::ModularPatch clock_patch() {
    // The mixer takes the saw on input 0 and the clock on input 1, and its output 0 feeds inputs 0
    // and 1 of the voice output. A transport that is wrong or handed over late therefore changes
    // the samples on both sides.
    return voice_patch({node(oscillator_id, {K::Oscillator{m::OscillatorShape::Saw}}),
                        node(clock_id, {K::MusicalClock{}}), node(mixer_id, {K::Mixer{}})},
                       {cable(oscillator_id, 0, mixer_id, 0), cable(clock_id, 0, mixer_id, 1),
                        cable(mixer_id, 0, voice_output_id, 0),
                        cable(mixer_id, 0, voice_output_id, 1)});
}

// Takes the patch by value and swaps the play mode alone, so the mono banks share nodes and cables
// with the pool ones. It has to be paired with a config tagged mono_tag.
[[nodiscard]] m::ModularPatch as_mono(m::ModularPatch patch) {
    patch.play_mode = synth_core::GlideModeRecord::mono_default().voice_config();
    return patch;
}

// One voice set-up to test. The patch's play mode and the config's tag must agree, and clock must
// be true when the patch holds a musical clock, because Rig turns it into needs_transport.
struct Bank {
    const char* name;
    std::function<m::ModularPatch()> patch;
    CompiledVoiceConfig config;
    bool clock; // the patch holds a musical clock
};

// Tests pick entries by position: 0 pool, 1 mono, 2 pool with a clock, 3 mono with a clock. Append
// new banks at the end, since a changed order would quietly give those tests another patch.
[[nodiscard]] std::vector<Bank> banks() {
    // The last value is the pool's voice count, here 4, which leaves room for the three-note chord
    // and the extra note played further down. The mono config passes 0 there and still gets its
    // one voice.
    const CompiledVoiceConfig pool{0, {}, 4};
    const CompiledVoiceConfig mono{CompiledVoiceConfig::mono_tag, {}, 0};
    return {
        {"pool", oscillator_patch, pool, false},
        {"mono", [] { return as_mono(oscillator_patch()); }, mono, false},
        {"pool with a clock", clock_patch, pool, true},
        {"mono with a clock", [] { return as_mono(clock_patch()); }, mono, true},
    };
}

// Calls setup.patch() afresh, so two contexts of one bank start from separately built patches. The
// rate is the same constant that Rig::target() passes on, which keeps the voices and the staged
// render at one sample rate.
[[nodiscard]] m::VoiceBuildContext context_of(const Bank& setup) {
    const TwinSource source = twin_source(setup.patch(), rate, 4);
    return m::VoiceBuildContext{source.compiled, source.resources, source.recipe, rate,
                                source.returns};
}

// An instrument's staged parts: its voices, its transport and the staged
// storage, every voice built from one context.
struct Rig {
    // Voices and storage come from the same config and context, so the storage fits the voices it
    // works with. Two rigs built from one context start alike, which the tests use to hold one
    // against the other.
    Rig(const m::VoiceBuildContext& context, const Bank& setup)
        : voices(m::build_voice_holder(setup.config, context)),
          staged(m::StagedStorage::build(setup.config, context)), needs_transport(setup.clock) {}
    // A staged render moves this rig's own transport through the target it is given, and a view
    // keeps its target for its whole life. A rig therefore has to stay in place, and deleting the
    // copy also rules out an implicit move.
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    m::ModularVoiceHolder voices;
    TransportClock transport{};
    std::unique_ptr<m::StagedStorage> staged;
    bool needs_transport;

    [[nodiscard]] m::StagedTarget target() {
        return m::StagedTarget{transport, voices, needs_transport, rate};
    }
    // The plain render as the instrument runs it: the transport to the
    // voices, the voices, the transport on.
    void render_plain(std::span<float> left, std::span<float> right) {
        // The voices get the transport as it stands at the start of the block, and it moves on
        // after they have rendered. Advancing first would shift the clock's phase by a whole
        // block.
        if (needs_transport) {
            voices.set_transport(transport);
        }
        voices.render(left, right);
        // With planes of unequal length the shorter one decides how far time moves.
        transport = transport.advanced(std::min(left.size(), right.size()));
    }
};

struct Planes {
    std::vector<float> left;
    std::vector<float> right;
};

[[nodiscard]] Planes zeros(std::size_t frames) {
    return Planes{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
}

// Starts from zeroed planes on each call, so the result holds this render's samples alone, even
// where a render adds to its output. The rig's voices and transport move on, so successive calls
// continue one performance.
[[nodiscard]] Planes plain(Rig& rig, std::size_t frames) {
    Planes out = zeros(frames);
    rig.render_plain(out.left, out.right);
    return out;
}

// Counterpart of plain() through the chunked render. It also expects that no fault occurred and
// that all the frames asked for were delivered, so callers need to check samples and state only.
[[nodiscard]] Planes staged_block(Rig& rig, std::size_t frames) {
    Planes out = zeros(frames);
    const m::StagedBlockOutcome outcome =
        m::StagedBlock::render_block(rig.staged, rig.target(), out.left, out.right);
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.frames, frames);
    return out;
}

// Samples are compared as bit patterns, because float equality would hide differences: 0.0f equals
// -0.0f as a float, but the patterns are 0 and 0x80000000. Expected silence can then be written as
// a vector of 0u.
[[nodiscard]] std::vector<std::uint32_t> bits(std::span<const float> samples) {
    std::vector<std::uint32_t> out;
    for (const float s : samples) {
        out.push_back(std::bit_cast<std::uint32_t>(s));
    }
    return out;
}

void expect_same(const Planes& a, const Planes& b) {
    EXPECT_EQ(bits(a.left), bits(b.left));
    EXPECT_EQ(bits(a.right), bits(b.right));
}

// Makes the next sounding frame nonfinite. Both ends of the gain smoother are set, so it finds a
// NaN whether it steps from current or lands on target, and the fault lasts beyond one frame.
void poison(m::ModularVoiceHolder& voices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    voices.stage_block([nan](m::ModularVoice& voice) {
        voice.gain_smoother.current = nan;
        voice.gain_smoother.target = nan;
    });
}

// Until every voice is silent again.
void let_ring_out(Rig& rig) {
    // At most 400 blocks of 480 frames are rendered, 192000 frames or four seconds at 48000 Hz, so
    // a voice that never falls silent fails the assertion instead of hanging the test. These
    // blocks move the rig's transport too.
    rig.voices.release_all();
    for (int block = 0; block < 400 && rig.voices.active_voice_count() != 0; ++block) {
        (void)plain(rig, 480);
    }
    ASSERT_EQ(rig.voices.active_voice_count(), 0u);
}

TEST(StagedBlock, TheHolderStagesEveryVoiceInIndexOrder) {
    const Bank setup = banks()[0];
    const m::VoiceBuildContext context = context_of(setup);
    // A pool of 0 checks that the callback is not called at all, and 3 is the first of these
    // counts where a wrong order could show.
    for (const std::uint32_t count : {0u, 1u, 3u}) {
        m::ModularVoiceHolder pool =
            m::build_voice_holder(CompiledVoiceConfig{0, {}, count}, context);
        std::vector<const m::ModularVoice*> seen;
        pool.stage_block([&](m::ModularVoice& voice) { seen.push_back(&voice); });
        ASSERT_EQ(seen.size(), count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Addresses are compared, so the callback must get the pool's own voices and not
            // copies.
            EXPECT_EQ(seen[i], &pool.pool().voices()[i]);
        }
    }
    m::ModularVoiceHolder mono =
        m::build_voice_holder(CompiledVoiceConfig{CompiledVoiceConfig::mono_tag, {}, 0}, context);
    std::vector<const m::ModularVoice*> seen;
    mono.stage_block([&](m::ModularVoice& voice) { seen.push_back(&voice); });
    EXPECT_EQ(seen, (std::vector<const m::ModularVoice*>{&mono.mono().voice()}));
}

TEST(StagedBlock, ABlockOf256FramesHoldsWhatWasCommitted) {
    const Bank setup = banks()[0];
    const m::VoiceBuildContext context = context_of(setup);
    Rig rig(context, setup);
    rig.voices.note_on(69, 0.0f, 1.0f);
    // The order of a block by hand: begin with the frame count, then one attempt and one commit
    // per frame. STAGED_BLOCK_FRAMES is the longest block begin accepts.
    m::StagedBlock::begin(rig.staged, rig.target(), rig.transport, m::STAGED_BLOCK_FRAMES);
    std::vector<float> committed;
    for (std::size_t k = 0; k < m::STAGED_BLOCK_FRAMES; ++k) {
        ASSERT_TRUE(m::StagedBlock::render_pending_frame(rig.staged, rig.target()).succeeded());
        // Element 0 is the left sample. It is taken while the attempt is open, so that it can be
        // held against what the commit stores.
        committed.push_back((*rig.staged->pending)[0]);
        m::StagedBlock::commit(rig.staged);
        if (k == 2) {
            // Three commits: three samples a side, whatever the block's length.
            const m::StagedOutput three = m::StagedBlock::read_output(rig.staged);
            EXPECT_EQ(three.left.size(), 3u);
            EXPECT_EQ(three.right.size(), 3u);
            EXPECT_FALSE(three.idle);
            EXPECT_EQ(bits(three.left), bits(committed));
        }
    }
    const m::StagedOutput all = m::StagedBlock::read_output(rig.staged);
    EXPECT_EQ(bits(all.left), bits(committed));
    EXPECT_EQ(all.right.size(), m::STAGED_BLOCK_FRAMES);
    // Without this check a block of pure silence would pass the comparisons above.
    EXPECT_TRUE(std::any_of(committed.begin(), committed.end(), [](float s) { return s != 0.0f; }));
}

TEST(StagedBlock, AnIdleBlockRendersZerosAndLeavesTheVoicesAlone) {
    const Bank setup = banks()[2]; // the clock would show a transport handed over
    const m::VoiceBuildContext context = context_of(setup);
    Rig rig(context, setup);
    // A twin with the same history that skips the idle block, so any trace the block leaves in the
    // voices shows up as a difference.
    Rig untouched(context, setup);
    for (Rig* r : {&rig, &untouched}) {
        r->voices.note_on(64, 0.0f, 1.0f);
        (void)plain(*r, 1000);
        let_ring_out(*r);
    }
    // Both rigs must have needed the same number of blocks to ring out, or the later comparison
    // would start from different times.
    ASSERT_EQ(rig.transport, untouched.transport);
    const TransportClock before = rig.transport;
    // 300 frames run as chunks of 256 and 44, so the idle flag read below belongs to the last
    // chunk.
    const Planes out = staged_block(rig, 300);
    EXPECT_EQ(bits(out.left), std::vector<std::uint32_t>(300, 0u));
    EXPECT_EQ(bits(out.right), std::vector<std::uint32_t>(300, 0u));
    EXPECT_TRUE(m::StagedBlock::read_output(rig.staged).idle);
    // Musical time goes on while the voices are idle, just as in the plain render.
    EXPECT_EQ(rig.transport, before.advanced(300));
    // The voices kept their state: from one transport the next note sounds
    // as on voices that never saw the block.
    untouched.transport = rig.transport;
    for (Rig* r : {&rig, &untouched}) {
        r->voices.note_on(67, 0.0f, 1.0f);
    }
    expect_same(plain(rig, 700), plain(untouched, 700));
}

TEST(StagedBlock, AnAbandonedFrameRendersAgainBitForBit) {
    for (const Bank& setup : banks()) {
        SCOPED_TRACE(setup.name);
        const m::VoiceBuildContext context = context_of(setup);
        Rig rig(context, setup);
        Rig reference(context, setup);
        for (Rig* r : {&rig, &reference}) {
            r->voices.note_on(60, 0.0f, 1.0f);
            r->voices.note_on(67, 0.0f, 0.7f);
            (void)staged_block(*r, 100);
        }
        const std::size_t frames = 12;
        m::StagedBlock::begin(rig.staged, rig.target(), rig.transport, frames);
        for (std::size_t k = 0; k < frames; ++k) {
            const TransportClock before = rig.transport;
            ASSERT_TRUE(m::StagedBlock::render_pending_frame(rig.staged, rig.target()).succeeded());
            // Copied out, because abandon empties pending.
            const std::array<float, 2> first = *rig.staged->pending;
            const TransportClock after = rig.transport;
            m::StagedBlock::abandon(rig.staged, rig.target());
            // Abandon takes back the frame's effect on the transport as well as on the voices.
            // Otherwise the second attempt would start one frame late and give other clock
            // samples.
            EXPECT_EQ(rig.transport, before);
            EXPECT_FALSE(rig.staged->pending.has_value());
            ASSERT_TRUE(m::StagedBlock::render_pending_frame(rig.staged, rig.target()).succeeded());
            EXPECT_EQ(bits(*rig.staged->pending), bits(first)) << k;
            EXPECT_EQ(rig.transport, after);
            m::StagedBlock::commit(rig.staged);
        }
        // The frames kept are the ones a block without abandonment renders.
        const Planes expected = staged_block(reference, frames);
        const m::StagedOutput got = m::StagedBlock::read_output(rig.staged);
        EXPECT_EQ(bits(got.left), bits(expected.left));
        EXPECT_EQ(bits(got.right), bits(expected.right));
    }
}

TEST(StagedBlock, ABlockRunsInChunksAndMovesOnlyARunningTransport) {
    const Bank setup = banks()[2];
    const m::VoiceBuildContext context = context_of(setup);
    // last_chunk is what remains after full chunks of 256: 600 = 256 + 256 + 88 and 257 = 256 + 1,
    // while 256 fills a single chunk and leaves no empty one after it.
    struct Case {
        std::size_t frames;
        std::size_t last_chunk;
        bool sounding;
        bool running;
    };
    for (const Case& c :
         {Case{600, 88, true, true}, Case{600, 88, true, false}, Case{600, 88, false, true},
          Case{600, 88, false, false}, Case{256, 256, true, true}, Case{257, 1, true, true}}) {
        SCOPED_TRACE(std::to_string(c.frames) + (c.sounding ? " sounding" : " idle") +
                     (c.running ? " running" : " stopped"));
        Rig rig(context, setup);
        // A start other than zero would expose a transport that is reset instead of advanced. A
        // running one goes from 1000 to 1600 over 600 frames, and a stopped one stays at 1000.
        rig.transport.frames_since_anchor = 1000;
        rig.transport.running = c.running;
        if (c.sounding) {
            rig.voices.note_on(60, 0.0f, 1.0f);
        }
        const TransportClock before = rig.transport;
        const Planes out = staged_block(rig, c.frames);
        // The storage's frames and count describe the last chunk, whereas last_block_result.frames
        // covers the whole call.
        EXPECT_EQ(rig.staged->frames, c.last_chunk);
        EXPECT_EQ(rig.staged->count, c.last_chunk);
        EXPECT_EQ(rig.staged->last_block_result.frames, c.frames);
        EXPECT_TRUE(rig.staged->last_block_result.succeeded());
        EXPECT_EQ(rig.transport.frames_since_anchor,
                  before.frames_since_anchor + (c.running ? c.frames : 0));
        EXPECT_EQ(rig.transport.anchor_beats, before.anchor_beats);
        EXPECT_EQ(std::any_of(out.left.begin(), out.left.end(), [](float s) { return s != 0.0f; }),
                  c.sounding);
    }
}

TEST(StagedBlock, ANonfiniteFrameFailsAndTheCommittedFramesStay) {
    for (const Bank& setup : {banks()[0], banks()[1]}) {
        SCOPED_TRACE(setup.name);
        const m::VoiceBuildContext context = context_of(setup);
        Rig rig(context, setup);
        rig.voices.note_on(60, 0.0f, 1.0f);
        rig.voices.note_on(64, 0.0f, 1.0f);
        (void)staged_block(rig, 64);
        m::StagedBlock::begin(rig.staged, rig.target(), rig.transport, 8);
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(m::StagedBlock::render_pending_frame(rig.staged, rig.target()).succeeded());
            m::StagedBlock::commit(rig.staged);
        }
        // Kept as a copy of the bits, so that the failed frame and the abandon cannot alter what
        // the later comparison expects.
        const std::vector<std::uint32_t> kept = bits(m::StagedBlock::read_output(rig.staged).left);
        const TransportClock before = rig.transport;
        // Poisoned between two frames, so the three committed samples are already stored and the
        // fourth attempt meets the NaN.
        poison(rig.voices);
        const m::StagedFrameOutcome failed =
            m::StagedBlock::render_pending_frame(rig.staged, rig.target());
        ASSERT_FALSE(failed.succeeded());
        EXPECT_EQ(failed.fault->cause, RenderFaultCause{RenderFaultCause::NonfiniteSample{}});
        // The fault is found in the summed source sample, and no voice is named for it.
        EXPECT_FALSE(failed.fault->voice.has_value());
        EXPECT_EQ(synth_core::message(*failed.fault),
                  "instrument render failed: nonfinite instrument source sample");
        // A failed attempt is abandoned like a successful one: the transport returns to where it
        // was and the committed frames can still be read.
        m::StagedBlock::abandon(rig.staged, rig.target());
        EXPECT_EQ(rig.transport, before);
        EXPECT_EQ(bits(m::StagedBlock::read_output(rig.staged).left), kept);

        // Through the block render: the first frame fails, nothing is added.
        Planes out = zeros(40);
        // Abandon restores the state from before the attempt, and the poison was already there by
        // then, so this block fails on its first frame.
        const m::StagedBlockOutcome block =
            m::StagedBlock::render_block(rig.staged, rig.target(), out.left, out.right);
        EXPECT_EQ(block.fault->cause, RenderFaultCause{RenderFaultCause::NonfiniteSample{}});
        EXPECT_EQ(block.frames, 0u);
        EXPECT_EQ(rig.staged->last_block_result.fault, block.fault);
        // The block render takes its failed frame back by itself, with no abandon from the caller.
        EXPECT_EQ(rig.transport, before);
        EXPECT_EQ(bits(out.left), std::vector<std::uint32_t>(40, 0u));
    }
}

TEST(StagedBlock, AnOverflowedWorkTallyEndsTheBlockAndTakesTheFrameBack) {
    const Bank setup = banks()[2];
    const m::VoiceBuildContext context = context_of(setup);
    Rig rig(context, setup);
    Rig reference(context, setup);
    for (Rig* r : {&rig, &reference}) {
        r->voices.note_on(62, 0.0f, 1.0f);
        (void)plain(*r, 200);
    }
    StagedWorkTally spent{};
    // Starting from a tally that is already flagged reaches the overflow at once, where real
    // counting would need close to 2^64 units of work.
    spent.overflow = true;
    Planes out = zeros(300);
    const m::StagedBlockOutcome block =
        m::StagedBlock::render_block_from(rig.staged, rig.target(), out.left, out.right, spent);
    ASSERT_FALSE(block.succeeded());
    EXPECT_EQ(block.fault->cause, RenderFaultCause{RenderFaultCause::WorkOverflow{}});
    EXPECT_EQ(synth_core::message(*block.fault),
              "instrument render failed: instrument render work counter overflow");
    // The block stops at its first frame, and that frame is neither counted nor written to the
    // output.
    EXPECT_EQ(block.frames, 0u);
    EXPECT_TRUE(block.work.overflow);
    EXPECT_EQ(bits(out.left), std::vector<std::uint32_t>(300, 0u));
    // The abandoned frame left voices and transport where they were.
    EXPECT_EQ(rig.transport, reference.transport);
    expect_same(plain(rig, 500), plain(reference, 500));
}

TEST(StagedWorkTally, ASourceCallCountsOnceWithItsMixtureWorkInOrder) {
    synth_core::phase_reconstruction::PhaseMixtureWork work{};
    work.candidate_panels = 3;
    // 2^40 does not fit in 32 bits, so a narrowed counter would lose it. Two calls must give 2^41.
    work.zero_components = std::uint64_t{1} << 40;
    work.reader_moment_fallbacks = 7;
    StagedWorkTally tally{};
    tally.add_source_work(work);
    tally.add_source_work(work);
    // Slot 0 counts the calls and the mixture fields follow it: 3 + 3 = 6 in slot 1, 2^41 in slot
    // 11 and 7 + 7 = 14 in slot 32. The whole tally is compared, so the other slots must stay 0
    // and the flag unset.
    StagedWorkTally expected{};
    expected.counters[0] = 2;
    expected.counters[1] = 6;
    expected.counters[11] = std::uint64_t{1} << 41;
    expected.counters[32] = 14;
    EXPECT_EQ(tally, expected);
    // A counter that would pass 2^64 − 1 stays there and flags the tally.
    tally.counters[32] = std::numeric_limits<std::uint64_t>::max() - 5;
    tally.add_source_work(work);
    EXPECT_EQ(tally.counters[32], std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(tally.counters[0], 3u);
    EXPECT_TRUE(tally.overflow);
}

// Plain render, block render and the staged-render view: one patch, one
// performance, the same bits, several voices sounding.
TEST(StagedBlock, ThePlainRenderAndTheStagedOnesGiveTheSameSamples) {
    for (const Bank& setup : banks()) {
        SCOPED_TRACE(setup.name);
        const m::VoiceBuildContext context = context_of(setup);
        Rig plain_rig(context, setup);
        Rig block_rig(context, setup);
        Rig view_rig(context, setup);
        // The view keeps the target of view_rig, so the rig is declared first and outlives it.
        m::StagedBlockView view(view_rig.staged, view_rig.target());
        // Drives the view in chunks of at most 256 frames. The prefix is read after a chunk's last
        // commit and before the next begin starts a new one.
        const auto view_render = [&](std::size_t frames) {
            Planes out = zeros(frames);
            for (std::size_t i = 0; i < frames;) {
                const std::size_t chunk = std::min(frames - i, m::STAGED_BLOCK_FRAMES);
                const TransportClock start = view_rig.transport;
                view.begin(start, chunk);
                for (std::size_t k = 0; k < chunk; ++k) {
                    EXPECT_TRUE(view.step().has_value());
                    view.commit();
                }
                const synth_core::StagedPrefix prefix = view.prefix();
                EXPECT_EQ(prefix.left.size(), chunk);
                for (std::size_t k = 0; k < chunk; ++k) {
                    out.left[i + k] += prefix.left[k];
                    out.right[i + k] += prefix.right[k];
                }
                // The transport is set from the chunk's own start, so it ends exactly chunk frames
                // on, whatever the steps did to it.
                view_rig.transport = start.advanced(chunk);
                i += chunk;
            }
            return out;
        };
        // Gives an event to the three rigs before any of them renders the step, so they share one
        // performance.
        const auto all = [&](const std::function<void(m::ModularVoiceHolder&)>& event) {
            for (Rig* r : {&plain_rig, &block_rig, &view_rig}) {
                event(r->voices);
            }
        };
        struct Step {
            std::function<void(m::ModularVoiceHolder&)> event;
            std::size_t frames;
        };
        // The voices carry over from step to step. The lengths vary how a block splits: 37 fits in
        // one chunk, 300 ends with 44, 600 with 88, 1000 with 232 and 2000 with 208.
        const std::vector<Step> steps = {
            {[](m::ModularVoiceHolder&) {}, 300}, // idle
            {[](m::ModularVoiceHolder& v) {
                 v.note_on(60, 0.0f, 1.0f);
                 v.note_on(64, 0.0f, 0.8f);
                 v.note_on(67, 0.0f, 0.6f);
             },
             600},
            {[](m::ModularVoiceHolder& v) { v.note_off(64); }, 37},
            {[](m::ModularVoiceHolder& v) { v.note_on(72, 0.0f, 1.0f); }, 1000},
            {[](m::ModularVoiceHolder& v) { v.release_all(); }, 2000},
        };
        for (std::size_t s = 0; s < steps.size(); ++s) {
            SCOPED_TRACE(s);
            all(steps[s].event);
            const Planes expected = plain(plain_rig, steps[s].frames);
            expect_same(staged_block(block_rig, steps[s].frames), expected);
            expect_same(view_render(steps[s].frames), expected);
            EXPECT_EQ(block_rig.transport, plain_rig.transport);
            // Step 1 plays the chord. Its three notes sound together in a pool of four voices,
            // while a mono holder has one voice, so the count is checked for pools alone.
            if (s == 1 && setup.config.tag == 0) {
                EXPECT_EQ(plain_rig.voices.active_voice_count(), 3u);
            }
        }
        EXPECT_EQ(block_rig.voices.active_voice_count(), plain_rig.voices.active_voice_count());
    }
}

TEST(StagedBlock, StagedFramesAllocateNothing) {
    for (const Bank& setup : {banks()[2], banks()[3]}) {
        SCOPED_TRACE(setup.name);
        const m::VoiceBuildContext context = context_of(setup);
        Rig rig(context, setup);
        m::StagedBlockView view(rig.staged, rig.target());
        // The planes, the rig and the view are made before counting starts, so their own
        // allocations stay out of the result.
        std::vector<float> left(600, 0.0f);
        std::vector<float> right(600, 0.0f);
        rig.voices.note_on(60, 0.0f, 1.0f);
        rig.voices.note_on(65, 0.0f, 1.0f);
        // Outcomes are discarded and no test macro is used inside the lambda, since its
        // allocations would be counted too.
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            (void)m::StagedBlock::render_block(rig.staged, rig.target(), left, right);
            view.begin(rig.transport, 16);
            for (int k = 0; k < 16; ++k) {
                (void)view.step();
                // Frames 0, 3, 6, 9, 12 and 15 are aborted and stepped again, so all 16 commits
                // have an open attempt and the rollback path is measured as well.
                if (k % 3 == 0) {
                    view.abort();
                    (void)view.step();
                }
                view.commit();
            }
            (void)view.prefix();
            // The last block runs into a fault, so reporting a failure must not allocate either.
            poison(rig.voices);
            (void)m::StagedBlock::render_block(rig.staged, rig.target(), left, right);
        });
        EXPECT_EQ(allocations, 0u);
    }
}

using StagedBlockDeathTest = ::testing::Test;

TEST_F(StagedBlockDeathTest, StepsOutOfOrderAreProgramFaults) {
    // In this style the child process runs the test binary afresh up to the fatal statement, which
    // avoids forking a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Block = m::StagedBlock;
    const char* begin_text =
        "no attempt may be open and at most STAGED_BLOCK_FRAMES frames may be asked";
    const char* attempt_text = "no attempt may be open and the block has a frame left to attempt";
    // One wrong order of calls, with a part of the message it must die with. EXPECT_DEATH takes
    // the text as a regular expression and searches the child's error output for it.
    struct Case {
        const char* name;
        std::function<void(Rig&)> steps;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"a block of 257 frames",
         [](Rig& r) { Block::begin(r.staged, r.target(), r.transport, 257); }, begin_text},
        {"a begin while an attempt is open",
         [](Rig& r) {
             Block::begin(r.staged, r.target(), r.transport, 4);
             (void)Block::render_pending_frame(r.staged, r.target());
             Block::begin(r.staged, r.target(), r.transport, 4);
         },
         begin_text},
        {"an attempt while one is open",
         [](Rig& r) {
             Block::begin(r.staged, r.target(), r.transport, 4);
             (void)Block::render_pending_frame(r.staged, r.target());
             (void)Block::render_pending_frame(r.staged, r.target());
         },
         attempt_text},
        {"an attempt past the block's frames",
         [](Rig& r) {
             // A block of one frame is used up by the first commit, so the second attempt has none
             // left although no attempt is open.
             Block::begin(r.staged, r.target(), r.transport, 1);
             (void)Block::render_pending_frame(r.staged, r.target());
             Block::commit(r.staged);
             (void)Block::render_pending_frame(r.staged, r.target());
         },
         attempt_text},
        {"a commit without an attempt",
         [](Rig& r) {
             Block::begin(r.staged, r.target(), r.transport, 4);
             Block::commit(r.staged);
         },
         "a commit needs an open attempt"},
        {"a commit of a failed frame",
         [](Rig& r) {
             // The attempt itself only reports the fault in its outcome, which is ignored here. It
             // is the commit that ends the program.
             poison(r.voices);
             Block::begin(r.staged, r.target(), r.transport, 4);
             (void)Block::render_pending_frame(r.staged, r.target());
             Block::commit(r.staged);
         },
         "successful pending frame"},
        {"a begin without storage",
         [](Rig& r) {
             // Resetting the pointer stands for an instrument without staged storage. The target
             // can still be made, as it does not use the storage.
             r.staged.reset();
             Block::begin(r.staged, r.target(), r.transport, 4);
         },
         "cold staged storage"},
        {"an attempt without storage",
         [](Rig& r) {
             r.staged.reset();
             (void)Block::render_pending_frame(r.staged, r.target());
         },
         "cold staged storage"},
        {"a commit without storage",
         [](Rig& r) {
             r.staged.reset();
             Block::commit(r.staged);
         },
         "cold staged storage"},
        {"an abandon without storage",
         [](Rig& r) {
             r.staged.reset();
             Block::abandon(r.staged, r.target());
         },
         "cold staged storage"},
        {"a read without storage",
         [](Rig& r) {
             r.staged.reset();
             (void)Block::read_output(r.staged);
         },
         "cold staged storage"},
        {"a block without storage",
         [](Rig& r) {
             r.staged.reset();
             std::vector<float> left(8, 0.0f);
             std::vector<float> right(8, 0.0f);
             (void)Block::render_block(r.staged, r.target(), left, right);
         },
         "cold staged storage"},
    };
    const Bank setup = banks()[0];
    const m::VoiceBuildContext context = context_of(setup);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(context, setup);
        // A sounding voice is needed for the failed-frame case, because an idle block renders
        // zeros and would never meet the poison.
        rig.voices.note_on(60, 0.0f, 1.0f);
        EXPECT_DEATH(c.steps(rig), c.text);
    }
}

} // namespace modular_staged_block_test
} // namespace
