// Effect buses in the scene document: a scene with buses is version 2 and
// carries their JSON text; their storage is checked before anything is
// written.
#include <synth_core/synth/scene/scene_document.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace synth_core {
namespace {
namespace scene_effect_buses_test {

using fx_core::EffectBus;
using fx_core::EffectBuses;
using fx_core::EffectBusTarget;
using fx_core::EffectGraphDocument;
using fx_core::EffectKind;
using fx_core::EffectNodeDocument;
using T = fx_core::EffectKindTag;

EngineDescription one_pluck() {
    EngineDescription description;
    description.tracks.push_back(TrackDescription{
        InstrumentDescription{InstrumentParameters::pluck(PluckParams{}), 0}, {}, 1.0F});
    return description;
}

// An input and `echoes` echoes of 5 s in a row.
EffectGraphDocument echoes(std::uint32_t count) {
    EffectGraphDocument graph{1, {EffectNodeDocument{0, EffectKind::of(T::Input), {}, {}}}, count};
    for (std::uint32_t id = 1; id <= count; ++id) {
        graph.nodes.push_back(
            EffectNodeDocument{id, EffectKind::echo(5000.0F), {}, {{id - 1, 1.0}}});
    }
    return graph;
}

TEST(SceneEffectBuses, BusesMakeVersionTwoWithTheirText) {
    EngineOptions options;
    options.effect_buses = EffectBuses{{EffectBus{EffectBusTarget::master(), echoes(1)}}};
    const std::string text = options.effect_buses.to_json();
    auto scene = SceneDocument::encode_digest(48000, one_pluck(), options);
    ASSERT_TRUE(scene.has_value()) << message(scene.error());
    const std::vector<std::uint8_t>& bytes = *scene->document;
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(bytes[12], 2);
    const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    ASSERT_NE(at, bytes.end());
    // Its length, as four bytes lowest first, comes right before it.
    const auto offset = static_cast<std::size_t>(at - bytes.begin());
    ASSERT_GE(offset, 4U);
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        length |= std::uint32_t{bytes[offset - 4 + i]} << (8 * i);
    }
    EXPECT_EQ(length, text.size());
}

TEST(SceneEffectBuses, RefusedBuses) {
    struct Case {
        const char* name;
        EffectBuses buses;
        std::uint32_t rate;
        std::string text;
    };
    // Three graphs of four long echoes each keep within 64 MiB at 384 kHz,
    // together they pass 128 MiB.
    EffectBuses heavy;
    EngineDescription three = one_pluck();
    three.tracks.push_back(three.tracks[0]);
    three.tracks.push_back(three.tracks[0]);
    for (std::uint8_t track = 0; track < 3; ++track) {
        heavy.buses.push_back(EffectBus{EffectBusTarget::on_track(track), echoes(4)});
    }
    const Case cases[] = {
        {"a bus for a track the scene lacks",
         EffectBuses{{EffectBus{EffectBusTarget::on_track(1), echoes(1)}}}, 48000,
         "invalid effect graph: unknown effect track"},
        {"storage past its limit", heavy, 384000,
         "effect graph exceeds its document/node/connection/history limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineOptions options;
        options.effect_buses = c.buses;
        const EngineDescription description = c.buses.buses.size() == 3 ? three : one_pluck();
        auto scene = SceneDocument::encode_digest(c.rate, description, options);
        ASSERT_FALSE(scene.has_value());
        EXPECT_NE(message(scene.error()).find(c.text), std::string::npos) << message(scene.error());
    }
}

} // namespace scene_effect_buses_test
} // namespace
} // namespace synth_core
