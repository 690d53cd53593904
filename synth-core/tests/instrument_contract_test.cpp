// The instrument interface's defaults and the parameter record's numbering.
#include <synth_core/synth/generation/guitar_string_synth.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace {
namespace instrument_contract_test {

using namespace synth_core;

// An instrument that answers only the operations every instrument must.
class BareInstrument final : public InstrumentModel {
public:
    // These overrides do nothing or return a constant, so whatever else the test sees comes from
    // the interface's own defaults. A new operation without a default would leave this class
    // abstract and stop the build.
    void note_on(std::uint8_t, float, float) noexcept override {}
    void note_off(std::uint8_t) noexcept override {}
    void release_all() noexcept override {}
    void silence_all() noexcept override {}
    void set_parameters(const InstrumentParameters&) noexcept override {}
    void render(std::span<float>, std::span<float>) noexcept override {}
    [[nodiscard]] bool is_silent() const noexcept override { return true; }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override { return 0; }
    [[nodiscard]] bool is_key_active(std::uint8_t) const noexcept override { return false; }
    void reset() noexcept override {}
};

// The defaults a non-modular instrument gives, whether it overrides other
// operations or not.
void expect_non_modular_answers(InstrumentModel& instrument) {
    // The instrument arrives as a reference to the interface, so each call is dispatched virtually
    // and an override in the concrete class would be noticed.
    EXPECT_FALSE(instrument.input_profile().has_value());
    EXPECT_FALSE(instrument.admit_layout());
    // The outer result reports success and the inner value is false: having no layout to admit is
    // an answer, not an error.
    const auto admitted = instrument.try_admit_layout();
    // A failed ASSERT leaves only this helper; the calling test carries on with its own checks.
    ASSERT_TRUE(admitted.has_value());
    EXPECT_FALSE(*admitted);
    EXPECT_EQ(instrument.staged_view(), nullptr);

    const auto probed = instrument.probe(ProbeRequest{});
    ASSERT_FALSE(probed.has_value());
    EXPECT_EQ(message(probed.error()), "instrument does not support modular probes");
    const auto observed = instrument.observe(ProbeRequest{});
    ASSERT_FALSE(observed.has_value());
    EXPECT_EQ(message(observed.error()), "instrument does not support modular probes");

    EXPECT_FALSE(instrument.work_model().has_value());
    MappingContinuation continuation;
    // Both calls run, preflight first, before the loop body sees either result, and they share one
    // continuation. Both must refuse with the same message.
    for (const auto& mapped :
         {instrument.preflight_mapping(continuation), instrument.install_mapping(continuation)}) {
        ASSERT_FALSE(mapped.has_value());
        EXPECT_EQ(message(mapped.error()), "mapping continuation requires a modular instrument");
    }
    // The remaining operations refuse by returning false, so a caller can offer a chord-wide
    // expression or an identified note without knowing the instrument's kind.
    EXPECT_FALSE(instrument.accepts_track_layout());
    EXPECT_FALSE(instrument.global_expression(ExpressionValues{1.0f, 0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(instrument.accepts_identified_notes());
    EXPECT_FALSE(instrument.identified_event(TrackNoteEvent{0}));
    EXPECT_FALSE(instrument.identified_note_present(0x8000000000000001u));
    EXPECT_EQ(instrument.latency(), 0.0f);
    EXPECT_TRUE(instrument.retriggers_in_place());
}

TEST(InstrumentModel, DefaultsOfAnInstrumentThatOverridesNothing) {
    BareInstrument bare;
    expect_non_modular_answers(bare);
    // These two checks stay out of the shared helper because an instrument may override them and
    // still be non-modular, as the string model does with sustain.
    EXPECT_FALSE(bare.handles_sustain());
    EXPECT_FALSE(bare.reuses_sounding_voice());
}

TEST(InstrumentModel, FretboardStringModelKeepsTheNonModularDefaults) {
    // Held through the interface pointer, so the checks see what a host would see and not
    // functions of the concrete class.
    std::unique_ptr<InstrumentModel> string =
        std::make_unique<GuitarStringSynth>(GuitarConfig{}, 48000.0f);
    expect_non_modular_answers(*string);
    EXPECT_TRUE(string->handles_sustain());
}

TEST(InstrumentParameters, VariantNumbersFollowTheInstrumentKinds) {
    struct Case {
        InstrumentParameters parameters;
        std::uint32_t variant;
    };
    using Block = InstrumentParameters::Block;
    // Kinds 5 and 8 are made by their named functions and the others by position in the variant.
    // Reordering the variant's alternatives would therefore break the numbering checked here for
    // those two kinds.
    const Case cases[] = {
        {{Block{std::in_place_index<0>}}, 0},
        {{Block{std::in_place_index<1>}}, 1},
        {{Block{std::in_place_index<2>}}, 2},
        {{Block{std::in_place_index<3>}}, 3},
        {{Block{std::in_place_index<4>}}, 4},
        {InstrumentParameters::guitar_synth(GuitarConfig{}), 5},
        {{Block{std::in_place_index<6>}}, 6},
        {{Block{std::in_place_index<7>}}, 7},
        {InstrumentParameters::guitar_string(GuitarConfig{}), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        EXPECT_EQ(static_cast<std::uint32_t>(c.parameters.variant()), c.variant);
        // Kinds 5 and 8 are both built from a GuitarConfig, yet only 8 may return it here; the
        // accessor goes by the kind, not by the configuration's type.
        EXPECT_EQ(c.parameters.guitar_string_config() != nullptr, c.variant == 8);
    }
}

} // namespace instrument_contract_test
} // namespace
