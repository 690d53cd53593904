// The compact JSON text of effect buses, byte for byte.
#include <fx_core/graph/buses/effect_buses.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {
namespace graph_effect_buses_json_test {

using fx_core::EffectBus;
using fx_core::EffectBuses;
using fx_core::EffectBusTarget;
using fx_core::EffectGraphDocument;
using fx_core::EffectKind;
using fx_core::EffectKindTag;
using fx_core::EffectNodeDocument;
using K = fx_core::EffectParameterKey;

// JSON has no way to write NaN or an infinity, so the gain table expects the word null for these
// two and for negative infinity.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The smallest graph used here: node 0 is both the input and the output. A test that appends a
// second node must also move `output`, which otherwise still names the input.
EffectGraphDocument input_only() {
    return EffectGraphDocument{
        1, {EffectNodeDocument{0, EffectKind::of(EffectKindTag::Input), {}, {}}}, 0};
}

// Wraps the graph in a single master bus, so a test compares against one known envelope and varies
// the graph alone.
std::string master_json(const EffectGraphDocument& graph) {
    return EffectBuses{{EffectBus{EffectBusTarget::master(), graph}}}.to_json();
}

// The text of a master bus whose graph is an input (id 0) feeding node 1.
std::string input_then(const std::string& node_json) {
    // `node_json` has to be one complete object without a comma of its own, because the prefix
    // already ends in one and the suffix closes the list. The output is fixed at 1, so the
    // appended node needs id 1; the kinds test uses another id and therefore spells out its whole
    // text.
    return R"({"buses":[{"bus":"master","graph":{"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)" +
           node_json + R"(],"output":1}}]})";
}

TEST(EffectBusesJson, NoBusesIsTwelveBytes) {
    const std::string text = EffectBuses{}.to_json();
    EXPECT_EQ(text, R"({"buses":[]})");
    // Brace 1, quoted key 7, colon 1, brackets 2 and brace 1 make 12, which leaves no room for a
    // space or a closing newline.
    EXPECT_EQ(text.size(), 12U);
}

TEST(EffectBusesJson, SingleInputMasterBus) {
    EXPECT_EQ(
        master_json(input_only()),
        R"({"buses":[{"bus":"master","graph":{"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]}],"output":0}}]})");
}

TEST(EffectBusesJson, TrackBusesNameTheirTrack) {
    // The master is written as a plain string and a track as an object holding its index. The
    // expected text keeps the two buses in the order they are listed here.
    const EffectBuses buses{{EffectBus{EffectBusTarget::on_track(3), input_only()},
                             EffectBus{EffectBusTarget::master(), input_only()}}};
    const std::string graph =
        R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]}],"output":0})";
    EXPECT_EQ(buses.to_json(), R"({"buses":[{"bus":{"track":3},"graph":)" + graph +
                                   R"(},{"bus":"master","graph":)" + graph + "}]}");
}

TEST(EffectBusesJson, ParametersFollowKeyOrderWhateverTheInsertionOrder) {
    EffectNodeDocument gain{1, EffectKind::of(EffectKindTag::Gain), {}, {{0, 1.0}}};
    // Pan goes in before level, yet the expected text has level first: the order has to come from
    // the keys.
    gain.parameters.emplace(K::Pan, 0.0);
    gain.parameters.emplace(K::Level, 1.0);
    EffectGraphDocument graph = input_only();
    graph.nodes.push_back(gain);
    graph.output = 1;
    EXPECT_EQ(
        master_json(graph),
        input_then(
            R"({"id":1,"kind":"gain","parameters":{"level":1.0,"pan":0.0},"inputs":[{"source":0,"gain":1.0}]})"));
}

// The values travel through a connection's gain. Plain decimals reach from 1e-5 up to 1e15 in
// these cases, while 1e16 and 1e-7 take an exponent, with a plus sign when it is positive. Whole
// numbers in plain form keep a ".0", and negative zero keeps its sign. The sum 0.1 + 0.2 is a
// different double from 0.3, so it needs all 17 digits to read back as itself.
TEST(EffectBusesJson, NumbersInShortestRoundTripDigits) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {-0.5, "-0.5"},
        {1e-7, "1e-7"},
        {1e16, "1e+16"},
        {120.0, "120.0"},
        {0.35, "0.35"},
        {1.5, "1.5"},
        {0.00025, "0.00025"},
        {1e-5, "0.00001"},
        {2.5e-7, "2.5e-7"},
        {1e15, "1000000000000000.0"},
        {123456789.125, "123456789.125"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-1.25e-300, "-1.25e-300"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {nan, "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EffectGraphDocument graph = input_only();
        graph.nodes.push_back({1, EffectKind::of(EffectKindTag::Mixer), {}, {{0, c.value}}});
        graph.output = 1;
        EXPECT_EQ(
            master_json(graph),
            input_then(
                std::string(
                    R"({"id":1,"kind":"mixer","parameters":{},"inputs":[{"source":0,"gain":)") +
                c.text + "}]}"));
    }
}

TEST(EffectBusesJson, KindsWithASettingAreObjectsNamedAfterTheKind) {
    struct Case {
        EffectKind kind;
        const char* text;
    };
    // Widening 0.1F to a double before printing would give 0.10000000149011612, so the digits must
    // be found in binary32. Likewise 1e12F really holds 999999995904, and the text shows its
    // shortest digits padded with zeros. The strings for kinds without a setting carry their own
    // JSON quotes, since they are pasted in as the whole kind value.
    const Case cases[] = {
        {EffectKind::echo(350.0F), R"({"echo":{"maximum_delay_ms":350.0}})"},
        // The capacity is binary32: its own shortest digits, plain from
        // 1e-6 to below 1e13.
        {EffectKind::echo(0.1F), R"({"echo":{"maximum_delay_ms":0.1}})"},
        {EffectKind::echo(1e12F), R"({"echo":{"maximum_delay_ms":1000000000000.0}})"},
        {EffectKind::echo(1e13F), R"({"echo":{"maximum_delay_ms":1e+13}})"},
        {EffectKind::echo(1e-6F), R"({"echo":{"maximum_delay_ms":0.000001}})"},
        {EffectKind::echo(1e-7F), R"({"echo":{"maximum_delay_ms":1e-7}})"},
        {EffectKind::equalizer(fx_core::FilterBandShape::LowShelf),
         R"({"equalizer":{"mode":"low_shelf"}})"},
        {EffectKind::equalizer(fx_core::FilterBandShape::Highpass),
         R"({"equalizer":{"mode":"highpass"}})"},
        {EffectKind::soft_clipper(fx_core::SoftClipperMode::Asymmetric),
         R"({"soft_clipper":{"mode":"asymmetric"}})"},
        {EffectKind::phaser(6), R"({"phaser":{"stages":6}})"},
        {EffectKind::expander(fx_core::ExpanderLookahead::Medium),
         R"({"expander":{"lookahead":"medium"}})"},
        {EffectKind::of(EffectKindTag::StereoWidth), R"("stereo_width")"},
        {EffectKind::of(EffectKindTag::EnvelopeFilter), R"("envelope_filter")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EffectGraphDocument graph = input_only();
        // The id is the largest 32-bit unsigned number, which would come out as -1 if it were
        // printed as signed. The node has no inputs, and some echo capacities lie far outside 1 to
        // 5000 ms: writing the text does not depend on the graph being one that the engine
        // accepts.
        graph.nodes.push_back({4294967295U, c.kind, {}, {}});
        graph.output = 4294967295U;
        const std::string expected =
            R"({"buses":[{"bus":"master","graph":{"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},{"id":4294967295,"kind":)" +
            std::string(c.text) + R"(,"parameters":{},"inputs":[]}],"output":4294967295}}]})";
        EXPECT_EQ(master_json(graph), expected);
    }
}

} // namespace graph_effect_buses_json_test
} // namespace
