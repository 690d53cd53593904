// Modular tracks in the scene document: the contract their patches ask for,
// the features a contract admits, and the embedded patch text with its
// schema, its checks and its limit.
#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/scene/scene_document.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include "modular_test_support.hpp"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace synth_core {
namespace {
namespace scene_modular_track_test {

namespace m = synth_core::modular;

// Scenes in these tests are encoded at this one rate, so any difference in their bytes or outcome
// comes from the description, the options, the contract or the processor's floating-point mode.
constexpr std::uint32_t rate = 48000;

// The copy through memcpy works at any offset, aligned or not, and takes the bytes in the host's
// order. There is no range check, so the caller makes sure that four bytes follow `at`.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::uint64_t u64_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// A patch as it stands in a compiled patch: the document only, which is
// all the scene reads.
std::shared_ptr<const m::CompiledPatch> holding(m::ModularPatch document) {
    // Nothing is compiled here, so a test can hold a patch at any schema, or an invalid one, and
    // leave it to the scene's own checks to judge it.
    auto compiled = std::make_shared<m::CompiledPatch>();
    compiled->document = std::move(document);
    return compiled;
}

// Changes the version number and nothing else in the oscillator patch, so cases built from it
// differ by schema alone.
m::ModularPatch at_schema(std::uint32_t schema) {
    m::ModularPatch patch = modular_test_support::oscillator_patch();
    patch.schema_version = schema;
    return patch;
}

// The pointer goes through unchecked. The test of a description without a patch relies on that to
// pass a null one.
TrackDescription modular_track(std::shared_ptr<const m::CompiledPatch> patch,
                               std::uint64_t voices = 0) {
    return TrackDescription{InstrumentDescription::modular(std::move(patch), voices), {}, 1.0f};
}

EngineDescription with_tracks(std::vector<TrackDescription> tracks) {
    EngineDescription description;
    description.tracks = std::move(tracks);
    return description;
}

// One embedded patch: its kind byte, voice count and text.
struct EmbeddedPatch {
    // Starts at 0xFF, so a failed search cannot pass for the kind 0 that the tests expect.
    std::uint8_t kind = 0xFF;
    std::uint64_t voices = 0;
    std::string text;
};

// The patch of the document's only modular track, found by its opening.
EmbeddedPatch embedded(const std::vector<std::uint8_t>& bytes) {
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The thirteen bytes before the text are its header: one for the kind, eight for the voices,
    // four for the length. A match closer to the start than that has no room for them, and the
    // subtractions below would wrap around.
    const std::size_t at = all.find("{\n  \"schema_version\": ");
    if (at == std::string_view::npos || at < 13) {
        ADD_FAILURE() << "no patch text in the document";
        return {};
    }
    const std::uint32_t length = u32_at(bytes, at - 4);
    // The text is cut by the length stored in the document rather than by looking for its end, so
    // a wrong length shows up as a wrong text in the caller's comparison.
    return {bytes[at - 13], u64_at(bytes, at - 12), std::string(all.substr(at, length))};
}

// A refusal is recorded as a failure with its message and an empty vector comes back. EXPECT is
// used because ASSERT needs a function that returns void.
std::vector<std::uint8_t> encoded(const EngineDescription& description, std::uint32_t contract) {
    auto scene = SceneDocument::encode(rate, description, {}, contract);
    EXPECT_TRUE(scene.has_value()) << (scene ? "" : message(scene.error()));
    return scene ? scene->bytes : std::vector<std::uint8_t>{};
}

// Success becomes the word "written", so one string comparison covers both outcomes and a mismatch
// prints the actual refusal.
std::string refusal(const EngineDescription& description, std::uint32_t contract) {
    auto scene = SceneDocument::encode(rate, description, {}, contract);
    return scene ? std::string("written") : message(scene.error());
}

// No contract is passed to the encoder, so it has to derive one. The result is read back from the
// four bytes at offset 16 of the finished document; 0 stands for a failed encoding and matches
// none of the expected contracts.
std::uint32_t derived_contract(const EngineDescription& description,
                               const EngineOptions& options = {}) {
    auto scene = SceneDocument::encode_digest(rate, description, options);
    EXPECT_TRUE(scene.has_value()) << (scene ? "" : message(scene.error()));
    return scene ? u32_at(*scene->document, 16) : 0;
}

// A compiled patch with one prepared wavetable mixture (a sine table),
// built in the default floating-point mode.
std::shared_ptr<const m::CompiledPatch> with_mixture(m::ModularPatch document) {
    // One full sine cycle in 256 samples: index 64 gives the peak of 1, index 192 the trough of
    // -1.
    std::vector<float> sine(256);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        sine[i] =
            static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 256.0));
    }
    // The build has to run before a test changes the processor's mode, so callers create the patch
    // outside the scope of a ControlWord.
    auto mixture = wavetable::WavetableTemplate::build(std::vector<std::vector<float>>{sine});
    EXPECT_TRUE(mixture.has_value());
    auto compiled = std::make_shared<m::CompiledPatch>();
    compiled->document = std::move(document);
    compiled->wavetables.push_back({m::WavetableId{1}, mixture ? *mixture : nullptr});
    return compiled;
}

// Sets MXCSR bits for the life of the object, and restores the word.
class ControlWord {
public:
    // The old word is saved first and the new bits are added to it, so the rounding mode and
    // exception masks stay as they were. MXCSR belongs to the thread, so other threads are not
    // affected.
    explicit ControlWord(unsigned set) : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | set); }
    // Restoring in the destructor brings the old mode back on every way out of the scope.
    ~ControlWord() { _mm_setcsr(saved_); }
    // A copy would write the saved word back a second time, possibly over a mode set in between.
    ControlWord(const ControlWord&) = delete;
    ControlWord& operator=(const ControlWord&) = delete;

private:
    unsigned saved_;
};

// Bit 15 of MXCSR: a result too small for a normal number becomes zero.
constexpr unsigned flush_to_zero = 0x8000;
// Bit 6 of MXCSR: denormal operands are read as zero.
constexpr unsigned denormals_are_zero = 0x0040;
// Bits 0 to 5 of MXCSR: the exception flags. They record what past operations ran into and do not
// alter the results of later ones.
constexpr unsigned sticky_flags = 0x003F;

// The scene puts its own prefix before the patch error's message. The MixtureArithmetic test
// checks the part after that prefix directly on the compiled patch.
constexpr std::string_view arithmetic_refusal =
    "invalid scene description: invalid modular patch: wavetable mixture preparation: "
    "UnsupportedArithmetic";

} // namespace scene_modular_track_test
using namespace scene_modular_track_test;

TEST(SceneModularTrack, ASchema12PatchIsWrittenAtSchema27InEveryContract) {
    // This patch goes through the real compiler instead of `holding`, so the scene is given the
    // document that compilation leaves behind.
    const auto compiled =
        std::make_shared<m::CompiledPatch>(modular_test_support::compile_or_fail(at_schema(12)));
    const EngineDescription description = with_tracks({modular_track(compiled, 100)});
    // Both ends are included. The written schema has to be 27 under the lowest contract as well as
    // the highest, so it does not follow the contract for a patch this old.
    for (std::uint32_t contract = SceneDocument::min_contract;
         contract <= SceneDocument::max_contract; ++contract) {
        SCOPED_TRACE(contract);
        const EmbeddedPatch patch = embedded(encoded(description, contract));
        EXPECT_EQ(patch.kind, 0);
        EXPECT_EQ(patch.voices, 100u); // as held, not as built
        EXPECT_TRUE(patch.text.starts_with("{\n  \"schema_version\": 27,\n  \"name\": "));
        EXPECT_EQ(patch.text.back(), '}');
    }
}

TEST(SceneModularTrack, TheEmbeddedTextIsThePatchWriterOfTheCanonicalDocument) {
    const auto compiled =
        std::make_shared<m::CompiledPatch>(modular_test_support::compile_or_fail(at_schema(33)));
    std::string expected;
    // The expected text comes from the patch's own writer applied to the compiled document, so the
    // scene may not reformat or reorder anything when it embeds it.
    ASSERT_TRUE(compiled->document.serialize(expected).has_value());
    // Contract 28 is the one that schema 33 asks for.
    const auto bytes = encoded(with_tracks({modular_track(compiled)}), 28);
    EXPECT_EQ(embedded(bytes).text, expected);
    // A second encoding from a newly built description gives the same bytes, so nothing that
    // changes from run to run may enter the document.
    EXPECT_EQ(bytes, encoded(with_tracks({modular_track(compiled)}), 28));
}

TEST(SceneModularTrack, TheContractFollowsTheHighestPatchSchema) {
    struct Case {
        std::vector<std::uint32_t> schemas;
        std::uint32_t contract;
    };
    // With no modular track the contract is 23, and schemas up to 27 do not raise it. With several
    // tracks the highest demand wins, wherever it stands: {27, 30} gives the larger of 23 and 25,
    // and {46, 29} stays at 41.
    const Case cases[] = {
        {{}, 23},       {{27}, 23}, {{12, 27}, 23}, {{28}, 24}, {{29}, 25},     {{30}, 25},
        {{27, 30}, 25}, {{31}, 26}, {{39}, 34},     {{46}, 41}, {{46, 29}, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.schemas));
        std::vector<TrackDescription> tracks;
        for (const std::uint32_t schema : c.schemas) {
            tracks.push_back(modular_track(holding(at_schema(schema))));
        }
        // The contract is read from an encoded document, so these patches must pass the encoder's
        // checks too, not just the derivation.
        EXPECT_EQ(derived_contract(with_tracks(std::move(tracks))), c.contract);
    }
}

TEST(SceneModularTrack, ContractOfEachSchemaAndTheMomentLimits) {
    // Indexed by schema minus 28. Schemas 29 and 30 share contract 25, so the distance between
    // schema and contract grows from 4 to 5 there: 28 gives 24, while 46 gives 41.
    const std::uint32_t expected[] = {24, 25, 25, 26, 27, 28, 29, 30, 31, 32,
                                      33, 34, 35, 36, 37, 38, 39, 40, 41};
    for (std::uint32_t schema = 28; schema <= 46; ++schema) {
        SCOPED_TRACE(schema);
        EXPECT_EQ(SceneDocument::contract_for_schema(schema), expected[schema - 28]);
    }
    // Schemas below the table share the floor of 23. Schema 47, just past it, gives 28 and does
    // not continue the row.
    EXPECT_EQ(SceneDocument::contract_for_schema(0), 23u);
    EXPECT_EQ(SceneDocument::contract_for_schema(27), 23u);
    EXPECT_EQ(SceneDocument::contract_for_schema(47), 28u);

    // Moment limits raise a contract below 29 to 28 and keep a later one.
    EngineOptions options;
    // The budget is optional and starts out empty, so it has to be created before a limit can be
    // stored in it.
    options.work_budget.emplace();
    (*options.work_budget)[WorkDimension::MomentSteps] = 1000;
    // Schema 29 alone asks for 25, and the moment limit lifts that to 28.
    EXPECT_EQ(SceneDocument::derive_contract(with_tracks({modular_track(holding(at_schema(29)))}),
                                             options),
              28u);
    // Schema 34 already asks for 29, which is above 28, so the limit changes nothing.
    EXPECT_EQ(SceneDocument::derive_contract(with_tracks({modular_track(holding(at_schema(34)))}),
                                             options),
              29u);
}

TEST(SceneModularTrack, AContractAdmitsOnlyFeaturesUpToItsHighestSchema) {
    using K = m::ModularNodeKind;
    // The refusing contract is one below the first that admits the feature's schema. Schema 44
    // needs contract 39, so 38 is the last to refuse it; schema 27 needs 23, so 22 is.
    struct Case {
        std::string name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*add)(m::ModularPatch&);
        std::uint32_t refused_at; // the highest contract that refuses it; 0 for none
    };
    const Case cases[] = {
        {"comb resonator (27)",
         [](m::ModularPatch& p) {
             p.nodes.push_back(modular_test_support::node(5, {K::CombResonator{}}));
         },
         22},
        {"stochastic origin (28)", [](m::ModularPatch& p) { p.nodes[0].stochastic_identity = 3; },
         23},
        {"moment source (33)",
         [](m::ModularPatch& p) { p.nodes[0].phase_source_law = m::PhaseSourceLaw::Moment20; }, 27},
        {"binary64 mappings (44)",
         [](m::ModularPatch& p) { p.mapping_precision = m::NumericPrecision::Binary64; }, 38},
        {"binary64 FM numerics (46)",
         [](m::ModularPatch& p) { p.nodes[0].fm_numerics = m::NodeNumerics::Binary64; }, 40},
        // Left to validation: features before 15 and the balanced reduction.
        {"additive (6)",
         [](m::ModularPatch& p) {
             p.nodes.push_back(modular_test_support::node(5, {K::Additive{}}));
         },
         0},
        {"balanced reduction (30)",
         [](m::ModularPatch& p) {
             p.samples.push_back({});
             p.samples.back().reduction = m::SampleReduction::BalancedF64;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each patch claims schema 46, yet the cases with 0 pass under every contract. This check
        // therefore looks at the features in use and not at the version number, which the encoder
        // tests separately.
        m::ModularPatch patch = at_schema(46);
        c.add(patch);
        const EngineDescription description = with_tracks({modular_track(holding(patch))});
        for (std::uint32_t contract = SceneDocument::min_contract;
             contract <= SceneDocument::max_contract; ++contract) {
            const bool refused = contract <= c.refused_at;
            EXPECT_EQ(SceneDocument::check_contract(contract, description).has_value(), !refused)
                << "contract " << contract;
        }
    }
    // These two contracts are refused even for a description with no tracks, so the number itself
    // is out of range.
    EXPECT_FALSE(SceneDocument::check_contract(9, {}).has_value());
    EXPECT_FALSE(SceneDocument::check_contract(42, {}).has_value());
}

TEST(SceneModularTrack, APatchNewerThanALaterContractIsRefusedAndAnEarlierOneRaised) {
    // Schema 31 asks for contract 26, so 25 is the nearest contract that must refuse it and 26 the
    // first that writes it.
    const EngineDescription newer = with_tracks({modular_track(holding(at_schema(31)))});
    EXPECT_EQ(refusal(newer, 25), "unsupported scene schema or engine/work-model contract");
    EXPECT_EQ(refusal(newer, 26), "written");
    // Below contract 24 the copy takes the contract's schema, and validation
    // brings it to 27.
    EXPECT_TRUE(embedded(encoded(newer, 23)).text.starts_with("{\n  \"schema_version\": 27,\n"));
}

TEST(SceneModularTrack, ValidationAndWriterRefusalsBecomeInvalidDescriptions) {
    m::ModularPatch invalid = at_schema(27);
    // Binary64 parameters are not valid at schema 27. Only the start of the message is compared,
    // so the wording of the particular rule may change.
    invalid.nodes[0].parameters = m::AuthoredParameters::binary64({});
    const std::string validation = refusal(with_tracks({modular_track(holding(invalid))}), 23);
    EXPECT_TRUE(validation.starts_with("invalid scene description: invalid modular patch: "))
        << validation;

    // This patch passes validation and fails later, in the writer, so its message lacks the
    // "invalid modular patch" part seen above.
    m::ModularPatch beyond_bound = at_schema(27);
    beyond_bound.modulations.push_back(modular_test_support::modulation(
        1, 0, 2, m::NodeParameter{m::ParameterId::PartialRatio, 64}));
    EXPECT_EQ(refusal(with_tracks({modular_track(holding(beyond_bound))}), 23),
              "invalid scene description: indexed parameter exceeds its bound");
}

TEST(SceneModularTrack, AModularDescriptionWithoutAPatchCannotBeDescribed) {
    // Deriving a contract has to cope with a null patch and treats it like a track with no
    // demands, giving 23. The refusal comes when the scene is encoded.
    const EngineDescription description =
        with_tracks({modular_track(std::shared_ptr<const m::CompiledPatch>{})});
    EXPECT_EQ(SceneDocument::derive_contract(description, {}), 23u);
    EXPECT_NE(refusal(description, 23), "written");
}

TEST(MixtureArithmetic, OnlyAPreparedMixtureNeedsTheDefaultMode) {
    // Both hold the same document; the prepared wavetable is the sole difference, so different
    // answers below must come from it.
    const auto mixed = with_mixture(at_schema(33));
    const auto plain = holding(at_schema(33));
    EXPECT_TRUE(mixed->has_prepared_mixture());
    EXPECT_FALSE(plain->has_prepared_mixture());
    EXPECT_TRUE(mixed->check_mixture_arithmetic().has_value());

    struct Case {
        std::string name;
        unsigned set;
        bool refused;
    };
    // Either denormal mode changes arithmetic and is refused. Flags left over from earlier
    // calculations do not, so a check that compared the whole control word would wrongly fail the
    // last case.
    const Case cases[] = {
        {"flush to zero", flush_to_zero, true},
        {"denormals are zero", denormals_are_zero, true},
        {"sticky exception flags", sticky_flags, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Results are collected inside the scope and judged after it, so the test framework runs
        // in the normal mode.
        unsigned before = 0;
        unsigned after = 0;
        std::expected<void, m::PatchError> mixed_check;
        std::expected<void, m::PatchError> plain_check;
        {
            const ControlWord mode(c.set);
            // Read after the mode is set, so the comparison with `after` also covers the exception
            // flags: a calculation inside the check that raised a new flag would show up.
            before = _mm_getcsr();
            mixed_check = mixed->check_mixture_arithmetic();
            plain_check = plain->check_mixture_arithmetic();
            after = _mm_getcsr();
        }
        EXPECT_EQ(after, before); // read only
        EXPECT_TRUE(plain_check.has_value());
        EXPECT_EQ(mixed_check.has_value(), !c.refused);
        if (!mixed_check) {
            EXPECT_EQ(mixed_check.error().message(),
                      "invalid modular patch: wavetable mixture preparation: "
                      "UnsupportedArithmetic");
        }
    }
}

TEST(SceneModularTrack, UnderFlushToZeroAMixtureTrackIsRefusedBeforeValidation) {
    // Invalid as well, so that a validation run first would name that.
    m::ModularPatch invalid = at_schema(27);
    invalid.nodes[0].parameters = m::AuthoredParameters::binary64({});
    const EngineDescription mixed = with_tracks({modular_track(with_mixture(invalid))});
    const EngineDescription plain = with_tracks({modular_track(holding(at_schema(27)))});
    std::string mixed_refusal;
    std::string plain_result;
    {
        // Both descriptions are complete before the mode changes, so only the encoding runs under
        // flush to zero.
        const ControlWord mode(flush_to_zero);
        mixed_refusal = refusal(mixed, 23);
        plain_result = refusal(plain, 23);
    }
    EXPECT_EQ(mixed_refusal, arithmetic_refusal);
    // A track without a mixture is still written in this mode, so the refusal belongs to the
    // mixture and not to the mode alone.
    EXPECT_EQ(plain_result, "written");
}

TEST(SceneModularTrack, APatchTextAbove64MiBIsRefused) {
    m::ModularPatch patch = at_schema(27);
    std::string base;
    // Measures the text of the validated patch, which is what gets embedded. Taking the name's
    // length off leaves the size of everything else; if that were 2000 bytes, the name would be
    // filled to the limit minus 2000. The letter n needs no JSON escape, so each one adds exactly
    // one byte.
    ASSERT_TRUE(patch.validate()->serialize(base).has_value());
    // Exactly at the limit, then one byte beyond it.
    patch.name.assign(SceneDocument::max_patch_text - (base.size() - patch.name.size()), 'n');
    const auto at_limit =
        SceneDocument::encode(rate, with_tracks({modular_track(holding(patch))}), {}, 23);
    // Has to stop the test on failure, since the next line reads the document.
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_EQ(embedded(at_limit->bytes).text.size(), SceneDocument::max_patch_text);

    patch.name.push_back('n');
    EXPECT_EQ(refusal(with_tracks({modular_track(holding(std::move(patch)))}), 23),
              "scene exceeds its bounded document/assets/notes limit");
}

} // namespace
} // namespace synth_core
