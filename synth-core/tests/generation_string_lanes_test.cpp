// The strings of a chord rendered side by side give every string exactly the
// samples it renders alone: through attacks, re-strikes and hand-overs,
// releases that ring out within a chunk, gate ramps, configuration glides
// and segments of every length.
#include "synth/generation/string_lanes.hpp"

#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/generation/guitar_string_synth.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {
namespace generation_string_lanes_test {

using namespace synth_core;
using generation::StringLanes;

// Renders two equal sets of six strings through one script, one set string by string and the other
// through StringLanes, and requires the same bits from both. Each step first acts on both sets and
// then renders a segment, and the strings keep their state from step to step, so the order of the
// script matters. Besides the samples, the silence flag, gate and energy are compared after every
// segment. A second test checks which instruments StringLanes can find a string in.
constexpr float rate = 48000.0f;
constexpr std::array<std::uint8_t, 6> open_notes{40, 45, 50, 55, 59, 64};

// Every string gets its own pitch, pan, decay and seed, so values swapped between lanes would show
// up in the samples. Pan runs from −0.15 to 0.15 and decay from 4.5 s down to 3.25 s.
GuitarConfig string_config(std::size_t s) {
    GuitarConfig config;
    config.open_note = open_notes[s];
    config.string_index = static_cast<std::uint8_t>(s);
    config.pan = (static_cast<float>(s) - 2.5f) * 0.06f;
    config.decay_s = 4.5f - 0.25f * static_cast<float>(s);
    config.release_ms = 60.0f;
    config.seed = 1'730'458'497u + 5'943u * static_cast<std::uint32_t>(s);
    return config;
}

// Two objects of this type hold strings with equal settings and seeds, so they stay equal as long
// as they receive the same calls.
struct Strings {
    std::vector<std::unique_ptr<GuitarStringSynth>> strings;
    Strings() {
        for (std::size_t s = 0; s < open_notes.size(); ++s) {
            strings.push_back(std::make_unique<GuitarStringSynth>(string_config(s), rate));
        }
    }
};

// What happens to the strings before a segment of `frames` frames.
struct Step {
    const char* name;
    std::size_t frames;
    // It is called once for each set, so it must depend on nothing but the strings it is given.
    std::function<void(std::vector<std::unique_ptr<GuitarStringSynth>>&)> act;
};

// Each fret is added to its string's open note: fret 2 on the string tuned to 45 plays 47.
void strum(std::vector<std::unique_ptr<GuitarStringSynth>>& strings,
           const std::array<std::uint8_t, 6>& frets, float velocity) {
    for (std::size_t s = 0; s < strings.size(); ++s) {
        strings[s]->note_on(static_cast<std::uint8_t>(open_notes[s] + frets[s]), 0.0f, velocity);
    }
}

std::vector<Step> script() {
    using List = std::vector<std::unique_ptr<GuitarStringSynth>>;
    const auto nothing = [](List&) {
    };
    return {
        {"idle strings", 300, nothing},
        {"an E major strum", 256,
         [](List& s) {
             strum(s, {0, 2, 2, 1, 0, 0}, 0.8f);
         }},
        {"ringing, long segment", 1000, nothing},
        {"two strings alone", 77,
         [](List& s) {
             s[0]->note_on(45, 0.0f, 0.5f);
         }},
        {"re-struck on the same keys", 513,
         [](List& s) {
             strum(s, {0, 2, 2, 1, 0, 0}, 0.6f);
         }},
        {"new keys hand the old sound over", 256,
         [](List& s) {
             strum(s, {3, 2, 0, 0, 0, 3}, 0.9f);
         }},
        {"the highest frets: loops shorter than a chunk", 700,
         [](List& s) {
             // String 5 then plays note 88, about 1318.5 Hz, whose period is only some 36 samples
             // at 48 kHz. A chunk longer than that would need samples it has not yet produced.
             strum(s, {24, 24, 24, 24, 24, 24}, 0.7f);
         }},
        {"short segments", 1, nothing},
        {"short segments", 17, nothing},
        {"pan and level glide", 700,
         [](List& s) {
             for (std::size_t i = 0; i < s.size(); ++i) {
                 // Starting from the string's current configuration leaves pitch, pan and decay as
                 // they were. Only level, from 0.3 to 0.8 across the strings, and body mix change.
                 GuitarConfig config = s[i]->config();
                 config.level = 0.3f + 0.1f * static_cast<float>(i);
                 config.body_mix = 0.2f;
                 s[i]->apply_config(config);
             }
         }},
        {"three strings released", 12000,
         [](List& s) {
             for (std::size_t i = 0; i < 3; ++i) {
                 s[i]->note_off(s[i]->is_key_active(open_notes[i] + 3) ? open_notes[i] + 3
                                                                       : open_notes[i] + 2);
                 s[i]->release_all();
             }
         }},
        {"two strings silenced", 600,
         [](List& s) {
             s[3]->silence_all();
             s[4]->silence_all();
         }},
        {"a silenced string struck again", 256,
         [](List& s) {
             // Note 57 is fret 2 on the string tuned to 55. String 4 stays silent, so sounding and
             // silent lanes are rendered together.
             s[3]->note_on(57, 0.0f, 0.7f);
         }},
        {"everything released to silence", 48000,
         [](List& s) {
             for (auto& string : s) {
                 string->release_all();
             }
         }},
    };
}

// Bit patterns tell 0 from −0 and make equal NaNs compare equal, which a float comparison does
// not.
std::uint32_t bits(float x) {
    return std::bit_cast<std::uint32_t>(x);
}

TEST(StringLanes, EveryStringRendersTheSamplesItRendersAlone) {
    Strings alone;
    Strings together;
    // These are plain pointers into the second set, which owns the strings and outlives them here.
    std::vector<GuitarStringSynth*> lanes;
    for (const auto& string : together.strings) {
        lanes.push_back(string.get());
    }
    std::size_t at = 0;
    for (const Step& step : script()) {
        SCOPED_TRACE(std::string(step.name) + " at frame " + std::to_string(at));
        step.act(alone.strings);
        step.act(together.strings);
        // Each string has four planes: left and right alone, then left and right in lanes, so
        // string 2 uses planes 8 to 11. All are created before the spans are taken, since growing
        // the vector could leave the spans dangling.
        std::vector<std::vector<float>> planes(4 * lanes.size(),
                                               std::vector<float>(step.frames, 0.0f));
        std::vector<std::span<float>> lefts;
        std::vector<std::span<float>> rights;
        for (std::size_t s = 0; s < lanes.size(); ++s) {
            alone.strings[s]->render(planes[4 * s], planes[4 * s + 1]);
            lefts.emplace_back(planes[4 * s + 2]);
            rights.emplace_back(planes[4 * s + 3]);
        }
        StringLanes::render(lanes, lefts, rights, step.frames);
        for (std::size_t s = 0; s < lanes.size(); ++s) {
            SCOPED_TRACE(s);
            // A difference in state is reported here even if it has not reached the samples yet.
            EXPECT_EQ(alone.strings[s]->is_silent(), together.strings[s]->is_silent());
            EXPECT_EQ(bits(alone.strings[s]->gate()), bits(together.strings[s]->gate()));
            EXPECT_EQ(bits(alone.strings[s]->string().energy()),
                      bits(together.strings[s]->string().energy()));
            for (std::size_t k = 0; k < step.frames; ++k) {
                if (bits(planes[4 * s][k]) != bits(planes[4 * s + 2][k]) ||
                    bits(planes[4 * s + 1][k]) != bits(planes[4 * s + 3][k])) {
                    ADD_FAILURE() << "frame " << k << ": " << planes[4 * s][k] << " alone, "
                                  << planes[4 * s + 2][k] << " in lanes";
                    // One report per string and segment is enough, because after the first
                    // different frame the following ones would probably differ too. The failure is
                    // not fatal, so the other strings are still checked.
                    break;
                }
            }
        }
        at += step.frames;
    }
    // The script ends with a second of rendering after release, by which time a release of 60 ms
    // must have run out.
    for (const auto& string : together.strings) {
        EXPECT_TRUE(string->is_silent());
    }
}

TEST(StringLanes, TheStringBehindAnInstrumentIsFoundThroughItsSustainWrapper) {
    auto guitar_string =
        InstrumentFactory::build(InstrumentDescription::guitar_string(string_config(0)), rate);
    ASSERT_TRUE(guitar_string.has_value());
    EXPECT_NE(StringLanes::string_of(**guitar_string), nullptr);
    auto pluck = InstrumentFactory::build(
        InstrumentDescription{InstrumentParameters::pluck(PluckParams{}), 0}, rate);
    ASSERT_TRUE(pluck.has_value());
    // An instrument of another kind has to give null, which lets a caller tell which instruments
    // can go into lanes.
    EXPECT_EQ(StringLanes::string_of(**pluck), nullptr);
}

} // namespace generation_string_lanes_test
} // namespace
