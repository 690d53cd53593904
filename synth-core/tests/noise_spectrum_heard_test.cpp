// Coloured noise as it will sound: white noise drawn from a seeded
// generator, coloured by the retuned bank and by the tilt shelves (pink, 32
// sections, 48 kHz) inside an instrument on a synthesis engine's track,
// rendered by the engine in blocks, written as a float WAV file, read back
// by sox (its header, its statistics and its samples), and its spectrum
// measured with the prepared FFT: averaged Hann-windowed periodograms in
// third-octave bands, whose least-squares slope against log2 frequency is
// the tilt.
#include "engine_test_support.hpp"

#include <synth_core/synth/noise/noise_rng.hpp>
#include <synth_core/synth/noise/spectrum/law.hpp>

#include <fft_core/prepared/fft.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace noise_spectrum_heard_test {
namespace {

using namespace synth_core;

constexpr std::uint32_t rate = 48000;
constexpr std::size_t frames = std::size_t{1} << 20;
constexpr std::size_t fft_size = std::size_t{1} << 15;
// The level of the coloured noise, so that its peaks stay below full scale.
constexpr float level = 0.05f;

// xoshiro256++ over the seeded state: uniform samples in [−1, 1).
class WhiteNoise {
public:
    explicit WhiteNoise(std::uint64_t seed) : rng_(NoiseRng::seed_from_u64(seed)) {}
    float next() {
        return static_cast<float>(static_cast<double>(rng_.next() >> 11) * 0x1.0p-52 - 1.0);
    }

private:
    NoiseRng rng_;
};

// The coloured noise on its own, sample by sample.
std::vector<float> coloured(bool physical) {
    NoiseSpectrumLaw law(32, NoiseTiltSettings{}, physical, static_cast<float>(rate));
    WhiteNoise white(0x5EED);
    std::vector<float> out(frames);
    for (float& sample : out) {
        sample = level * law.process(white.next());
    }
    return out;
}

// An instrument that always sounds the coloured noise, the same on both
// channels.
class ColouredNoise final : public InstrumentModel {
public:
    explicit ColouredNoise(bool physical)
        : law_(32, NoiseTiltSettings{}, physical, static_cast<float>(rate)), white_(0x5EED) {}

    void render(std::span<float> left, std::span<float> right) noexcept override {
        for (std::size_t i = 0; i < left.size(); ++i) {
            const float sample = level * law_.process(white_.next());
            left[i] += sample;
            right[i] += sample;
        }
    }
    void note_on(std::uint8_t, float, float) noexcept override {}
    void note_off(std::uint8_t) noexcept override {}
    void release_all() noexcept override {}
    void silence_all() noexcept override {}
    void set_parameters(const InstrumentParameters&) noexcept override {}
    [[nodiscard]] bool is_silent() const noexcept override { return false; }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override { return 1; }
    [[nodiscard]] bool is_key_active(std::uint8_t) const noexcept override { return false; }
    void reset() noexcept override {}

private:
    NoiseSpectrumLaw law_;
    WhiteNoise white_;
};

// The engine's output of one track of that instrument, in blocks of 256.
synth_core::testing::Rendered rendered_by_engine(bool physical) {
    std::vector<InstrumentBox> instruments;
    instruments.push_back(std::make_unique<ColouredNoise>(physical));
    SynthEngine engine = synth_core::testing::engine_of(std::move(instruments));
    return synth_core::testing::render(engine, frames, 256);
}

void put_u32(std::string& bytes, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void put_u16(std::string& bytes, std::uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
}

// A mono IEEE-float WAV file: RIFF, fmt (format 3), fact, data.
void write_wav(const std::string& path, const std::vector<float>& samples) {
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 4);
    std::string bytes = "RIFF";
    put_u32(bytes, 4 + 26 + 12 + 8 + data_bytes);
    bytes += "WAVEfmt ";
    put_u32(bytes, 18);
    put_u16(bytes, 3);
    put_u16(bytes, 1);
    put_u32(bytes, rate);
    put_u32(bytes, rate * 4);
    put_u16(bytes, 4);
    put_u16(bytes, 32);
    put_u16(bytes, 0);
    bytes += "fact";
    put_u32(bytes, 4);
    put_u32(bytes, static_cast<std::uint32_t>(samples.size()));
    bytes += "data";
    put_u32(bytes, data_bytes);
    const std::size_t header = bytes.size();
    bytes.resize(header + data_bytes);
    std::memcpy(bytes.data() + header, samples.data(), data_bytes);
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    ::pclose(pipe);
    return out;
}

double stat_value(const std::string& stat, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(stat, match, std::regex(name + R"(:\s+(-?[0-9.]+))"))) {
        ADD_FAILURE() << "sox stat has no " << name << " in:\n" << stat;
        return std::nan("");
    }
    return std::stod(match[1].str());
}

// The samples as sox decodes them, as raw binary32.
std::vector<float> decoded_by_sox(const test_support::TempDir& dir, const std::string& wav) {
    const std::string raw = dir.path("decoded.f32");
    const std::string said = output_of("sox " + wav + " -t raw -e floating-point -b 32 " + raw);
    EXPECT_EQ(said, "");
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples(frames);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    EXPECT_EQ(static_cast<std::size_t>(in.gcount()), frames * sizeof(float));
    return samples;
}

// The mean power of each FFT bin over Hann-windowed segments that overlap
// by half.
std::vector<double> averaged_power(const std::vector<float>& x) {
    const fft_core::PreparedFft fft = fft_core::prepare_fft(fft_size);
    std::vector<double> power(fft_size / 2, 0.0);
    std::vector<float> re(fft_size);
    std::vector<float> im(fft_size);
    std::size_t segments = 0;
    for (std::size_t start = 0; start + fft_size <= x.size(); start += fft_size / 2) {
        for (std::size_t n = 0; n < fft_size; ++n) {
            const double window =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                     static_cast<double>(fft_size));
            re[n] = static_cast<float>(window * static_cast<double>(x[start + n]));
            im[n] = 0.0f;
        }
        fft_core::FftCursor cursor;
        EXPECT_TRUE(fft.transform(re, im, cursor, std::numeric_limits<std::uint64_t>::max()));
        for (std::size_t k = 0; k < power.size(); ++k) {
            power[k] += static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
        }
        ++segments;
    }
    for (double& p : power) {
        p /= static_cast<double>(segments);
    }
    return power;
}

struct Slope {
    double db_per_octave = 0.0;
    double worst_band_db = 0.0; // the largest distance of a band from the fitted line
};

// Third-octave bands centred 2^(k/3) kHz from `lowest` to `highest` Hz:
// each band's mean power in dB, fitted by least squares against log2 f.
Slope fitted_slope(const std::vector<double>& power, double lowest, double highest) {
    const double bin_hz = static_cast<double>(rate) / static_cast<double>(fft_size);
    std::vector<double> xs;
    std::vector<double> ys;
    for (int k = -30; k <= 15; ++k) {
        const double centre = 1000.0 * std::pow(2.0, k / 3.0);
        if (centre < lowest || centre > highest) {
            continue;
        }
        const auto first =
            static_cast<std::size_t>(std::ceil(centre * std::pow(2.0, -1.0 / 6.0) / bin_hz));
        const auto last =
            static_cast<std::size_t>(std::floor(centre * std::pow(2.0, 1.0 / 6.0) / bin_hz));
        double sum = 0.0;
        for (std::size_t b = first; b <= last; ++b) {
            sum += power[b];
        }
        xs.push_back(std::log2(centre / 1000.0));
        ys.push_back(10.0 * std::log10(sum / static_cast<double>(last - first + 1)));
    }
    const auto n = static_cast<double>(xs.size());
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        sx += xs[i];
        sy += ys[i];
        sxx += xs[i] * xs[i];
        sxy += xs[i] * ys[i];
    }
    Slope slope;
    slope.db_per_octave = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope.db_per_octave * sx) / n;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        slope.worst_band_db = std::max(slope.worst_band_db,
                                       std::abs(ys[i] - (intercept + slope.db_per_octave * xs[i])));
    }
    return slope;
}

TEST(NoiseSpectrumHeard, PinkNoiseFromBothFormsRenderedByAnEngineReadsBackWithAPinkSlope) {
    struct Case {
        const char* name;
        bool physical;
        double highest_hz; // where the form follows the law
    };
    const Case cases[] = {{"bank", true, 16000.0}, {"shelves", false, 5000.0}};
    const test_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const synth_core::testing::Rendered heard = rendered_by_engine(c.physical);
        const std::vector<float>& samples = heard.left;
        EXPECT_EQ(heard.right, heard.left);
        // At unity gains the engine carries the instrument's samples as
        // they are.
        EXPECT_EQ(samples, coloured(c.physical));
        const std::string wav = dir.path(std::string(c.name) + ".wav");
        write_wav(wav, samples);

        EXPECT_EQ(output_of("sox --i -r " + wav), "48000\n");
        EXPECT_EQ(output_of("sox --i -c " + wav), "1\n");
        EXPECT_EQ(output_of("sox --i -e " + wav), "Floating Point PCM\n");
        EXPECT_EQ(output_of("sox --i -s " + wav), std::to_string(frames) + "\n");
        const std::string stat = output_of("sox " + wav + " -n stat");
        double sum = 0.0;
        float peak = 0.0f;
        for (const float s : samples) {
            sum += static_cast<double>(s) * s;
            peak = std::max(peak, std::abs(s));
        }
        const double rms = std::sqrt(sum / static_cast<double>(frames));
        EXPECT_NEAR(stat_value(stat, "RMS     amplitude"), rms, 1e-5);
        EXPECT_NEAR(stat_value(stat, "Maximum amplitude"), std::max(peak, 0.0f), 1e-5);
        EXPECT_LT(peak, 1.0f);

        const std::vector<float> decoded = decoded_by_sox(dir, wav);
        // sox carries samples as 32-bit integers inside, so a float comes
        // back within a few parts in 10^8 of full scale.
        float farthest = 0.0f;
        for (std::size_t n = 0; n < frames; ++n) {
            farthest = std::max(farthest, std::abs(decoded[n] - samples[n]));
        }
        EXPECT_LT(farthest, 1.0e-7f);
        const Slope slope = fitted_slope(averaged_power(decoded), 40.0, c.highest_hz);
        std::printf("%s: RMS %.5f, peak %.5f; slope %.4f dB per octave from 40 Hz to %.0f Hz, "
                    "bands within %.3f dB of the line\n",
                    c.name, rms, static_cast<double>(peak), slope.db_per_octave, c.highest_hz,
                    slope.worst_band_db);
        EXPECT_NEAR(slope.db_per_octave, -3.0103, 0.1);
        EXPECT_LT(slope.worst_band_db, 0.75);
    }
}

} // namespace
} // namespace noise_spectrum_heard_test
