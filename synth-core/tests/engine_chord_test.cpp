// End to end: six string tracks strum E major through the engine in blocks
// of 256 frames until the engine is silent; the mix stays within full scale
// and its spectrum holds the six fundamentals in tune.
#include "engine_test_support.hpp"
#include "instrument_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {
namespace engine_chord_test {

using namespace synth_core;
using namespace synth_core::testing;

constexpr float rate = 48000.0f;
constexpr std::size_t block = 256;
constexpr std::array<std::uint8_t, 6> open_notes{40, 45, 50, 55, 59, 64};
constexpr std::array<std::uint8_t, 6> e_major{40, 47, 52, 56, 59, 64}; // 022100
constexpr std::uint64_t strum_frames = 480;                            // 10 ms between strings
constexpr std::uint64_t held_frames = 72000;                           // 1.5 s
constexpr std::size_t longest_render = 48000 * 20;

// Key 69 maps to 440 Hz and twelve keys make an octave, so key 40 gives 440 * 2^(-29/12), about
// 82.41 Hz, and key 64 about 329.63 Hz.
double equal_tempered_hz(std::uint8_t key) {
    return 440.0 * std::exp2((static_cast<double>(key) - 69.0) / 12.0);
}

EngineDescription e_major_description() {
    EngineDescription description;
    description.playback = PlaybackControl::play();
    // One index serves both arrays, so they must keep the same length and string order. The config
    // takes the open tuning, while the note takes the sounding key: string 1 is tuned to 45 and
    // plays 47, two semitones up.
    for (std::size_t i = 0; i < open_notes.size(); ++i) {
        GuitarConfig config;
        config.open_note = open_notes[i];
        config.string_index = static_cast<std::uint8_t>(i);
        config.level = 0.45f;
        // Pan runs from -0.5 for string 0 to +0.5 for string 5, so the two output channels differ
        // and both need checking.
        config.pan = -0.5f + 0.2f * static_cast<float>(i);
        // String i starts at 480 * i and is held for 72000 frames. The last one starts at 2400 and
        // ends at 74400, which is the longest sequence the render loop waits for.
        description.tracks.push_back(TrackDescription{
            InstrumentDescription::guitar_string(config),
            NoteSequence({{strum_frames * i, held_frames, 0.0f, 0.85f, e_major[i]}}), 1.0f});
    }
    return description;
}

TEST(EngineChord, SixStringsPlayEMajorUntilTheEngineFallsSilent) {
    SynthEngine engine = SynthEngine::create(e_major_description(), rate).value();
    std::vector<float> left, right;
    std::array<float, block> block_left{}, block_right{};
    // The cap is 960000 frames, or 3750 blocks, so a chord that never decays ends in a failed
    // assertion instead of an endless loop.
    while (left.size() < longest_render) {
        const auto outcome = engine.render_block(block_left, block_right, {});
        ASSERT_TRUE(outcome.has_value());
        ASSERT_EQ(outcome->kind, BlockOutcome::Kind::Completed);
        left.insert(left.end(), block_left.begin(), block_left.end());
        right.insert(right.end(), block_right.begin(), block_right.end());
        // Silence alone does not end the loop: the position must also have reached 74400. The
        // earliest exit is therefore after 291 blocks, at 74496 frames.
        if (engine.is_silent() && engine.playback().position >= engine.longest_sequence()) {
            break;
        }
    }
    // The loop can also end at the cap, and this tells the two exits apart.
    ASSERT_TRUE(engine.is_silent()) << "the chord rings out";
    const double seconds = static_cast<double>(left.size()) / rate;
    RecordProperty("rendered_seconds", std::to_string(seconds));
    EXPECT_GT(seconds, 1.5);
    // The last note ends at 1.55 s, which leaves 1.45 s for the tails.
    EXPECT_LT(seconds, 3.0) << "released strings fall silent soon after the release";

    float peak = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i) {
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    RecordProperty("peak", std::to_string(peak));
    EXPECT_LE(peak, 1.0f);
    // The lower bound keeps an almost silent render from passing the full-scale check.
    EXPECT_GT(peak, 0.05f);

    // One second once every string has been struck and settled.
    const std::vector<float> steady(left.begin() + 9600, left.begin() + 9600 + 48000);
    // The window covers frames 9600 to 57600 of the left channel, after the last onset at 2400 and
    // before the first release at 72000. The loop's earliest exit at 74496 keeps the slice inside
    // the rendered data.
    for (const std::uint8_t key : e_major) {
        const double expected = equal_tempered_hz(key);
        SCOPED_TRACE("key " + std::to_string(key) + " at " + std::to_string(expected) + " Hz");
        const double measured = spectral_peak(steady, expected, rate);
        // An octave is 1200 cents, so the limit of 3 is about 0.14 Hz at 82.41 Hz. The sign tells
        // sharp from flat in the recorded property.
        const double cents = 1200.0 * std::log2(measured / expected);
        RecordProperty("cents_" + std::to_string(key), std::to_string(cents));
        EXPECT_LT(std::fabs(cents), 3.0) << "measured " << measured << " Hz";
    }
}

} // namespace engine_chord_test
} // namespace
