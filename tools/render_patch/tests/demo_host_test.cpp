// The demonstration patch of render-patch on the modular host the factory
// builds: it compiles with a kind of each node family, sounds, and renders
// its notes, steps and release without an allocation.
#include "patches.hpp"

#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/modular/host/modular_host.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <vector>

namespace {
namespace demo_host_test {

namespace m = synth_core::modular;
using m::NodeKindTag;

// At this rate one 256-frame block of the second test lasts about 5.3 ms.
constexpr float rate = 48000.0f;

// Goes through the same `playable` call as the tool, so it checks the compiled program and its
// prepared tables, not the patch as authored.
TEST(DemoPatch, HoldsAKindOfEachNodeFamilyAndItsTableIsPrepared) {
    const auto playable = render_patch::playable(render_patch::PatchChoice::Demo);
    ASSERT_TRUE(playable.has_value()) << playable.error();
    // A set, because the patch repeats some kinds, such as its three mixers; only presence matters
    // here.
    std::set<NodeKindTag> kinds;
    for (const m::CompiledNode& node : playable->patch->program.nodes) {
        kinds.insert(node.tag());
    }
    for (const NodeKindTag wanted :
         {NodeKindTag::MultiWaveOscillator, NodeKindTag::StepSequencer, NodeKindTag::MusicalClock,
          NodeKindTag::LadderFilter, NodeKindTag::ContourEnvelope, NodeKindTag::ColoredNoise,
          NodeKindTag::CombResonator, NodeKindTag::Wavefolder, NodeKindTag::Unison,
          NodeKindTag::Wavetable}) {
        // The tag is printed as a number, which identifies the absent kind when the check fails.
        EXPECT_TRUE(kinds.contains(wanted)) << static_cast<int>(wanted);
    }
    // Asserted rather than expected, since the next line indexes element 0.
    ASSERT_EQ(playable->patch->wavetables.size(), 1u);
    EXPECT_TRUE(playable->patch->wavetables[0].has_mixture());
    EXPECT_EQ(playable->default_key, 57);
}

// The host and both buffers are built before counting starts, so the count covers only the note
// calls and rendering.
TEST(DemoPatch, TheHostRendersItsNotesStepsAndReleaseWithoutAnAllocation) {
    const auto playable = render_patch::playable(render_patch::PatchChoice::Demo);
    ASSERT_TRUE(playable.has_value()) << playable.error();
    auto built = synth_core::InstrumentFactory::build(
        synth_core::InstrumentDescription::modular(playable->patch), rate);
    ASSERT_TRUE(built.has_value());
    synth_core::InstrumentModel& host = **built;
    std::vector<float> left(256, 0.0f);
    std::vector<float> right(256, 0.0f);
    float peak = 0.0f;
    // Half a second: two steps of the sequencer, with a second note and
    // both released within it.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        host.note_on(playable->default_key, 0.0f, 1.0f);
        // 94 blocks of 256 are 24064 frames, about 0.501 s. The second note starts at frame 10240
        // (0.213 s), before the step at 12000, and the release at 17920 (0.373 s), leaving 128 ms
        // of the 200 ms release rendered.
        for (int block = 0; block < 94; ++block) {
            if (block == 40) {
                host.note_on(64, 0.0f, 0.7f);
            }
            if (block == 70) {
                host.release_all();
            }
            // Cleared each time so that `peak` reflects this block alone, even if rendering adds
            // to what the buffers hold.
            std::ranges::fill(left, 0.0f);
            std::ranges::fill(right, 0.0f);
            host.render(std::span<float>(left), std::span<float>(right));
            for (std::size_t i = 0; i < left.size(); ++i) {
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            }
        }
    });
    EXPECT_EQ(allocations, 0u);
    // The lower bound keeps a silent render from passing the allocation check trivially.
    EXPECT_GT(peak, 0.05f);
    EXPECT_LE(peak, 1.0f);
}

} // namespace demo_host_test
} // namespace
