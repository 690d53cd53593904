// The G major practice progression heard through a master chain of a
// chorus and a plate reverb: rendered by the offline renderer until the
// reverb's tail has died away (at most 10 s past the end), written as a
// float WAV and read back by sox.
#include <lutmora_engine/infra/audio/runtime/performance/offline_renderer.hpp>
#include <lutmora_engine/service/export/wav/float_wav_writer.hpp>

#include "export_readback.hpp"
#include "infra/audio/runtime/performance/offline_block.hpp"
#include "performance_fixtures.hpp"
#include "project_documents.hpp"
#include "temp_dir.hpp"

#include <fx_core/graph/buses/effect_buses.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {
namespace audio_effect_chain_heard_test {

using namespace lutmora_engine;
using export_test::NewFile;
using export_test::output_of;
using fx_core::EffectKind;
using fx_core::EffectNodeDocument;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;
using test_support::TempDir;

constexpr std::uint32_t rate = 48'000;
constexpr std::size_t block = 4'096;
constexpr std::uint64_t most_tail = 10 * rate;

// The master bus: input → chorus → plate reverb at mix 0.3.
fx_core::EffectBuses chorus_and_plate() {
    fx_core::EffectGraphDocument graph{
        2,
        {EffectNodeDocument{0, EffectKind::of(T::Input), {}, {}},
         EffectNodeDocument{1, EffectKind::of(T::Chorus), {}, {{0, 1.0}}},
         EffectNodeDocument{2, EffectKind::of(T::Reverb), {{K::Mix, 0.3}}, {{1, 1.0}}}},
        2};
    return fx_core::EffectBuses{{fx_core::EffectBus{fx_core::EffectBusTarget::master(), graph}}};
}

struct Heard {
    performance_test::Planes planes;
    bool silent = false; // the engine fell silent before the 10 s cap
};

// The performance and then its tail, block by block, into `writer` when
// given.
Heard render(PerformanceRenderer& renderer, const PreparedPerformance& performance,
             wav::FileWavWriter* writer) {
    Heard heard;
    std::vector<float> left(block);
    std::vector<float> right(block);
    const std::uint64_t end = performance.total_frames;
    for (std::uint64_t at = 0; at < end + most_tail; at += block) {
        if (at >= end && renderer.engine().is_silent()) {
            heard.silent = true;
            break;
        }
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block, end + most_tail - at));
        const auto rendered = performance::render_stereo(
            renderer, performance, std::span(left).first(n), std::span(right).first(n));
        if (!rendered) {
            ADD_FAILURE() << rendered.error();
            break;
        }
        heard.planes.left.insert(heard.planes.left.end(), left.begin(), left.begin() + n);
        heard.planes.right.insert(heard.planes.right.end(), right.begin(), right.begin() + n);
        if (writer != nullptr) {
            EXPECT_TRUE(
                wav::write_float_block(*writer, std::span(left).first(n), std::span(right).first(n))
                    .has_value());
        }
    }
    return heard;
}

// The RMS over both channels of frames [from, to), 0 for frames not there.
double rms(const performance_test::Planes& planes, std::uint64_t from, std::uint64_t to) {
    double sum = 0.0;
    for (std::uint64_t i = from; i < to; ++i) {
        if (i < planes.left.size()) {
            sum += static_cast<double>(planes.left[i]) * planes.left[i] +
                   static_cast<double>(planes.right[i]) * planes.right[i];
        }
    }
    return std::sqrt(sum / static_cast<double>(2 * (to - from)));
}

TEST(EffectChainHeard, GMajorPracticeThroughChorusAndPlate) {
    const auto performance =
        render_performance(project_documents::g_major_practice(),
                           performance_test::request(PerformanceMode::Progression),
                           PlayingStyle::Strum, rate, SoundSettings{});
    ASSERT_TRUE(performance.has_value()) << performance.error();

    auto wet_renderer =
        performance::detail::OfflineBlock::build(*performance, 1, chorus_and_plate());
    ASSERT_TRUE(wet_renderer.has_value()) << wet_renderer.error();
    auto dry_renderer = performance::build_offline_engine(*performance);
    ASSERT_TRUE(dry_renderer.has_value()) << dry_renderer.error();

    TempDir dir;
    NewFile file(dir.path("chorus-plate.wav"));
    auto writer = wav::create_float_writer(wav::BufferedFileOutput(file.descriptor()), rate);
    ASSERT_TRUE(writer.has_value()) << writer.error().message();
    const Heard wet = render(*wet_renderer, *performance, &*writer);
    ASSERT_TRUE(wav::finish_float_writer(*writer).has_value());
    ASSERT_TRUE(writer->output().flush().has_value());
    const Heard dry = render(*dry_renderer, *performance, nullptr);

    const std::uint64_t end = performance->total_frames;
    const std::uint64_t frames = wet.planes.left.size();
    EXPECT_EQ(writer->frames_written(), frames);
    // The dry strings end soon after the progression; the plate rings on
    // after them.
    EXPECT_TRUE(dry.silent);
    EXPECT_GT(frames, dry.planes.left.size());
    EXPECT_GT(rms(wet.planes, dry.planes.left.size() - rate / 10, dry.planes.left.size()), 0.0);

    const double wet_last = rms(wet.planes, end - rate, end);
    const double dry_last = rms(dry.planes, end - rate, end);
    const double wet_tail = rms(wet.planes, frames - rate, frames);
    std::cout << "progression of " << end << " frames; wet render " << frames << ", dry "
              << dry.planes.left.size() << " frames\n"
              << "RMS of the progression's last second: wet " << wet_last << ", dry " << dry_last
              << "\nRMS of the wet render's last second: " << wet_tail
              << (wet.silent ? " (silent at its end)" : " (stopped 10 s past the end)") << "\n";
    EXPECT_GT(wet_last, 0.0);
    EXPECT_GT(dry_last, 0.0);
    EXPECT_NE(wet_last, dry_last);

    // sox reads the file as written (only its standard output is compared:
    // it warns about the extensible format chunk's missing extension size).
    const std::string path = file.path();
    EXPECT_EQ(output_of("sox --i -r " + path), "48000\n");
    EXPECT_EQ(output_of("sox --i -c " + path), "2\n");
    EXPECT_EQ(output_of("sox --i -b " + path), "32\n");
    EXPECT_EQ(output_of("sox --i -e " + path), "Floating Point PCM\n");
    EXPECT_EQ(output_of("sox --i -s " + path), std::to_string(frames) + "\n");
}

} // namespace audio_effect_chain_heard_test
} // namespace
