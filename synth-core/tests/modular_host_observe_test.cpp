// The modular host's observation probe and its cold twin: the refusals in
// their order, what a node output and a parameter read, the condensed
// record's bytes, the twin built from its owner's exact resources, the
// budget given back whole when the host goes, and probes that allocate
// nothing.
#include "modular_test_support.hpp"

#include <synth_core/synth/common/probe.hpp>
#include <synth_core/synth/modular/host/modular_host.hpp>
#include <synth_core/synth/modular/nodes/resources/plan.hpp>
#include <synth_core/synth/mpe/track_note_event.hpp>

#include <dsp_core/memory/resources.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <span>
#include <variant>
#include <vector>

namespace {
namespace modular_host_observe_test {

namespace m = synth_core::modular;
using namespace modular_test_support;
using K = m::ModularNodeKind;
using synth_core::CondensedObservation;
using synth_core::ProbeError;
using synth_core::ProbeObservation;
using synth_core::ProbePoint;
using synth_core::ProbeRequest;
using synth_core::ProbeResult;
using synth_core::ProbeVoiceSelector;

// Hosts and resource plans in these tests are all built at this rate, so 48000 rendered frames are
// one second and 4800 are a tenth of one.
constexpr float rate = 48000.0f;
constexpr std::uint32_t oscillator_id = 1;
// Node ids are what a probe addresses, so the patch builders and the probe requests must share
// these constants. The refusal cases further down need 7 and 8 to stay unused in the clock patch.
constexpr std::uint32_t clock_id = 11;
constexpr std::uint32_t mixer_id = 6;
constexpr std::uint32_t macro_id = 5;
constexpr std::uint32_t sine_output_id = 2; // the output node of the sine patch
// A probe point carries a parameter's identity as one byte, hence the cast here instead of at each
// use.
constexpr auto level = static_cast<std::uint8_t>(m::ParameterId::Level);
// One past the last valid output index: output 5 of the clock resolves and output 6 is refused.
constexpr std::size_t clock_outputs = 6;

// Compiles the patch and freezes it behind a shared pointer to const. Two calls with equal patches
// give two distinct objects, which the test of a voice not running the host's graph depends on.
[[nodiscard]] std::shared_ptr<const m::CompiledPatch> compiled(const m::ModularPatch& patch,
                                                               bool mono = false) {
    m::CompiledPatch built = compile_or_fail(patch);
    if (mono) {
        // The play mode goes onto the compiled patch before it becomes const. Hosts built from it
        // play successive notes on one voice instead of a pool.
        built.play_mode = synth_core::GlideModeRecord::mono_default();
    }
    return std::make_shared<const m::CompiledPatch>(std::move(built));
}

// A saw and a musical clock's phase mixed into both outputs; nothing reads
// the clock's sine or cosine, so it computes neither.
[[nodiscard]] m::ModularPatch clock_patch() {
    // The clock's phase, output 0, goes to the mixer's second input. Its outputs 2 and 3, the sine
    // and cosine, have no cable, which sets up the quadrature test below.
    return voice_patch({node(oscillator_id, {K::Oscillator{m::OscillatorShape::Saw}}),
                        node(clock_id, {K::MusicalClock{}}), node(mixer_id, {K::Mixer{}})},
                       {cable(oscillator_id, 0, mixer_id, 0), cable(clock_id, 0, mixer_id, 1),
                        cable(mixer_id, 0, voice_output_id, 0),
                        cable(mixer_id, 0, voice_output_id, 1)});
}

// The sine patch with one macro (initially 0.2) adding 0.5 × its value to
// the oscillator's level (authored 1).
[[nodiscard]] m::ModularPatch macro_patch() {
    m::ModularPatch patch = oscillator_patch();
    const m::ParameterKey key{m::NodeId{oscillator_id}, {m::ParameterId::Level}};
    // The route makes the effective level 1 + 0.5 × macro: 1.1 at the initial 0.2, and 1.4 once a
    // test moves the macro to 0.8.
    patch.macros.push_back(m::PatchMacro{.id = macro_id,
                                         .name = "brightness",
                                         .value = m::MappingValue::binary32(0.2f),
                                         .routes = {{key, m::MappingValue::binary32(0.5f)}}});
    return patch;
}

// Builds a host with four voices. The loops over voice positions and the planned budget total
// repeat that 4, and the foreign plan uses 3 in order to differ, so a change here must be carried
// through to them.
[[nodiscard]] std::unique_ptr<m::ModularHost> host_of(const m::ModularPatch& patch,
                                                      bool mono = false) {
    return m::ModularHost::build(compiled(patch, mono), 4, rate);
}

// Advances the host by the given frames and throws the sound away. Tests call it for its effect on
// the voices: a started note can be observed after it, and a smoothed parameter moves along.
void render(m::ModularHost& host, std::size_t frames = 64) {
    std::vector<float> left(frames, 0.0f);
    std::vector<float> right(frames, 0.0f);
    host.render(std::span<float>(left), std::span<float>(right));
}

// Fills the points from index 0 in list order and leaves the rest empty, so a point's place in the
// list is also its index in the observations and in a refusal. The list must not be longer than
// the request's point array.
[[nodiscard]] ProbeRequest request_of(std::initializer_list<ProbePoint> points,
                                      ProbeVoiceSelector voice = {}) {
    ProbeRequest request;
    request.voice = voice;
    std::size_t i = 0;
    for (const ProbePoint& point : points) {
        request.points[i++] = point;
    }
    return request;
}

// Sends the request through both the full and the condensed form, and expects both to refuse with
// the same error. Callers compare the returned error with the one they expect.
[[nodiscard]] ProbeError refusal(m::ModularHost& host, const ProbeRequest& request) {
    const auto observed = host.observe(request);
    EXPECT_FALSE(observed.has_value());
    // The condensed form refuses the same way.
    const auto probed = host.probe(request);
    EXPECT_FALSE(probed.has_value());
    // Reading error() from a result that holds a value is undefined, so an unexpected success
    // returns a default error here. The expectations above have already failed the test by then.
    if (observed || probed) {
        return ProbeError{};
    }
    EXPECT_EQ(probed.error(), observed.error());
    return observed.error();
}

// A voice is sounding and rendered before the request is made, so the refusal can come from
// nothing but the empty selection. Both the pool and the mono voice are tried.
TEST(ModularHostObserve, EightEmptyPointsAreRefusedWhileVoicesSound) {
    for (const bool mono : {false, true}) {
        auto host = host_of(clock_patch(), mono);
        host->note_on(60, 0.0f, 0.8f);
        render(*host);
        ASSERT_FALSE(host->is_silent());
        EXPECT_EQ(refusal(*host, ProbeRequest{}), ProbeError{ProbeError::Kind::EmptySelection});
    }
}

TEST(ModularHostObserve, ThePointThatDoesNotResolveIsNamedByItsIndex) {
    struct Case {
        const char* name;
        // The point under test, placed at index 3 of a request whose other named points are fixed.
        ProbePoint bad;
    };
    const std::vector<Case> cases{
        {"an output index equal to the output count",
         ProbePoint::node_output(clock_id, static_cast<std::uint8_t>(clock_outputs))},
        {"an unknown node id", ProbePoint::node_output(7, 0)},
        {"a parameter the node does not carry",
         ProbePoint::node_parameter(clock_id, static_cast<std::uint8_t>(m::ParameterId::Cutoff))},
        {"a parameter of an unknown node", ProbePoint::node_parameter(7, level)},
        {"a parameter identity past the last", ProbePoint::node_parameter(oscillator_id, 250)},
    };
    auto host = host_of(clock_patch());
    host->note_on(60, 0.0f, 0.8f);
    render(*host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last output of the clock resolves; the bad point comes at 3,
        // with an empty point before it and a bad one after.
        const ProbeRequest request = request_of(
            {ProbePoint::node_output(clock_id, static_cast<std::uint8_t>(clock_outputs - 1)),
             ProbePoint::node_parameter(oscillator_id, level), ProbePoint::empty(), c.bad,
             ProbePoint::node_output(8, 0)});
        // Index 3 shows two rules at once: the empty point at 2 still counts towards the index,
        // and of the two bad points, at 3 and 4, the earlier one is reported.
        EXPECT_EQ(refusal(*host, request), (ProbeError{ProbeError::Kind::AddressUnavailable, 3}));
    }
}

// Goes through the ways a selector can miss: no note at all, a silent voice, a position outside
// the pool, an identity nobody holds, and a voice that has ended.
TEST(ModularHostObserve, ASelectorNoSoundingVoiceMatchesIsRefused) {
    const ProbeRequest first = request_of({ProbePoint::node_output(oscillator_id, 0)});
    auto host = host_of(oscillator_patch());
    EXPECT_EQ(refusal(*host, first), ProbeError{ProbeError::Kind::VoiceNotAudible});

    host->note_on(60, 0.0f, 0.8f);
    render(*host);
    const auto found = host->observe(first);
    ASSERT_TRUE(found.has_value());
    const std::uint8_t sounding = found->voice.position;
    // One note sounds on one voice, so any other position is silent. With the note at 0 this picks
    // 1, otherwise it picks 0, and both lie inside the pool of four.
    const std::uint8_t other = sounding == 0 ? 1 : 0;
    EXPECT_EQ(refusal(*host, request_of({ProbePoint::node_output(oscillator_id, 0)},
                                        ProbeVoiceSelector::at(other))),
              ProbeError{ProbeError::Kind::VoiceNotAudible});
    // Position 200 lies far past the four voices. It is refused as not audible, the same as a
    // silent voice, and not as a bad address.
    EXPECT_EQ(refusal(*host, request_of({ProbePoint::node_output(oscillator_id, 0)},
                                        ProbeVoiceSelector::at(200))),
              ProbeError{ProbeError::Kind::VoiceNotAudible});
    // The note was started by key alone, so no voice holds the identity 77.
    EXPECT_EQ(refusal(*host, request_of({ProbePoint::node_output(oscillator_id, 0)},
                                        ProbeVoiceSelector::holding(77))),
              ProbeError{ProbeError::Kind::VoiceNotAudible});

    // A voice that has fallen silent is not read.
    host->silence_all();
    // The tenth of a second gives the voice time to fall silent. The assertion after it makes sure
    // the refusal is tested on a silent host and not on a fading one.
    render(*host, 4800);
    ASSERT_TRUE(host->is_silent());
    EXPECT_EQ(refusal(*host, first), ProbeError{ProbeError::Kind::VoiceNotAudible});
}

// Between note_on and the first render the voice already matches the selector but has no values to
// show. That state has its own error, distinct from the one for no audible voice.
TEST(ModularHostObserve, AStartedVoiceIsReadOnlyOnceItHasRendered) {
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "pool");
        auto host = host_of(oscillator_patch(), mono);
        const ProbeRequest request = request_of({ProbePoint::node_output(oscillator_id, 0)});
        host->note_on(60, 0.0f, 0.8f);
        EXPECT_EQ(refusal(*host, request), ProbeError{ProbeError::Kind::NoteNotRendered});
        render(*host);
        EXPECT_TRUE(host->observe(request).has_value());
    }
}

TEST(ModularHostObserve, AVoiceNotRunningTheHostsGraphIsRefused) {
    auto host = host_of(oscillator_patch());
    host->note_on(60, 0.0f, 0.8f);
    render(*host);
    const ProbeRequest request = request_of({ProbePoint::node_output(oscillator_id, 0)});
    const auto found = host->observe(request);
    ASSERT_TRUE(found.has_value());
    // An equal patch that is not the host's own object.
    host->voices().pool().voices()[found->voice.position].patch = compiled(oscillator_patch());
    // The replacement patch has the same content, so this refusal shows that the voice's patch is
    // compared by object identity. Node outputs are not read from a voice that runs another patch
    // object.
    EXPECT_EQ(refusal(*host, request), ProbeError{ProbeError::Kind::ActivationsExhausted});
}

TEST(ModularHostObserve, TheFirstSoundingVoiceIsTheFirstInVoiceOrder) {
    auto host = host_of(oscillator_patch());
    for (const std::uint8_t key : {60, 64, 67}) {
        host->note_on(key, 0.0f, 0.8f);
    }
    render(*host);
    const auto first = host->observe(request_of({ProbePoint::node_output(oscillator_id, 0)}));
    ASSERT_TRUE(first.has_value());
    // Walks all four positions. Those before the reported voice must refuse, and the reported one
    // must give an observation equal to the default selector's. Later positions are left
    // unchecked, since the other two notes may sound there.
    for (std::uint8_t i = 0; i < 4; ++i) {
        const auto at = host->observe(
            request_of({ProbePoint::node_output(oscillator_id, 0)}, ProbeVoiceSelector::at(i)));
        if (i < first->voice.position) {
            EXPECT_FALSE(at.has_value()) << "voice " << int{i} << " sounds before the first";
        } else if (i == first->voice.position) {
            ASSERT_TRUE(at.has_value());
            EXPECT_EQ(*at, *first);
        }
    }
    // Notes started by key alone carry no identity, so the voice is reported as unidentified.
    EXPECT_FALSE(first->voice.identified);
}

// A plain note on key 60 sounds beside the identified one on key 64, so the selector has to pick
// the right voice and cannot succeed by taking whichever sounds.
TEST(ModularHostObserve, AnIdentifiedNoteIsFoundByItsIdentity) {
    auto host = host_of(oscillator_patch());
    host->note_on(60, 0.0f, 0.8f);
    ASSERT_TRUE(
        host->identified_event(synth_core::TrackNoteEvent::identified_note_on(4242, 64, 0.8f, {})));
    render(*host);
    const ProbeRequest request =
        request_of({ProbePoint::node_output(oscillator_id, 0)}, ProbeVoiceSelector::holding(4242));
    const auto found = host->observe(request);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->voice.identified);
    EXPECT_EQ(found->voice.note_id, 4242u);
    // Asking for the same voice by position must give the same voice record, identity included, so
    // a caller can switch from one selector to the other.
    const auto keyed = host->observe(request_of({ProbePoint::node_output(oscillator_id, 0)},
                                                ProbeVoiceSelector::at(found->voice.position)));
    ASSERT_TRUE(keyed.has_value());
    EXPECT_EQ(keyed->voice, found->voice);
}

// In mono play the second note takes over the first one's voice, so the position stays the same
// and the naming word alone tells the notes apart. Without that change, a reader following one
// note would not notice that another had replaced it.
TEST(ModularHostObserve, EveryNoteOfAVoiceHasItsOwnNamingWord) {
    auto host = host_of(oscillator_patch(), true);
    const ProbeRequest request = request_of({ProbePoint::node_output(oscillator_id, 0)});
    host->note_on(60, 0.0f, 0.8f);
    render(*host);
    const auto first = host->observe(request);
    host->note_on(64, 0.0f, 0.8f); // legato on the one mono voice
    render(*host);
    const auto second = host->observe(request);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->voice.position, second->voice.position);
    EXPECT_NE(first->naming_word, second->naming_word);
}

TEST(ModularHostObserve, AParameterGivesItsAuthoredEffectiveAndCurrentValues) {
    auto host = host_of(macro_patch());
    host->note_on(60, 0.0f, 0.8f);
    render(*host);
    // The empty point at 0 puts the parameter at index 1, which also checks that observations keep
    // the request's positions and are not packed together.
    const ProbeRequest request =
        request_of({ProbePoint::empty(), ProbePoint::node_parameter(oscillator_id, level)});
    const auto before = host->observe(request);
    ASSERT_TRUE(before.has_value());
    const ProbeObservation& read = before->observations[1];
    EXPECT_EQ(read.kind, ProbeObservation::Kind::Parameter);
    // Level 1 plus 0.5 × the macro's 0.2, summed in binary64.
    const float at_start = static_cast<float>(1.0 + 0.5 * static_cast<double>(0.2f));
    EXPECT_EQ(read.authored, synth_core::ProbeNumber{1.0f});
    // The expected value is 1.1 rounded to binary32. The macro's 0.2 is a binary32 number widened
    // before the sum, and the expectation repeats those steps because the comparison is exact.
    EXPECT_EQ(read.effective, synth_core::ProbeNumber{at_start});
    EXPECT_FALSE(read.wide);
    // An empty point beside a resolved one is no error; it gives a default observation.
    EXPECT_EQ(before->observations[0], ProbeObservation{});

    // A macro change moves the effective value at once; the voice's current
    // value follows by smoothing, and only once it renders.
    ASSERT_TRUE(host->set_macro(macro_id, m::ParameterValue::binary32(0.8f)));
    const float moved = static_cast<float>(1.0 + 0.5 * static_cast<double>(0.8f));
    const auto after = host->observe(request);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->observations[1].authored, synth_core::ProbeNumber{1.0f});
    EXPECT_EQ(after->observations[1].effective, synth_core::ProbeNumber{moved});
    // No frame has been rendered since the macro moved, so the voice's own value must be exactly
    // what it was before.
    EXPECT_EQ(after->observations[1].current, read.current);
    // Sixteen frames are a third of a millisecond, short enough to catch the value strictly
    // between its old level and the target of 1.4.
    render(*host, 16);
    const auto smoothing = host->observe(request);
    ASSERT_TRUE(smoothing.has_value());
    EXPECT_GT(smoothing->observations[1].current, read.current);
    EXPECT_LT(smoothing->observations[1].current, static_cast<double>(moved));
    // One second is ample for the smoothing to finish. It is compared with a tolerance because a
    // smoothed value may approach its target without landing on it exactly.
    render(*host, 48000);
    const auto settled = host->observe(request);
    ASSERT_TRUE(settled.has_value());
    EXPECT_NEAR(settled->observations[1].current, static_cast<double>(moved), 1e-4);
}

TEST(ModularHostObserve, ValuesComeFromBinary64StorageWhenTheVoiceHasIt) {
    struct Case {
        const char* name;
        m::ModularPatch patch;
        bool wide;
    };
    const std::vector<Case> cases{{"binary32", oscillator_patch(), false},
                                  {"binary64", binary64_patch(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = host_of(c.patch);
        host->note_on(69, 0.0f, 0.8f);
        // With key 69 at 440 Hz, 100 frames cover about nine tenths of a cycle, where a sine is
        // well away from zero. The checks below can then tell a real sample from storage that was
        // never written.
        render(*host, 100);
        const auto read =
            host->observe(request_of({ProbePoint::node_output(oscillator_id, 0),
                                      ProbePoint::node_parameter(oscillator_id, level)}));
        ASSERT_TRUE(read.has_value());
        const ProbeObservation& output = read->observations[0];
        EXPECT_EQ(output.kind, ProbeObservation::Kind::NodeOutput);
        EXPECT_EQ(output.wide, c.wide);
        // Authored and effective values belong to parameters; a node output has just its current
        // value.
        EXPECT_FALSE(output.authored.has_value());
        EXPECT_FALSE(output.effective.has_value());
        EXPECT_GT(std::abs(output.current), 0.0); // a sine 100 samples in
        EXPECT_LE(std::abs(output.current), 1.0);
        const ProbeObservation& parameter = read->observations[1];
        EXPECT_EQ(parameter.wide, c.wide);
        ASSERT_TRUE(parameter.authored.has_value());
        // The number's alternative follows the graph: index 0 is binary32 and index 1 is binary64.
        // The authored value is therefore not narrowed on its way out of a binary64 patch.
        EXPECT_EQ(parameter.authored->index(), c.wide ? 1u : 0u);
    }
}

TEST(ModularHostObserve, AClockWithoutQuadratureGivesTheSineAndCosineOfItsPhase) {
    auto host = host_of(clock_patch());
    host->note_on(60, 0.0f, 0.8f);
    // 3000 frames are 62.5 ms, an eighth of a beat at 120 BPM.
    render(*host, 3000); // well into the clock's first cycle at 120 BPM
    const auto read = host->observe(
        request_of({ProbePoint::node_output(clock_id, 0), ProbePoint::node_output(clock_id, 2),
                    ProbePoint::node_output(clock_id, 3)}));
    ASSERT_TRUE(read.has_value());
    const double phase = read->observations[0].current;
    // At phase 0 the sine would be 0, the same as an output that was never computed, so the test
    // needs the clock to have moved.
    ASSERT_GT(phase, 0.0);
    const double angle = 2.0 * std::numbers::pi * phase;
    // The phase output is narrowed to binary32; the pair comes from the
    // clock's own binary64 phase.
    EXPECT_NEAR(read->observations[1].current, std::sin(angle), 1e-6);
    // Rounding a phase below 1 to binary32 shifts it by at most about 3e-8, which 2π turns into
    // roughly 2e-7 of angle. The tolerance of 1e-6 covers that and little more.
    EXPECT_NEAR(read->observations[2].current, std::cos(angle), 1e-6);
    EXPECT_NE(read->observations[1].current, 0.0);
    EXPECT_FALSE(read->observations[1].wide);
}

TEST(ModularHostObserve, TheResultCarriesThePatchsQuality) {
    m::ModularPatch patch = oscillator_patch();
    auto built = compile_or_fail(patch);
    // Quality is changed on the compiled program, so the host is built by hand here: host_of
    // compiles the patch itself and would lose the change.
    built.program.quality = m::RenderQuality::X2;
    auto host =
        m::ModularHost::build(std::make_shared<const m::CompiledPatch>(std::move(built)), 2, rate);
    host->note_on(60, 0.0f, 0.8f);
    render(*host);
    const auto read = host->observe(request_of({ProbePoint::node_output(oscillator_id, 0)}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->quality, static_cast<std::uint8_t>(m::RenderQuality::X2));
}

// Copies a field out of the byte record with memcpy, which is valid at any alignment. The offset
// plus the size of T must stay within the record, and the value is read in the machine's own byte
// order.
template <typename T>
[[nodiscard]] T at_offset(const std::array<std::byte, CondensedObservation::size>& bytes,
                          std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Fixes the condensed layout: state at byte 0, authored at 4, the effective-present flag at 8,
// effective at 12 and current at 16, with each number a four-byte float. A state of 2 marks an
// absent point, 1 an authored value, and 0 a value without one.
TEST(CondensedObservation, TwentyBytesPerPoint) {
    struct Case {
        const char* name;
        ProbeObservation observation;
        std::uint8_t state;
        float authored;
        std::uint8_t effective_present;
        float effective;
        float current;
    };
    // 0.1 has no exact binary form, so binary64 and binary32 hold different values and the case
    // really exercises the narrowing.
    const double wide_current = 0.1;
    const std::vector<Case> cases{
        {"an absent point", ProbeObservation{}, 2, 0.0f, 0, 0.0f, 0.0f},
        {"a node output",
         ProbeObservation{ProbeObservation::Kind::NodeOutput, {}, {}, -0.25, false}, 0, 0.0f, 0,
         0.0f, -0.25f},
        {"a binary64 parameter, narrowed",
         ProbeObservation{ProbeObservation::Kind::Parameter, synth_core::ProbeNumber{0.3},
                          synth_core::ProbeNumber{0.7}, wide_current, true},
         1, 0.3f, 1, 0.7f, static_cast<float>(wide_current)},
        {"a binary32 parameter",
         ProbeObservation{ProbeObservation::Kind::Parameter, synth_core::ProbeNumber{1.0f},
                          synth_core::ProbeNumber{1.5f}, 1.25, false},
         1, 1.0f, 1, 1.5f, 1.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = CondensedObservation::of(c.observation).bytes();
        EXPECT_EQ(at_offset<std::uint8_t>(bytes, 0), c.state);
        // Floats are compared by their bits because 0.0 == -0.0 holds. A missing value must be
        // stored as positive zero exactly.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(at_offset<float>(bytes, 4)),
                  std::bit_cast<std::uint32_t>(c.authored));
        EXPECT_EQ(at_offset<std::uint8_t>(bytes, 8), c.effective_present);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(at_offset<float>(bytes, 12)),
                  std::bit_cast<std::uint32_t>(c.effective));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(at_offset<float>(bytes, 16)),
                  std::bit_cast<std::uint32_t>(c.current));
        // These are the padding bytes after the two one-byte fields. They must be zero, so that
        // equal observations give equal bytes.
        for (const std::size_t gap : {1u, 2u, 3u, 9u, 10u, 11u}) {
            EXPECT_EQ(bytes[gap], std::byte{0}) << "byte " << gap;
        }
    }
}

TEST(ModularHostObserve, TheProbeCondensesTheObservation) {
    auto host = host_of(macro_patch());
    host->note_on(60, 0.0f, 0.8f);
    render(*host);
    const ProbeRequest request = request_of({ProbePoint::node_parameter(oscillator_id, level),
                                             ProbePoint::node_output(oscillator_id, 0)});
    // Nothing is rendered between the two calls, so both forms read the same voice at the same
    // moment and can be compared exactly.
    const auto full = host->observe(request);
    const auto condensed = host->probe(request);
    ASSERT_TRUE(full.has_value());
    ASSERT_TRUE(condensed.has_value());
    EXPECT_EQ(condensed->voice, full->voice);
    EXPECT_EQ(condensed->naming_word, full->naming_word);
    EXPECT_EQ(condensed->observations[0].state, CondensedObservation::authored_present);
    EXPECT_EQ(condensed->observations[0].authored, 1.0f);
    EXPECT_EQ(condensed->observations[1].state, CondensedObservation::no_authored);
    EXPECT_EQ(condensed->observations[1].current,
              static_cast<float>(full->observations[1].current));
    // Points the request left empty must come back as default records, up to the fixed number of
    // points.
    for (std::size_t i = 2; i < synth_core::PROBE_POINTS; ++i) {
        EXPECT_EQ(condensed->observations[i], CondensedObservation{});
    }
}

TEST(ModularHostObserve, ProbesAllocateNothing) {
    auto host = host_of(macro_patch());
    host->note_on(60, 0.0f, 0.8f);
    render(*host);
    const ProbeRequest request = request_of({ProbePoint::node_parameter(oscillator_id, level),
                                             ProbePoint::node_output(oscillator_id, 0),
                                             ProbePoint::node_output(sine_output_id, 1)});
    // Index 9 lies past the oscillator's outputs, so the refusal path is measured along with the
    // answers.
    const ProbeRequest refused = request_of({ProbePoint::node_output(oscillator_id, 9)});
    // The answers go into a fixed array and are checked after the count ends, because a test
    // assertion inside the counted code could allocate and spoil the result.
    std::array<bool, 4> answered{};
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        answered = {host->observe(request).has_value(), host->probe(request).has_value(),
                    host->observe(refused).has_value(), host->observe(ProbeRequest{}).has_value()};
    });
    // Confirms that the count covered two answered probes, one bad address and one empty
    // selection. Zero allocations would prove little if the calls had all stopped early.
    EXPECT_EQ(answered, (std::array<bool, 4>{true, true, false, false}));
    EXPECT_EQ(allocations, 0u);
}

// The cold twin.

TEST(ModularHostColdTwin, TakesItsOwnersStateAndRendersAsItsOwnerWould) {
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "pool");
        auto host = host_of(clock_patch(), mono);
        host->note_on(60, 0.0f, 0.8f);
        // In the pool the second note sounds beside the first, while in mono play it takes over
        // the one voice, so the twin is checked against both kinds of voice state.
        host->note_on(67, 0.0f, 0.6f);
        (void)host->global_expression({2.0f, 0.5f, 0.25f, 0.75f});
        render(*host, 1000);
        // The host has no staged storage as built; the admission on the next line creates it,
        // along with the twin. The notes and the 1000 frames come first so that the twin has real
        // state to take.
        ASSERT_FALSE(host->has_staged_storage());
        ASSERT_TRUE(host->admit_layout());
        const m::StagedStorage* staged = host->staged_storage();
        ASSERT_NE(staged, nullptr);
        const m::StagedTwin& twin = staged->twin;
        // The twin must hold the host's own patch object, not an equal copy, so the pointers are
        // compared.
        EXPECT_EQ(twin.patch.get(), &host->patch());
        EXPECT_EQ(twin.transport, host->transport());
        EXPECT_EQ(twin.needs_transport, host->needs_transport());
        EXPECT_EQ(twin.authored_rows, host->authored_rows());
        EXPECT_EQ(twin.effective_rows, host->effective_rows());
        EXPECT_EQ(twin.macro_row, host->macro_row());
        EXPECT_EQ(twin.envelope_controls, host->envelope_controls());
        EXPECT_EQ(twin.last_controls, host->last_controls());
        EXPECT_EQ(twin.tuning_controls, host->tuning_controls());
        EXPECT_EQ(twin.voice_settings, host->settings_snapshot().remembered);
        // The staged block starts empty.
        EXPECT_EQ(staged->frames, 0u);
        EXPECT_EQ(staged->count, 0u);
        EXPECT_FALSE(staged->pending.has_value());
        EXPECT_FALSE(staged->attempted);
        EXPECT_TRUE(staged->idle);
        EXPECT_FALSE(staged->record_voices);

        // The twin's voices continue exactly where the host's stand.
        m::StagedTwin& running = host->staged_storage()->twin;
        std::vector<float> host_left(512, 0.0f);
        std::vector<float> host_right(512, 0.0f);
        std::vector<float> twin_left(512, 0.0f);
        std::vector<float> twin_right(512, 0.0f);
        // Both sides render through their voices directly, bypassing the host's render call, so
        // each set of voices is given its transport first. Any difference in the sound then comes
        // from the voices' state.
        running.voices.set_transport(running.transport);
        running.voices.render(twin_left, twin_right);
        host->voices().set_transport(host->transport());
        host->voices().render(host_left, host_right);
        // The samples must match exactly, with no tolerance, because the twin has to continue from
        // the same state with the same arithmetic.
        EXPECT_EQ(twin_left, host_left);
        EXPECT_EQ(twin_right, host_right);
        // Two silent buffers would also be equal, so the sound itself is checked.
        EXPECT_NE(host_left, std::vector<float>(512, 0.0f));
    }
}

// A plan for another voice count than the host's: a twin built from it
// would not take the host's checkpoint.
[[nodiscard]] m::StorageRecipe foreign_plan(const m::ModularHost& host) {
    // The host was built for four voices and this plan is for three. The patch, play mode and rate
    // match, so the voice count is the one thing that differs.
    const m::StorageArguments arguments{3, host.patch().play_mode, m::ModularVoice::record_sizes()};
    auto plan = m::ResourcePlan::build(host.patch(), arguments, rate);
    EXPECT_TRUE(plan.has_value());
    // A failed plan has already been recorded as a test failure, and the empty recipe just lets
    // the function return.
    return plan ? plan->recipe : m::StorageRecipe{};
}

// The foreign recipe would end the program if it were used, as the death test below shows. Getting
// past the call with the same storage pointer therefore means the existing twin ended the build
// early.
TEST(ModularHostColdTwin, ASecondBuildLeavesTheFirstTwinInPlace) {
    auto host = host_of(oscillator_patch());
    ASSERT_TRUE(host->admit_layout());
    const m::StagedStorage* first = host->staged_storage();
    host->build_cold_twin(foreign_plan(*host)); // never looked at
    EXPECT_EQ(host->staged_storage(), first);
}

TEST(ModularHostColdTwinDeathTest, ATwinPlannedForOtherVoicesIsAProgramFault) {
    // The host is built inside the death statement and never admitted, so there is no twin yet and
    // the foreign recipe is really examined. The text is matched against what the dying process
    // prints.
    EXPECT_DEATH(
        {
            auto host = host_of(oscillator_patch());
            host->build_cold_twin(foreign_plan(*host));
        },
        "cold twin uses its owner's exact resources");
}

// Dropping the host.

[[nodiscard]] dsp_core::StorageSize planned_total(const m::CompiledPatch& patch) {
    // The voice count, play mode and rate must equal those passed to the host build in the next
    // test, or the total would describe a different host.
    const m::StorageArguments arguments{4, patch.play_mode, m::ModularVoice::record_sizes()};
    const auto plan = m::ResourcePlan::build(patch, arguments, rate);
    EXPECT_TRUE(plan.has_value());
    return plan ? plan->total : dsp_core::StorageSize{};
}

TEST(ModularHostObserve, DroppingTheHostReleasesEveryReservationOnce) {
    struct Case {
        const char* name;
        bool staged_at_build;
        bool admitted_after;
    };
    // The last case asks for admission when the storage already exists. It would show up a second
    // reservation that is not given back, or one reservation released twice.
    const std::vector<Case> cases{{"plain", false, false},
                                  {"staged at construction", true, false},
                                  {"staged by admission", false, true},
                                  {"staged at construction and admitted again", true, true}};
    const auto patch = compiled(clock_patch());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The budget allows 64 MiB and is declared outside the inner block, so it outlives the
        // host and can be read after the host is gone.
        const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{64u << 20, 4096});
        {
            auto built =
                m::ModularHost::build_with_budget(patch, 4, budget, c.staged_at_build, rate);
            ASSERT_TRUE(built.has_value());
            // Takes the host out of the result and leaves a null pointer behind, so one owner
            // releases it when the inner block ends.
            std::unique_ptr<m::ModularHost> host = std::move(*built);
            if (c.admitted_after) {
                ASSERT_TRUE(host->admit_layout());
            }
            host->note_on(60, 0.0f, 0.8f);
            render(*host);
            // Output 2 is the clock's sine, which this graph does not compute for itself. Reading
            // it puts that path too under the check that everything is given back.
            EXPECT_TRUE(
                host->observe(request_of({ProbePoint::node_output(clock_id, 2)})).has_value());
            const dsp_core::StorageSize used = budget.used();
            // A lower bound, not an equality, because staged storage can add to what the plan
            // counts for the host.
            EXPECT_GE(used.bytes, planned_total(*patch).bytes);
            EXPECT_EQ(host->has_staged_storage(), c.staged_at_build || c.admitted_after);
        }
        // A forgotten reservation would leave the usage above zero, so the comparison with an
        // empty size has no slack.
        EXPECT_EQ(budget.used(), dsp_core::StorageSize{});
    }
}

} // namespace modular_host_observe_test
} // namespace
