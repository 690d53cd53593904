// What a listener hears of prepared reads, measured: a sine read at twice
// its rate keeps its level, one that would fold back is gone, and a read at
// the recorded rate returns the frames.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/sample/prepared/prepared_sample.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {
namespace sample_prepared_heard_test {

using namespace synth_core;

constexpr std::size_t source_frames = 48000;

// A full-scale sine at `cycles_per_frame` of the source rate; a whole
// number of cycles fits the periodic sample.
std::shared_ptr<const PreparedSample> sine(double cycles_per_frame) {
    std::vector<float> plane(source_frames);
    for (std::size_t j = 0; j < plane.size(); ++j) {
        plane[j] = static_cast<float>(
            std::sin(2.0 * std::numbers::pi * cycles_per_frame * static_cast<double>(j)));
    }
    const auto buffer = SampleBuffer::create(std::move(plane), {}, 48000);
    return PreparedSample::prepare(*buffer, SampleLoopMode::Periodic).value();
}

// The RMS level in dB (full-scale sine: −3.01 dB) of `count` reads from
// `start`, stepping by `rate`.
double read_level_db(const PreparedSample& sample, double start, double rate, int count) {
    double sum = 0.0;
    for (int n = 0; n < count; ++n) {
        const StereoFrame frame = sample.read_stereo(start + rate * n, rate);
        sum += static_cast<double>(frame.left) * frame.left;
    }
    return 10.0 * std::log10(sum / count);
}

TEST(PreparedSampleHeard, ATenthOfTheRateReadAtTwiceTheSpeedKeepsItsLevel) {
    const auto sample = sine(0.1);
    for (const double start : {0.0, 1000.3, 20000.77}) {
        SCOPED_TRACE(start);
        const double db = read_level_db(*sample, start, 2.0, 12000);
        std::printf("0.1 x rate sine read at rate 2 from %.2f: %.4f dB re full scale\n", start,
                    db + 10.0 * std::log10(2.0));
        EXPECT_NEAR(db, -10.0 * std::log10(2.0), 1.0);
    }
}

TEST(PreparedSampleHeard, WhatWouldFoldBackIsAtLeastFiftyDecibelsDown) {
    const auto kept = sine(0.1);
    const auto folding = sine(0.4); // at rate 2 it would fold onto 0.1 of the rate
    for (const double start : {0.0, 1000.3, 20000.77}) {
        SCOPED_TRACE(start);
        const double reference = read_level_db(*kept, start, 2.0, 12000);
        const double folded = read_level_db(*folding, start, 2.0, 12000);
        std::printf("0.4 x rate sine read at rate 2 from %.2f: %.2f dB below the 0.1 x sine\n",
                    start, reference - folded);
        EXPECT_GE(reference - folded, 50.0);
    }
}

TEST(PreparedSampleHeard, TheRecordedRateOnWholePositionsReturnsTheFrames) {
    std::vector<float> left(5000);
    std::vector<float> right(5000);
    for (std::size_t j = 0; j < left.size(); ++j) {
        left[j] = static_cast<float>(std::sin(0.37 * j) * 0.9 + 0.05 * std::cos(2.9 * j));
        right[j] = static_cast<float>(((j * 7919) % 2001) / 1000.0 - 1.0);
    }
    const auto buffer = SampleBuffer::create(left, right, 44100);
    for (const SampleLoopMode edge : {SampleLoopMode::Clamp, SampleLoopMode::Periodic}) {
        SCOPED_TRACE(static_cast<int>(edge));
        const auto sample = PreparedSample::prepare(*buffer, edge).value();
        double worst = 0.0;
        for (std::size_t j = 0; j < left.size(); ++j) {
            const StereoFrame frame = sample->read_stereo(static_cast<double>(j), 1.0);
            worst = std::max(worst, std::fabs(double(frame.left) - left[j]));
            worst = std::max(worst, std::fabs(double(frame.right) - right[j]));
        }
        std::printf("rate 1 on whole positions: largest error %.3g\n", worst);
        EXPECT_LE(worst, 1e-6);
    }
}

} // namespace sample_prepared_heard_test
} // namespace
