// Every per-sample and per-control-step call of the filters runs on the audio
// threads, so none of them may allocate.
#include <filter_core/biquad.hpp>
#include <filter_core/filter_bank.hpp>
#include <filter_core/ladder/ladder.hpp>
#include <filter_core/ladder/response.hpp>
#include <filter_core/svf.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace filter_core {
namespace {
namespace realtime_test {

// The filters are built before any counting starts, so construction may allocate; only the steps
// below are held to zero.
TEST(Realtime, ProcessingAndParameterUpdatesNeverAllocate) {
    Biquad biquad({1000.0, 3.0, 1.0, BiquadKind::Peaking}, 48000.0f);
    Svf svf(48000.0f);
    Svf32 svf32(48000.0f);
    Ladder ladder(48000.0f);
    Ladder32 ladder32(48000.0f);
    FilterBank bank(48000.0f);
    FilterBank twin(44100.0f);

    // Each body is one control step plus one sample, with n varying the parameters so that setters
    // see new values. Wrapping the lambdas in std::function may allocate, which is harmless while
    // the table is being built.
    struct Row {
        const char* name;
        std::function<void(int)> body;
    };
    const Row rows[] = {
        {"biquad",
         [&](int n) {
             // n % 5 walks through the kinds 0 to 4, so each one's coefficient path is exercised.
             biquad.set_params({500.0 + n, 6.0, 2.0, static_cast<BiquadKind>(n % 5)});
             (void)biquad::step(biquad.coefficients, biquad.channels[0], std::sin(0.1 * n));
         }},
        {"svf",
         [&](int n) {
             svf.set_cutoff_q(200.0 + n, 0.5 + 0.01 * n);
             (void)svf.set_cutoff_q_gain(300.0 + n, 1.0, 0.1 * n);
             svf.set_cutoff_q_f32(400.0f + static_cast<float>(n), 2.0f);
             (void)svf.step(std::sin(0.1 * n));
         }},
        {"svf32",
         [&](int n) {
             svf32.set_cutoff_resonance(200.0f + static_cast<float>(n), 0.01f * n);
             svf32.set_cutoff_q(300.0f + static_cast<float>(n), 3.0f);
             (void)svf32.step(std::sin(0.1f * static_cast<float>(n)));
         }},
        {"ladder",
         [&](int n) {
             // Every step sets binary64 and then binary32 parameters, so the change of precision
             // is counted in both directions.
             ladder.set_params({300.0 + 10 * n, 0.01 * n, 6.0, 1.0, 0.5});
             const LadderOutputs a = ladder.process(std::sin(0.1 * n));
             ladder.set_params_f32({900.0f, 0.5f, 0.0f, 0.5f, 0.0f});
             // The slope 0.2 * n used below runs from 0 to 12.6 dB, covering the clamp under 6 dB
             // and blends on either side of the 12 dB tap.
             const LadderOutputs32 b = ladder.process_f32(std::sin(0.1f * static_cast<float>(n)));
             (void)ladder::slope_response(a, ladder::SlopeMode::HighPass, 0.2 * n);
             (void)ladder::slope_response_f32(b, ladder::SlopeMode::LowPass, 9.0f);
         }},
        {"ladder32",
         [&](int n) {
             ladder32.set_params({500.0f + static_cast<float>(n), 1.0f, 12.0f, 1.0f, 1.0f});
             (void)ladder32.process(std::sin(0.1f * static_cast<float>(n)));
         }},
        {"filter bank",
         [&](int n) {
             FilterBankParams p = bank.params();
             p.centre_hz[static_cast<std::size_t>(n) % 12] = 300.0f + static_cast<float>(n);
             p.shift_semitones = static_cast<float>(n % 3);
             bank.set_params(p);
             (void)bank.process(std::sin(0.1f * static_cast<float>(n)));
             // This happens at n = 0, 16, 32 and 48. The first assignment goes to a bank built for
             // another rate, which must not allocate either.
             if (n % 16 == 0) {
                 twin = bank;
                 bank.reset();
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The trace and the expectation stay outside the counted call, since the test framework
        // may allocate for its own messages.
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            for (int n = 0; n < 64; ++n) {
                row.body(n);
            }
        });
        EXPECT_EQ(allocations, 0u);
    }
}

} // namespace realtime_test
} // namespace
} // namespace filter_core
