// A device output's build: the preflight's checks in their order, the
// admission of prepared sources to the output's resource pool, the direct
// builders (the unbudgeted one skipping the preflight), the scene loaders
// with their external asset checks, and the output request from the
// session's inputs to a started render-ahead output.
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/output/build/engine_build_options.hpp>
#include <synth_core/synth/output/build/output_request.hpp>
#include <synth_core/synth/output/prepared_output.hpp>
#include <synth_core/synth/scene/document/assets.hpp>
#include <synth_core/synth/scene/scene_loader.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace synth_core::output {
namespace {
namespace output_build_test {

using namespace std::chrono_literals;

// Drives a requested output through its stages and checks both the refusal texts and what a
// successful build yields. Small helpers supply the descriptions, pools and samples. The preflight
// tests change a default `EngineBuildOptions` in a few fields and compare the resulting text,
// while the later ones pass such options to `SceneEngine`, `SceneLoader` and `OutputRequest`. The
// last tests move the built engine into `PreparedOutput::start` along with the request's own
// `prepare_options`. A pool counts by its identity, not its limits, so a test that expects a sound
// to be admitted has to pass the very budget the sample was admitted to.
constexpr std::uint32_t rate = 48000;

// Gives track i eight notes of number 40 + 5 × i, so the default six tracks use 40, 45, 50, 55, 60
// and 65. The number is cast to eight bits: track 43 still fits with 255, but track 44 would give
// 260 and wrap to 4, so keep `count` at 44 or less.
EngineDescription strings(std::size_t count = 6) {
    EngineDescription description;
    description.playback = PlaybackControl::play();
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<SceneNote> notes;
        for (std::uint64_t n = 0; n < 8; ++n) {
            notes.push_back(
                SceneNote{n * 24000, 20000, 0.0f, 0.8f, static_cast<std::uint8_t>(40 + 5 * i)});
        }
        description.tracks.push_back(TrackDescription{
            InstrumentDescription{InstrumentParameters::guitar_synth(GuitarConfig{}), 0},
            NoteSequence(std::move(notes)), 1.0f});
    }
    return description;
}

// A sampler track playing `sample`.
EngineDescription sampler(std::shared_ptr<const SampleBuffer> sample) {
    // Takes a null `sample` as well: the track is still added, with no sound attached, which is
    // how the admission test gets its "no sample at all" case.
    EngineDescription description;
    // The sampler's parameters are picked by their position in `Block` and keep their default
    // values. Inserting or reordering alternatives before index 6 would make this helper describe
    // another kind of instrument, so this index has to move with them.
    InstrumentDescription instrument{
        InstrumentParameters{InstrumentParameters::Block{std::in_place_index<6>}}, 0};
    instrument.sample = std::move(sample);
    description.tracks.push_back(TrackDescription{std::move(instrument), {}, 1.0f});
    return description;
}

// Each call makes a new pool with its own account, even though the limits are always the same 2^32
// and 2^20. Two calls therefore give pools that do not accept each other's samples; a test that
// needs one pool stores the result and passes that on.
dsp_core::MemoryBudget pool() {
    return dsp_core::MemoryBudget(dsp_core::ResourceLimits{std::uint64_t{1} << 32, 1u << 20});
}

// Charges three frames to `budget`, with the second channel left empty. The check is an EXPECT
// because gtest's ASSERT macros need a function returning void.
std::shared_ptr<const SampleBuffer> admitted(const dsp_core::MemoryBudget& budget) {
    auto sample = SampleBuffer::admit({0.5f, -0.5f, 0.25f}, {}, rate, budget);
    EXPECT_TRUE(sample.has_value());
    return *sample;
}

// Folds success and failure into one string, so that a table row can state either outcome in its
// `expected` field and a mismatch prints the actual refusal.
std::string refusal(const std::expected<void, PrepareError>& checked) {
    return checked ? std::string("accepted") : checked.error().message();
}

// Most rows break one rule and leave the rest valid, so the text shows which check fired. The rows
// with two faults pin the precedence: callback limits before the need for replacement,
// render-ahead sizes before the voice-worker mode, observation before the clock, and the clock
// before the description's own check. Moving a check in the preflight past one of these partners
// changes the expected text.
TEST(OutputPreflight, ChecksInOrderAndTheFirstRefusalWins) {
    const pcm_core::FrameClockBounds good_clock{1s, 1s};
    const std::string limits = "invalid source-program callback limits";
    const std::string needs_replacement = "source programs require track replacements";
    const std::string observation =
        "observation policy requires 1..=64 packets and 1..=1000000 interval microseconds";
    const std::string sizes = "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks";
    const std::string voice_workers = "render-ahead voice workers require offline-parallel";
    const std::string snapshots = "replacement snapshot capacity or byte budget is exhausted";
    // Two rows expect this one text: a command recording of 16385 and a snapshot channel of 16385
    // are both refused with it.
    const std::string capacity = "recording capacity exceeds16384 commands";
    const std::string structural =
        "structural recording requires command recording and track replacements";
    const std::string clock = "frame clock bounds must be positive and at most 60 seconds";

    // An accepted starting point for the structural rows: each later row calls it first and then
    // spoils one field, so the refusal can come from that field alone. `recording = 0` counts as
    // recording being asked for, since the option is engaged; `reset()` is what turns it off.
    auto structural_ok = [](EngineBuildOptions& o) {
        o.replacement = ReplacementOptions{};
        o.recording = 0;
        o.replacement_recording = {true, 10, 4096, 0};
    };
    // `set_up` is a `std::function` so that capturing lambdas, plain ones and `structural_ok`
    // itself can share the column.
    const struct Case {
        const char* name;
        std::function<void(EngineBuildOptions&)> set_up;
        std::string expected;
    } cases[] = {
        {"nothing asked", [](EngineBuildOptions&) {}, "accepted"},
        {"programs with replacement",
         [](EngineBuildOptions& o) {
             // The default limits have to lie within the accepted ranges, or this row would be
             // refused with the limits text.
             o.programs = CallbackLimits{};
             o.replacement = ReplacementOptions{};
         },
         "accepted"},
        {"programs without replacement",
         [](EngineBuildOptions& o) { o.programs = CallbackLimits{}; }, needs_replacement},
        {"no events per block, limits first",
         [](EngineBuildOptions& o) {
             // Replacement stays unset here and in the next three rows, so each of them also
             // breaks the replacement rule. Getting the limits text shows that the ranges are
             // looked at first.
             o.programs = CallbackLimits{0, 16384, 64};
         },
         limits},
        {"257 events",
         [](EngineBuildOptions& o) {
             o.programs = CallbackLimits{257, 16384, 64};
         },
         limits},
        {"1048577 cursor frames",
         [](EngineBuildOptions& o) {
             o.programs = CallbackLimits{256, 1048577, 64};
         },
         limits},
        {"1025 loop transitions",
         [](EngineBuildOptions& o) {
             o.programs = CallbackLimits{256, 16384, 1025};
         },
         limits},
        {"observation of no packets",
         [](EngineBuildOptions& o) {
             // The interval of 1 is the smallest allowed, so the packet count of 0 is the sole
             // fault.
             o.observation = {true, 0, 1};
         },
         observation},
        {"observation of 65 packets",
         [](EngineBuildOptions& o) {
             o.observation = {true, 65, 1000};
         },
         observation},
        {"observation past a second",
         [](EngineBuildOptions& o) {
             // 64 packets is the largest count allowed, which leaves the interval, one microsecond
             // over 1000000, as the reason for the refusal.
             o.observation = {true, 64, 1000001};
         },
         observation},
        {"observation off is not checked",
         [](EngineBuildOptions& o) {
             // Both numbers are out of range, yet they pass because the leading flag is false: the
             // ranges bind just when observation is on.
             o.observation = {false, 0, 0};
         },
         "accepted"},
        {"render-ahead of 0 block frames",
         [](EngineBuildOptions& o) {
             // This row and the next three each put one size a single step outside its range, 0 or
             // 4097 block frames and 1 or 17 blocks ahead, and keep the other valid. The mode is
             // left at its default so that the voice-worker rule cannot answer instead.
             o.render_ahead = RenderAheadOptions{{}, 0, 8};
         },
         sizes},
        {"render-ahead of 4097 block frames",
         [](EngineBuildOptions& o) {
             o.render_ahead = RenderAheadOptions{{}, 4097, 8};
         },
         sizes},
        {"render-ahead of 1 block ahead",
         [](EngineBuildOptions& o) {
             o.render_ahead = RenderAheadOptions{{}, 1024, 1};
         },
         sizes},
        {"render-ahead of 17 blocks ahead",
         [](EngineBuildOptions& o) {
             o.render_ahead = RenderAheadOptions{{}, 1024, 17};
         },
         sizes},
        {"voice workers",
         [](EngineBuildOptions& o) {
             // Both sizes are valid, so the check gets as far as the mode. The next row has the
             // same mode with 0 block frames and must report the sizes.
             o.render_ahead = RenderAheadOptions{RenderAheadMode::VoiceWorkers, 1024, 8};
         },
         voice_workers},
        {"voice workers of 0 block frames: the sizes first",
         [](EngineBuildOptions& o) {
             o.render_ahead = RenderAheadOptions{RenderAheadMode::VoiceWorkers, 0, 8};
         },
         sizes},
        {"structural recording with both", structural_ok, "accepted"},
        {"structural recording without command recording",
         [&](EngineBuildOptions& o) {
             structural_ok(o);
             // Resetting differs from the 0 set by `structural_ok`: a capacity of 0 still
             // satisfies the rule, an empty option does not.
             o.recording.reset();
         },
         structural},
        {"structural recording without replacement",
         [&](EngineBuildOptions& o) {
             structural_ok(o);
             o.replacement.reset();
         },
         structural},
        {"no snapshots",
         [&](EngineBuildOptions& o) {
             structural_ok(o);
             o.replacement_recording.snapshot_capacity = 0;
         },
         snapshots},
        {"a byte budget past 256 MiB",
         [&](EngineBuildOptions& o) {
             structural_ok(o);
             // 256 × 1024 × 1024 is 268435456, so this is one byte too many.
             o.replacement_recording.byte_budget = 268435457;
         },
         snapshots},
        {"a snapshot channel of 16385",
         [&](EngineBuildOptions& o) {
             structural_ok(o);
             o.replacement_recording.channel_capacity = 16385;
         },
         capacity},
        {"recording of 16384 commands", [](EngineBuildOptions& o) { o.recording = 16384; },
         "accepted"},
        {"recording of 16385 commands", [](EngineBuildOptions& o) { o.recording = 16385; },
         capacity},
        {"a valid clock", [&](EngineBuildOptions& o) { o.clock = ClockOptions{good_clock}; },
         "accepted"},
        {"a clock without bounds", [](EngineBuildOptions& o) { o.clock = ClockOptions{}; }, clock},
        {"a bad clock and bad observation: observation first",
         [](EngineBuildOptions& o) {
             o.clock = ClockOptions{};
             o.observation = {true, 0, 0};
         },
         observation},
        {"the description's own check last",
         [](EngineBuildOptions& o) {
             o.clock = ClockOptions{};
             // Zero tail slots would be refused by the description's check, as the last row shows
             // with a clock that was never set. Here the clock's text must come out instead.
             o.replacement = ReplacementOptions{0, 0.0f};
         },
         clock},
        {"replacement without tail slots",
         [](EngineBuildOptions& o) {
             o.replacement = ReplacementOptions{0, 0.0f};
         },
         "invalid replacement latency reservation or tail capacity"},
    };
    const EngineDescription description = strings(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh options for each row, because `set_up` changes them in place and a fault left over
        // from one row would decide the next.
        EngineBuildOptions options;
        c.set_up(options);
        EXPECT_EQ(refusal(options.preflight(description)), c.expected);
    }
}

// The options stay at their defaults throughout, so admission is the one thing that can refuse.
// The second pool has the same limits as the first, which shows that the comparison is by pool and
// not by size.
TEST(OutputPreflight, PreparedSourcesMustBelongToTheOutputsPool) {
    const dsp_core::MemoryBudget output_pool = pool();
    const dsp_core::MemoryBudget other_pool = pool();
    const std::string unadmitted =
        "prepared source payloads have not been admitted to this resource pool";
    const struct Case {
        const char* name;
        std::shared_ptr<const SampleBuffer> sample;
        std::string expected;
    } cases[] = {
        {"admitted to this pool", admitted(output_pool), "accepted"},
        {"admitted to another pool of equal limits", admitted(other_pool), unadmitted},
        {"never admitted", SampleBuffer::create({0.5f}, {}, rate), unadmitted},
        {"no sample at all", nullptr, unadmitted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineDescription description = sampler(c.sample);
        const EngineBuildOptions options;
        EXPECT_EQ(refusal(options.preflight_with_budget(description, output_pool)), c.expected);
        // Without a pool nothing asks where the sound was paid from.
        EXPECT_EQ(refusal(options.preflight(description)), "accepted");
    }
    // A piano's bank: every layer's sound; a modal piano carries none.
    for (const bool all_admitted : {true, false}) {
        SCOPED_TRACE(all_admitted ? "every layer admitted" : "one layer not");
        // The first layer is admitted in both passes and just the second varies, so a check that
        // stopped at the first layer would fail the second pass.
        const auto second =
            all_admitted ? admitted(output_pool) : SampleBuffer::create({0.5f}, {}, rate);
        // Every map entry is 0 although there are two layers. The second layer's sound still
        // decides the outcome, so admission goes by the bank's layers and not by what the map
        // uses.
        const auto bank = PianoBank::create({PianoLayer{admitted(output_pool)}, PianoLayer{second}},
                                            std::vector<std::uint16_t>(PianoBank::map_entries, 0));
        ASSERT_TRUE(bank.has_value());
        EngineDescription piano;
        InstrumentDescription instrument{InstrumentParameters::piano(PianoParams{}), 0};
        instrument.piano_bank = *bank;
        piano.tracks.push_back(TrackDescription{instrument, {}, 1.0f});
        EXPECT_EQ(refusal(EngineBuildOptions{}.preflight_with_budget(piano, output_pool)),
                  all_admitted ? "accepted" : unadmitted);
    }
    // A piano without a bank passes, while a sampler without a sample is refused above: a missing
    // payload is an error for the sampler but a normal state for the piano.
    EngineDescription modal;
    modal.tracks.push_back(TrackDescription{
        InstrumentDescription{InstrumentParameters::piano(PianoParams{}), 0}, {}, 1.0f});
    EXPECT_EQ(refusal(EngineBuildOptions{}.preflight_with_budget(modal, output_pool)), "accepted");
    // The guitar kinds carry no prepared payload.
    EXPECT_EQ(refusal(EngineBuildOptions{}.preflight_with_budget(strings(1), output_pool)),
              "accepted");
}

TEST(OutputPreflight, AnAdmittedSampleHoldsItsReservationWhileItLives) {
    // The budget is declared outside the inner block so that it can be read again after the sample
    // is gone.
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{64, 4});
    {
        auto sample = SampleBuffer::admit({1, 2, 3, 4}, {5, 6, 7, 8}, rate, budget);
        ASSERT_TRUE(sample.has_value());
        // Two channels of four floats take 8 × 4 = 32 bytes, and the count of 2 matches the two
        // channel vectors.
        EXPECT_EQ(budget.used(), (dsp_core::StorageSize{32, 2}));
        // Nine floats need 36 bytes, which would fit into 64 on their own. They are refused
        // because the first sample still holds 32, and 32 + 36 = 68.
        auto too_large = SampleBuffer::admit(std::vector<float>(9), {}, rate, budget);
        ASSERT_FALSE(too_large.has_value());
        EXPECT_EQ(message(too_large.error()), "synthesis memory budget exceeded");
    }
    // Back to zero on both counts: the sample returned its share when it was destroyed, and the
    // refused admission left nothing charged.
    EXPECT_EQ(budget.used(), (dsp_core::StorageSize{0, 0}));
}

TEST(SceneEngine, TheUnbudgetedBuildSkipsThePreflight) {
    // Four settings that the preflight would refuse, set together: the recording capacity, the
    // observation, the render-ahead sizes with their mode, and the clock.
    EngineBuildOptions lax;
    lax.recording = 20000;
    lax.observation = {true, 0, 0};
    lax.render_ahead = RenderAheadOptions{RenderAheadMode::VoiceWorkers, 0, 0};
    lax.clock = ClockOptions{};
    auto built = SceneEngine::build_b(lax, strings(), static_cast<float>(rate));
    ASSERT_TRUE(built.has_value()) << built.error().message();
    EXPECT_EQ(built->tracks().size(), 6u);

    // The same options now go through the preflight, and the observation text wins over the other
    // three faults. The guitar tracks could not be built under a pool either, but that is found
    // later, during the build.
    auto budgeted = SceneEngine::build_a(lax, strings(), pool(), static_cast<float>(rate));
    ASSERT_FALSE(budgeted.has_value());
    EXPECT_EQ(budgeted.error().message(),
              "observation policy requires 1..=64 packets and 1..=1000000 interval microseconds");

    // The description's own checks still refuse.
    EngineBuildOptions bad_replacement;
    // 65 tail slots are too many. This limit belongs to the description and not to the preflight,
    // so the unbudgeted build enforces it too.
    bad_replacement.replacement = ReplacementOptions{65, 0.0f};
    auto refused = SceneEngine::build_b(bad_replacement, strings(), static_cast<float>(rate));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "invalid replacement latency reservation or tail capacity");
}

TEST(SceneEngine, TheBudgetedBuildRunsUnderTheOutputsPool) {
    const dsp_core::MemoryBudget budget = pool();
    EngineBuildOptions options;
    options.replacement = ReplacementOptions{2, 0.0f};
    // The description has no tracks, so there is nothing that needs a storage layout and the build
    // can succeed under the pool. The replacement option still has to produce a context.
    auto built =
        SceneEngine::build_a(options, EngineDescription{}, budget, static_cast<float>(rate));
    ASSERT_TRUE(built.has_value()) << built.error().message();
    ASSERT_TRUE(built->resource_budget().has_value());
    // The engine must hold the caller's own pool and not a new one with equal limits; otherwise
    // its storage would be charged to a separate account.
    EXPECT_TRUE(built->resource_budget()->shares_state_with(budget));
    EXPECT_NE(built->replacement_context(), nullptr);

    // Only instruments with an admitted storage layout build under a pool;
    // the guitar kinds have none.
    auto guitars = SceneEngine::build_a(options, strings(), budget, static_cast<float>(rate));
    ASSERT_FALSE(guitars.has_value());
    EXPECT_EQ(guitars.error().message(),
              "this instrument has no admitted synthesis storage layout");
}

// A prepared scene around `description`, with one external asset reference.
PreparedScene scene_with_asset(EngineDescription description, ExternalAssetReference reference) {
    PreparedScene scene{std::move(description), {std::move(reference)}, {}, nullptr, {}, rate};
    return scene;
}

TEST(SceneLoader, ExternalAssetsAreVerifiedBeforeTheBuild) {
    test_support::TempDir dir;
    const std::filesystem::path root(dir.path());
    const auto path = root / "asset.bin";
    { std::ofstream(path, std::ios::binary) << "twelve bytes"; }
    // The temporary stream above is destroyed at the end of its statement, so the file is flushed
    // and closed before it is read here. Its text is exactly 12 bytes long, the length the rows
    // below write out by hand.
    auto file = SceneAsset::read_and_digest(path);
    ASSERT_TRUE(file.has_value());
    base_core::Sha256Digest other_digest = file->digest;
    // Flipping one bit gives a digest that differs from the real one whatever that is, while the
    // length stays right, so that row fails on the digest alone.
    other_digest[0] ^= 1;

    const struct Case {
        const char* name;
        ExternalAssetReference reference;
        std::string expected;
    } cases[] = {
        {"as recorded", {file->digest, 12, path}, "built"},
        {"another length", {file->digest, 11, path}, "ExternalAssetMismatch"},
        {"another digest", {other_digest, 12, path}, "ExternalAssetMismatch"},
        {"gone", {file->digest, 12, root / "missing.bin"}, "Io"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool streamed : {false, true}) {
            // No tracks, so that the pooled build has nothing it cannot admit.
            PreparedScene scene = scene_with_asset(EngineDescription{}, c.reference);
            // Both loaders take the scene by move, which is why it is built anew for each pass.
            auto engine = streamed ? SceneLoader::build_engine_streamed(std::move(scene), pool())
                                   : SceneLoader::build_engine(std::move(scene));
            const std::string outcome = engine ? "built" : debug_form(engine.error());
            // Compares just the beginning of the error's debug form, as long as the expected name,
            // so any detail printed after `Io` or `ExternalAssetMismatch` does not matter.
            EXPECT_EQ(outcome.substr(0, c.expected.size()), c.expected);
        }
    }
}

TEST(SceneLoader, TheStreamedLoaderChecksAdmissionThePlainOneDoesNot) {
    const dsp_core::MemoryBudget budget = pool();
    // The sample is admitted to a temporary pool that is not `budget`. The asset list is empty, so
    // no file check can refuse first.
    PreparedScene streamed{sampler(admitted(pool())), {}, {}, nullptr, {}, rate};
    auto refused = SceneLoader::build_engine_streamed(std::move(streamed), budget);
    ASSERT_FALSE(refused.has_value());
    // Pins the whole nesting of the error, admission inside synth inside scene, so that a caller
    // can tell this case by its type and need not parse the message.
    EXPECT_EQ(refused.error(), (SceneError{SceneError::Synth{SynthError{SynthError::Admission{
                                   AdmissionError{AdmissionError::UnadmittedAssets{}}}}}}));
    EXPECT_EQ(message(refused.error()),
              "prepared source payloads have not been admitted to this resource pool");

    // The plain loader asks nothing of the sound's pool and builds.
    PreparedScene plain{sampler(admitted(pool())), {}, {}, nullptr, {}, rate};
    auto built = SceneLoader::build_engine(std::move(plain));
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->tracks().size(), 1u);
}

TEST(OutputRequest, PrepareRefusesWithThePreflightsText) {
    EngineBuildOptions options;
    options.programs = CallbackLimits{};
    // Source programs are asked for without replacement, the rule the preflight table covers.
    // `prepare` returns its text bare, while `build_for_output` below puts "invalid input: " in
    // front of the same text.
    auto request = OutputRequest::prepare(strings(), options, {}, std::nullopt, rate);
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().message(), "source programs require track replacements");

    auto built = build_for_output(strings(), options, {}, std::nullopt, rate);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().message(), "invalid input: source programs require track replacements");

    // With a pool, the admission check joins the preflight.
    auto unadmitted = OutputRequest::prepare(sampler(admitted(pool())), {}, {}, pool(), rate);
    ASSERT_FALSE(unadmitted.has_value());
    EXPECT_EQ(unadmitted.error().message(),
              "prepared source payloads have not been admitted to this resource pool");
}

// The session's request for the six-string audition: render blocks of 1024
// frames with 8 ahead, source programs with their default limits.
EngineBuildOptions audition_options(bool scene_document) {
    EngineBuildOptions options;
    // Needed by the next setting: source programs without track replacements are refused in the
    // preflight.
    options.replacement = ReplacementOptions{2, 0.0f};
    options.programs = CallbackLimits{256, 16384, 64};
    options.render_ahead = RenderAheadOptions{RenderAheadMode::Engine, 1024, 8};
    options.scene_document = scene_document;
    return options;
}

TEST(OutputRequest, EveryRoadBuildsAnEngineThatStartsRenderingAhead) {
    for (const bool scene_document : {false, true}) {
        SCOPED_TRACE(scene_document ? "scene document" : "direct");
        auto request = build_for_output(strings(), audition_options(scene_document),
                                        DeviceHandle{"default"}, std::nullopt, rate);
        ASSERT_TRUE(request.has_value()) << request.error().message();
        EXPECT_EQ(request->device().name, "default");
        EXPECT_EQ(request->sample_rate(), rate);

        auto engine = request->build_engine();
        ASSERT_TRUE(engine.has_value()) << engine.error().message();
        EXPECT_EQ(engine->tracks().size(), 6u);
        if (scene_document) {
            // Encodes a second, separately made but equal description with the same rate and
            // prepared options. The digests agree only if the encoding depends on the content and
            // if `build_for_output` prepared the description in the same way.
            auto expected = SceneDocument::encode_digest(
                rate, strings(), SceneEngine::prepare_description(audition_options(true)));
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(request->scene_digest(), expected->digest);
        } else {
            // The direct road encodes no document, so there is no digest to report.
            EXPECT_FALSE(request->scene_digest().has_value());
        }

        auto output =
            PreparedOutput::start(std::move(*engine), rate, 0, request->prepare_options());
        ASSERT_TRUE(output.has_value()) << output.error().message();
        EXPECT_TRUE(output->feed().renders_ahead());
        EXPECT_NE(output->telemetry().programs, nullptr);
        EXPECT_EQ(output->error_text(), std::nullopt);
    }
}

TEST(OutputRequest, WithAPoolEveryRoadBuildsUnderIt) {
    for (const bool scene_document : {false, true}) {
        SCOPED_TRACE(scene_document ? "scene document" : "direct");
        const dsp_core::MemoryBudget budget = pool();
        // Without tracks the build has nothing to charge for an instrument, so both roads can
        // succeed and the engine's pool can be examined.
        auto empty = build_for_output(EngineDescription{}, audition_options(scene_document), {},
                                      budget, rate);
        ASSERT_TRUE(empty.has_value()) << empty.error().message();
        auto engine = empty->build_engine();
        ASSERT_TRUE(engine.has_value()) << engine.error().message();
        ASSERT_TRUE(engine->resource_budget().has_value());
        EXPECT_TRUE(engine->resource_budget()->shares_state_with(budget));

        // The pool passes the preflight, and the build says why the guitar
        // kinds cannot be charged to it.
        auto guitars =
            build_for_output(strings(), audition_options(scene_document), {}, budget, rate);
        ASSERT_TRUE(guitars.has_value()) << guitars.error().message();
        auto refused = guitars->build_engine();
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(),
                  "this instrument has no admitted synthesis storage layout");
    }
}

TEST(OutputRequest, TheEffectHandoffFlagReachesThePreparedOutput) {
    for (const bool effect_handoff : {false, true}) {
        SCOPED_TRACE(effect_handoff ? "asked for" : "not asked for");
        // The direct feed, so that the test thread renders the blocks.
        EngineBuildOptions options = audition_options(false);
        options.render_ahead.reset();
        // Capacity 0 still asks for recording. Without it there would be no recorder whose flags
        // could be read at the end of the test.
        options.recording = 0;
        options.effect_handoff = effect_handoff;
        auto request = build_for_output(strings(), options, {}, std::nullopt, rate);
        ASSERT_TRUE(request.has_value()) << request.error().message();
        EXPECT_EQ(request->prepare_options().effect_handoff, effect_handoff);
        auto engine = request->build_engine();
        ASSERT_TRUE(engine.has_value()) << engine.error().message();
        auto output =
            PreparedOutput::start(std::move(*engine), rate, 0, request->prepare_options());
        ASSERT_TRUE(output.has_value()) << output.error().message();
        if (!effect_handoff) {
            EXPECT_FALSE(output->effect_handoff().has_value());
            continue;
        }
        ASSERT_TRUE(output->effect_handoff().has_value());
        // A reference into `output`, which has to stay alive for as long as the channel is used.
        EffectHandoffChannel& channel = *output->effect_handoff();
        EXPECT_EQ(channel.publisher.slot_count(), PreparedOutput::effect_handoff_slots);
        EXPECT_EQ(channel.identity->track_count, 6U);

        // A chain handed over reaches the running engine at the next block,
        // and the recorder places it in the take.
        const fx_core::EffectGraphDocument reverb{
            1,
            {fx_core::EffectNodeDocument{
                 0, fx_core::EffectKind::of(fx_core::EffectKindTag::Input), {}, {}},
             fx_core::EffectNodeDocument{1,
                                         fx_core::EffectKind::of(fx_core::EffectKindTag::Reverb),
                                         {{fx_core::EffectParameterKey::Mix, 0.3}},
                                         {{0, 1.0}}}},
            1};
        // The hand-off is prepared against the identity of this output's own channel, the same
        // object whose generation is read after the block.
        auto handoff = EffectHandoff::prepare(
            channel.identity,
            fx_core::EffectBuses{{fx_core::EffectBus{fx_core::EffectBusTarget::master(), reverb}}});
        ASSERT_TRUE(handoff.has_value());
        // Publishing gives up ownership through the `unique_ptr`; from here on the test sees the
        // chain just through its effects.
        ASSERT_TRUE(channel.publisher.publish(std::make_unique<EffectHandoff>(std::move(*handoff)))
                        .has_value());
        std::vector<float> left(256), right(256);
        // This read renders the block on the calling thread, and that is when the published chain
        // is taken up. The generation and the recorder's flag are therefore checked after it, with
        // no waiting for another thread.
        output->feed().read_stereo(left, right);
        EXPECT_EQ(channel.identity->generation.load(), 1U);
        EXPECT_NE(output->recording()->flags() & bits(RecorderFlag::Structure), 0U);
    }
}

} // namespace output_build_test
} // namespace
} // namespace synth_core::output
