// A modular track in the engine: the factory builds the modular host for
// kind 0 (with and without a memory budget), the description knows its
// polyphony and latency before anything is built, and a patch not admitted
// to the engine's budget is refused; modular updates travel in the
// engine's command bytes and sound as they do when the host takes them
// directly. Heard: a sine patch plays note 69 at 440 Hz through the engine.
#include "engine_test_support.hpp"
#include "modular_test_support.hpp"

#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>
#include <synth_core/synth/modular/host/modular_host.hpp>
#include <synth_core/synth/modular/nodes/resources/plan.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {
namespace engine_modular_track_test {

using namespace synth_core;
using namespace synth_core::testing;
namespace m = synth_core::modular;

// Frames per second for every engine and host built here. The frequency measurement is given the
// same value, so 24000 rendered frames count as half a second.
constexpr float rate = 48000.0f;

// Compiles the shared oscillator patch afresh on each call, so a test that changes its copy cannot
// affect another. Quality goes into the document before compiling, because the compiler has to see
// it.
std::shared_ptr<const m::CompiledPatch> sine(m::RenderQuality quality = m::RenderQuality::X1,
                                             bool mono = false) {
    m::ModularPatch document = modular_test_support::oscillator_patch();
    document.quality = quality;
    m::CompiledPatch compiled = modular_test_support::compile_or_fail(document);
    // The play mode is a field of the compiled patch, so it is set after compiling and before the
    // patch becomes const behind the shared pointer.
    if (mono) {
        compiled.play_mode = GlideModeRecord::mono_default();
    }
    return std::make_shared<const m::CompiledPatch>(std::move(compiled));
}

// The patch becomes track 0, which is the track that the note commands and the default of
// update_command address. Playback is already set to play, so tests send no transport command.
EngineDescription one_track(std::shared_ptr<const m::CompiledPatch> patch) {
    EngineDescription description;
    description.playback = PlaybackControl::play();
    description.tracks.push_back(
        TrackDescription{InstrumentDescription::modular(std::move(patch)), {}, 1.0f});
    return description;
}

TEST(EngineModularTrack, AFactoryBuiltSinePatchPlaysNote69At440Hz) {
    auto engine = SynthEngine::create(one_track(sine()), rate);
    ASSERT_TRUE(engine.has_value());
    engine->apply_command(note_on(0, 69, 1.0f));
    // Half a second holds about 220 cycles of 440 Hz, which leaves the measurement enough periods
    // for the 0.5 Hz tolerance.
    const Rendered heard = render(*engine, 24000);
    EXPECT_NEAR(modular_test_support::measured_frequency(heard.left, 0.0f, rate), 440.0, 0.5);
    EXPECT_NEAR(modular_test_support::measured_frequency(heard.right, 0.0f, rate), 440.0, 0.5);
}

TEST(EngineModularTrack, TheFactoryWrapsTheHostThatPassesThePedalThrough) {
    auto built = InstrumentFactory::build(InstrumentDescription::modular(sine()), rate);
    ASSERT_TRUE(built.has_value());
    // The casts check concrete types: first the wrapper the factory puts around the instrument,
    // then the modular host inside it. Other tests here reach the host by the same two steps, so a
    // change in this nesting breaks them too.
    auto* wrapper = dynamic_cast<SustainWrapper*>(built->get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->pass_through());
    auto* host = dynamic_cast<m::ModularHost*>(&wrapper->inner());
    ASSERT_NE(host, nullptr);
    // No voice count was asked for, so the host gets the polyphonic default of 16.
    EXPECT_EQ(host->voices().pool().voices().size(), 16u);
    // A description without a patch is a kind the factory cannot build.
    InstrumentDescription empty = InstrumentDescription::modular(nullptr);
    // The null patch comes back as an error value that carries kind 0; the factory must notice it
    // before it reads anything from the patch.
    EXPECT_EQ(InstrumentFactory::build(empty, rate).error(),
              AdmissionError{AdmissionError::UnavailableInstrument{0}});
}

// The count is read from the description alone, with no instrument built. Asking for 0 means the
// default, which is 16 for a polyphonic patch and 1 for a mono one.
TEST(EngineModularTrack, PolyphonyFollowsThePatchsPlayMode) {
    struct Case {
        const char* name;
        bool mono;
        std::uint64_t asked;
        std::uint64_t voices;
    };
    // A polyphonic request is kept up to the ceiling, so 5 stays 5 and 100 becomes 64. Mono
    // overrides the request: 8 asked still gives 1.
    const Case cases[] = {
        {"polyphonic by default", false, 0, 16},   {"polyphonic as asked", false, 5, 5},
        {"polyphonic at most 64", false, 100, 64}, {"mono by default", true, 0, 1},
        {"mono whatever is asked", true, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InstrumentDescription::modular(sine(m::RenderQuality::X1, c.mono), c.asked)
                      .voice_count(),
                  c.voices);
    }
}

TEST(EngineModularTrack, UnderABudgetTheHostPaysItsPlanAndGivesItBack) {
    // The first limit is 64 << 20, or 67108864, far above what this patch needs, so the build
    // below is judged on what it charges and not on whether it fits.
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{64u << 20, 4096});
    const auto patch = sine();
    // These arguments have to match what the factory works out for itself: 16 voices because none
    // are asked for, the patch's own play mode and the voice's record sizes. With any other voice
    // count the plan's total would not equal the budget's use.
    const m::StorageArguments arguments{16, patch->play_mode, m::ModularVoice::record_sizes()};
    const auto plan = m::ResourcePlan::build(*patch, arguments, rate);
    ASSERT_TRUE(plan.has_value());
    {
        // The inner scope owns the instrument. Its closing brace destroys the host, and only then
        // can the check after it expect the budget to be back at zero.
        auto built = InstrumentFactory::build_with_limits(InstrumentDescription::modular(patch),
                                                          budget, 0, rate);
        ASSERT_TRUE(built.has_value());
        // Exact equality, not an upper bound: the plan computed beforehand is the whole charge, so
        // whatever else the factory charged to this budget would fail here.
        EXPECT_EQ(budget.used(), plan->total);
        (*built)->note_on(69, 0.0f, 1.0f);
        EXPECT_EQ((*built)->active_voice_count(), 1u);
    }
    EXPECT_EQ(budget.used(), dsp_core::StorageSize{});
    // A budget too small for the plan refuses it and keeps nothing.
    const dsp_core::MemoryBudget small(dsp_core::ResourceLimits{1024, 4096});
    auto refused =
        InstrumentFactory::build_with_limits(InstrumentDescription::modular(patch), small, 0, rate);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<AdmissionError::LimitExceeded>(refused.error().value));
    // A refusal must leave no partial charge behind, or repeated failed builds would slowly use up
    // the budget.
    EXPECT_EQ(small.used(), dsp_core::StorageSize{});
}

// Admission is judged by comparing the pool identities stamped in the patch with the budget's own.
// The test stamps them by hand, so no real admission takes place and each identity can be made
// wrong by itself.
TEST(EngineModularTrack, APatchMustBeAdmittedToTheEnginesBudget) {
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{1 << 20, 64});
    const dsp_core::MemoryBudget other(dsp_core::ResourceLimits{1 << 20, 64});
    // Each budget has its own nonzero pool identity, shared by its copies.
    ASSERT_NE(budget.identity(), other.identity());
    ASSERT_NE(budget.identity(), 0u);
    ASSERT_EQ(dsp_core::MemoryBudget(budget).identity(), budget.identity());
    // Copies the compiled patch so that its const original stays untouched, then stamps it. The
    // patch and document identities always get the same pool; the payloads get their own, which
    // lets the two kinds of refusal be told apart.
    const auto admitted_to = [](std::uint64_t patch_pool, std::uint64_t payload_pool) {
        m::CompiledPatch compiled = *sine();
        compiled.patch_identity = patch_pool;
        compiled.document_identity = patch_pool;
        compiled.payloads.first = {payload_pool};
        return std::make_shared<const m::CompiledPatch>(std::move(compiled));
    };
    const auto outcome = [&](std::shared_ptr<const m::CompiledPatch> patch) {
        return one_track(std::move(patch)).check_admitted(budget);
    };
    EXPECT_TRUE(outcome(admitted_to(budget.identity(), budget.identity())).has_value());
    // A foreign patch identity is reported as an unadmitted preparation, while a foreign payload
    // identity under a matching patch is reported as unadmitted assets.
    EXPECT_EQ(outcome(admitted_to(other.identity(), budget.identity())).error(),
              AdmissionError{AdmissionError::UnadmittedPreparation{}});
    EXPECT_EQ(outcome(admitted_to(budget.identity(), other.identity())).error(),
              AdmissionError{AdmissionError::UnadmittedAssets{}});
    // Identity 0 matches no budget, since budgets have nonzero identities. A patch that was never
    // stamped is therefore refused just like one from another pool.
    EXPECT_EQ(outcome(admitted_to(0, budget.identity())).error(),
              AdmissionError{AdmissionError::UnadmittedPreparation{}});
}

TEST(EngineModularTrack, TheDescriptionChecksThePatchsLatencyBeforeBuilding) {
    // Quality X2 delays its output by 19 frames.
    const EngineDescription description = one_track(sine(m::RenderQuality::X2));
    EngineOptions options;
    // The ceiling of 18 frames is one below the patch's latency of 19, and the error reports both
    // numbers. Raising it to exactly 19 below passes, so the ceiling is inclusive.
    options.replacement = ReplacementOptions{1, 18.0f};
    const auto refused = description.check(options);
    ASSERT_FALSE(refused.has_value());
    const auto* replacement = std::get_if<SynthError::Replacement>(&refused.error().value);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->error,
              (ReplacementError{ReplacementError::LatencyAboveCeiling{19.0f, 18.0f}}));
    options.replacement = ReplacementOptions{1, 19.0f};
    EXPECT_TRUE(description.check(options).has_value());
}

// The sine patch with a macro (id 5, initially 0.2) that adds half its
// value to the oscillator's level.
constexpr std::uint32_t macro_id = 5;
// The same key is the macro's route target and the target of the direct parameter updates, so both
// ways of changing the level meet in one parameter.
const m::ParameterKey level{m::NodeId{1}, {m::ParameterId::Level}};

std::shared_ptr<const m::CompiledPatch> sine_with_macro() {
    m::ModularPatch document = modular_test_support::oscillator_patch();
    // At its initial 0.2 the macro adds 0.2 * 0.5 = 0.1 to the level; an update to 0.9 raises that
    // to 0.45.
    document.macros.push_back(m::PatchMacro{.id = macro_id,
                                            .name = "brightness",
                                            .value = m::MappingValue::binary32(0.2f),
                                            .routes = {{level, m::MappingValue::binary32(0.5f)}}});
    return std::make_shared<const m::CompiledPatch>(
        modular_test_support::compile_or_fail(document));
}

// Wraps an update the way a sender would: packed into instrument parameters, then into a
// SetParameters command, then into the payload bytes that the engine takes.
EventPayload update_command(const m::InstrumentUpdate& update, std::uint8_t track = 0) {
    return EventPayload(
        EngineCommand{EngineCommand::SetParameters{InstrumentParameters::modular(update), track}});
}

// Quiet NaNs with payloads: the bits must arrive as they were sent.
const float nan32 = std::bit_cast<float>(0x7FC12345u);
// The low 32 bits hold a pattern that a detour through float could not keep, as binary32 has 29
// fraction bits fewer than binary64.
const double nan64 = std::bit_cast<double>(0x7FF80000DEADBEEFULL);

// Each update is packed, its bytes are checked against the expected layout, and it is then decoded
// and packed again. The kind numbers and sizes in the table are the wire format, so a change to
// the packing has to change them too.
TEST(EngineModularTrack, EveryUpdateKindTravelsInACommandsBytes) {
    // The numbers written into this record all differ from one another, so two fields swapped in
    // packing or unpacking would show up in the comparison.
    m::InstrumentSettings full;
    full.tuning = m::TuningControls{466.0, -3.5f, 12.25f};
    full.remembered =
        m::RememberedSettings{GlideModeRecord::mono_default(), LinearGlidePair{10.0f, 20.0f},
                              ExponentialGlidePair{30.0f, 40.0f}, 415.0};
    full.mode = GlideModeRecord{GlideModeKind::Exponential,
                                90.0f,
                                110.0f,
                                false,
                                VelocityMode::FollowNote,
                                GlideApplication::Always,
                                VoicePriority::LowestKey};
    full.envelope = m::VoiceSettings{{1.0f, 2.0f, 0.25f, 4.0f}, 0.75f, 1.5f};
    full.patch_reference = 432.0;
    GlideModeRecord mono = GlideModeRecord::mono_default();
    mono.priority = VoicePriority::HighestKey;
    mono.legato = false;
    struct Case {
        const char* name;
        m::InstrumentUpdate update;
        std::uint8_t kind;      // the block's first byte
        std::size_t used_bytes; // the bytes after it that the kind packs
        bool holds_nan;         // compared by its bits only
    };
    // Sizes follow from the fields: six floats make 24 bytes for the envelope, and a binary64
    // value takes four more than a binary32 one, hence 14 against 10 and 12 against 8. A settings
    // record takes 109 bytes whether or not anything is remembered. Ids are carried unchecked, so
    // setting 200 makes the round trip as well.
    const Case cases[] = {
        {"a whole settings record", {full}, 1, 109, false},
        {"a settings record with nothing remembered", {m::InstrumentSettings{}}, 1, 109, false},
        {"a binary32 parameter",
         {m::ParameterUpdate32{{m::NodeId{0xA1B2C3D4}, {m::ParameterId::PartialLevel, 63}}, -0.0f}},
         2,
         10,
         false},
        {"a binary32 parameter of NaN", {m::ParameterUpdate32{level, nan32}}, 2, 10, true},
        {"a binary64 parameter", {m::ParameterUpdate64{level, 1.0 / 3.0}}, 3, 14, false},
        {"a binary64 parameter of NaN", {m::ParameterUpdate64{level, nan64}}, 3, 14, true},
        {"a binary32 macro", {m::MacroUpdate32{0xFFFFFFFF, 0.75f}}, 4, 8, false},
        {"a binary32 macro of NaN", {m::MacroUpdate32{macro_id, nan32}}, 4, 8, true},
        {"a binary64 macro", {m::MacroUpdate64{8, 0.125}}, 5, 12, false},
        {"a binary64 macro of NaN", {m::MacroUpdate64{8, nan64}}, 5, 12, true},
        {"the envelope",
         {m::EnvelopeEdit{{{10.0f, 100.0f, 0.5f, 300.0f}, 0.9f, 2.0f}}},
         6,
         24,
         false},
        {"the performance controls", {m::ControlsUpdate{{-48.0f, 0.1f, 0.2f, 0.3f}}}, 7, 16, false},
        {"the performance controls with NaN",
         {m::ControlsUpdate{{nan32, 0.1f, nan32, 0.3f}}},
         7,
         16,
         true},
        {"tuning with a reference", {m::TuningEdit{{880.0, 12.0f, -50.0f}}}, 8, 17, false},
        {"tuning without one", {m::TuningEdit{{std::nullopt, 7.0f, 3.0f}}}, 8, 17, false},
        {"the mono mode", {m::MonoModeEdit{mono}}, 9, 16, false},
        {"one setting", {m::SettingEdit{17, -1199.5}}, 10, 9, false},
        {"a setting id that names none", {m::SettingEdit{200, 1.0}}, 10, 9, false},
    };
    // Offset of the kind byte; the packed fields start at the byte after it.
    constexpr std::size_t body = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Track 3 rather than the default 0, so that the track byte cannot be mistaken for zero
        // padding.
        const EventPayload payload = update_command(c.update, 3);
        const auto bytes = payload.bytes();
        EXPECT_EQ(payload.kind(), 0u);
        EXPECT_EQ(bytes[body], std::byte{c.kind});
        // Bytes 4 to 7 and those between the packed fields and the track byte must be zero,
        // because payloads are compared whole and stray bytes would make equal updates differ. For
        // a binary32 macro with 8 used bytes, the kind is at 8, the fields fill 9 to 16 and the
        // zeros start at 17.
        for (std::size_t i = 4; i < event_payload_bytes - 1; ++i) {
            if (i < body || i > body + c.used_bytes) {
                EXPECT_EQ(bytes[i], std::byte{0}) << "byte " << i;
            }
        }
        EXPECT_EQ(bytes[event_payload_bytes - 1], std::byte{3});

        const auto decoded = payload.command();
        ASSERT_TRUE(decoded.has_value());
        // The pointer looks into decoded, which therefore has to outlive the checks that follow.
        const auto* set = std::get_if<EngineCommand::SetParameters>(&decoded->value);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->track, 3);
        ASSERT_NE(set->parameters.modular_update(), nullptr);
        const std::optional<m::InstrumentUpdate> update =
            m::unpacked(*set->parameters.modular_update());
        ASSERT_TRUE(update.has_value());
        EXPECT_EQ(update->value.index(), c.update.value.index());
        // Packed again, the update is the same bytes, NaN payloads included.
        EXPECT_EQ(EventPayload(update_command(*update, 3)), payload);
        // A NaN is unequal to itself, so for those cases the repacked bytes are the only full
        // check. They also guard the sign of the -0.0 case, since -0.0 equals 0.0 under ==.
        if (!c.holds_nan) {
            EXPECT_EQ(*update, c.update);
        }
    }
}

// Renders `frames` in blocks of 256 and appends them to `heard`.
void render_into(SynthEngine& engine, std::size_t frames, Rendered& heard) {
    // The engine keeps its state between calls, so the appended pieces form one continuous sound
    // and updates can be placed between them.
    const Rendered more = render(engine, frames);
    heard.left.insert(heard.left.end(), more.left.begin(), more.left.end());
    heard.right.insert(heard.right.end(), more.right.begin(), more.right.end());
}

// Stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN matches itself when its bits
// do. The sizes are compared first so that memcmp cannot read past the shorter buffer.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(EngineModularTrack, UpdatesSentAsCommandsSoundExactlyAsDirectOnes) {
    const auto patch = sine_with_macro();
    const m::InstrumentUpdate updates[] = {
        {m::ParameterUpdate32{level, 0.25f}},
        {m::MacroUpdate32{macro_id, 0.9f}},
        {m::EnvelopeEdit{{{10.0f, 100.0f, 0.3f, 40.0f}, 1.0f, 1.25f}}},
    };
    // The engine the updates reach as commands, one whose host takes them
    // directly, and one that never gets them.
    auto by_command = SynthEngine::create(one_track(patch), rate);
    ASSERT_TRUE(by_command.has_value());
    auto built = InstrumentFactory::build(InstrumentDescription::modular(patch), rate);
    ASSERT_TRUE(built.has_value());
    // The host's address is taken before the box moves into the engine. The move hands over the
    // box and leaves the instrument where it is, so the pointer stays usable for as long as the
    // direct engine lives.
    auto* host = dynamic_cast<m::ModularHost*>(&dynamic_cast<SustainWrapper&>(**built).inner());
    ASSERT_NE(host, nullptr);
    std::vector<InstrumentBox> instruments;
    instruments.push_back(std::move(*built));
    auto direct = SynthEngine::assemble(one_track(patch), std::move(instruments), {}, rate);
    ASSERT_TRUE(direct.has_value());
    auto untouched = SynthEngine::create(one_track(patch), rate);
    ASSERT_TRUE(untouched.has_value());

    // Index 0 is the engine driven by commands, 1 the one whose host is updated directly and 2 the
    // untouched one; heard and engines share this order.
    Rendered heard[3];
    SynthEngine* engines[] = {&*by_command, &*direct, &*untouched};
    for (std::size_t e = 0; e < 3; ++e) {
        engines[e]->apply_command(note_on(0, 69, 1.0f));
        render_into(*engines[e], 2048, heard[e]);
    }
    // Both routes apply an update between the same two blocks, at frames 2048, 3072 and 4096. A
    // bitwise match needs this, because an update that landed at another frame would change the
    // samples.
    for (const m::InstrumentUpdate& update : updates) {
        by_command->apply_command(update_command(update));
        EXPECT_TRUE(host->apply_update(update));
        for (std::size_t e = 0; e < 3; ++e) {
            render_into(*engines[e], 1024, heard[e]);
        }
    }
    // Rendering goes on for 4096 frames after the note-off, so the edited envelope is compared in
    // the release as well as while the note is held.
    for (std::size_t e = 0; e < 3; ++e) {
        engines[e]->apply_command(note_off(0, 69));
        render_into(*engines[e], 4096, heard[e]);
    }
    EXPECT_TRUE(same_bits(heard[0].left, heard[1].left));
    EXPECT_TRUE(same_bits(heard[0].right, heard[1].right));
    // Guards the two checks above: if both routes ignored the updates, those would still pass.
    EXPECT_FALSE(same_bits(heard[0].left, heard[2].left));
    // Until the first update all three are one sound.
    EXPECT_TRUE(
        std::equal(heard[0].left.begin(), heard[0].left.begin() + 2048, heard[2].left.begin()));
    // Each update changed the host the command reached as it changed the
    // direct one.
    const auto& hosts_macro = host->macro_row();
    const auto* commanded = dynamic_cast<const m::ModularHost*>(
        &dynamic_cast<const SustainWrapper&>(*by_command->tracks()[0].source).inner());
    ASSERT_NE(commanded, nullptr);
    EXPECT_EQ(commanded->macro_row(), hosts_macro);
    // The row is indexed by position and not by id, so macro 5 is found at 0.
    EXPECT_EQ(commanded->macro_row().value(0), m::ParameterValue::binary32(0.9f));
    EXPECT_EQ(commanded->authored_rows(), host->authored_rows());
    EXPECT_EQ(commanded->settings_snapshot(), host->settings_snapshot());
    EXPECT_EQ(commanded->settings_snapshot().envelope.gain, 1.25f);
}

TEST(EngineModularTrack, AControlsUpdateIsAlsoTheTracksGlobalExpression) {
    auto engine = SynthEngine::create(one_track(sine()), rate);
    ASSERT_TRUE(engine.has_value());
    engine->apply_command(update_command(m::InstrumentUpdate{m::ParameterUpdate32{level, 0.5f}}));
    // A parameter update must leave the cached expression unset; only a controls update fills it.
    EXPECT_FALSE(engine->tracks()[0].global_expression.has_value());
    // Cached as sent; the host keeps its own sanitised copy.
    const ExpressionValues sent{200.0f, 0.5f, 2.0f, 0.25f};
    engine->apply_command(update_command(m::InstrumentUpdate{m::ControlsUpdate{sent}}));
    EXPECT_EQ(engine->tracks()[0].global_expression, sent);
    const auto& host = dynamic_cast<const m::ModularHost&>(
        dynamic_cast<const SustainWrapper&>(*engine->tracks()[0].source).inner());
    // The host clamps 200 to 120 and 2.0 to 1.0 and keeps the two values already in range, while
    // the engine's cache above still holds the values as sent.
    EXPECT_EQ(host.last_controls(), (ExpressionValues{120.0f, 0.5f, 1.0f, 0.25f}));
    // A command for a track the engine has not changes nothing.
    engine->apply_command(
        update_command(m::InstrumentUpdate{m::ControlsUpdate{{1.0f, 0.0f, 0.0f, 0.0f}}}, 1));
    // The values sent to track 1 differ from the cached ones, so a command that fell through to
    // track 0 would be noticed.
    EXPECT_EQ(engine->tracks()[0].global_expression, sent);
}

TEST(EngineModularTrack, UpdateCommandsAndRenderingAllocateNothing) {
    auto engine = SynthEngine::create(one_track(sine_with_macro()), rate);
    ASSERT_TRUE(engine.has_value());
    // Commands, events and buffers are all built before the counted section, because their own
    // construction may allocate.
    const EventPayload commands[] = {
        note_on(0, 69, 1.0f),
        update_command({m::ParameterUpdate32{level, 0.25f}}),
        update_command({m::MacroUpdate32{macro_id, 0.9f}}),
        update_command({m::EnvelopeEdit{{{10.0f, 100.0f, 0.3f, 40.0f}, 1.0f, 1.25f}}}),
        update_command({m::ControlsUpdate{{1.0f, 0.5f, 0.5f, 0.5f}}}),
        update_command({m::TuningEdit{{880.0, 12.0f, 0.0f}}}),
        update_command({m::SettingEdit{static_cast<std::uint8_t>(m::SettingId::Release), 500.0}}),
    };
    // Both offsets lie inside the 256-frame block, so these updates take effect in the middle of a
    // render, a different path from apply_command.
    const std::vector<TimedEvent> events{
        TimedEvent{update_command({m::MacroUpdate32{macro_id, 0.1f}}), 64},
        TimedEvent{update_command({m::ParameterUpdate32{level, 0.75f}}), 128},
    };
    std::vector<float> left(256), right(256);
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (const EventPayload& command : commands) {
            // A block follows each command, so work that an update puts off until the next render
            // is counted too.
            engine->apply_command(command);
            (void)engine->render_block(left, right, {});
        }
        (void)engine->render_block(left, right, events);
    });
    EXPECT_EQ(allocations, 0u);
    // The last update reached the host.
    const auto& host = dynamic_cast<const m::ModularHost&>(
        dynamic_cast<const SustainWrapper&>(*engine->tracks()[0].source).inner());
    const auto level_slot = static_cast<std::size_t>(m::ParameterId::Level);
    // The event at frame 128 sets 0.75 over the 0.25 sent earlier as a command. Without this
    // check, an engine that dropped its events would also pass with no allocations.
    EXPECT_EQ(host.authored_rows().row(0).value(level_slot), m::ParameterValue::binary32(0.75f));
}

} // namespace engine_modular_track_test
} // namespace
