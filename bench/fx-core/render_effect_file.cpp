// A timed command, not a Google Benchmark: one effect graph of one kind run
// over a 48 kHz stereo float WAV file, block by block with the export's
// block size, and the result written as a stereo float WAV file of the same
// length. bench/compare_side_roads.py times it beside outside effects on the
// same file.
//
//   render-effect-file --kind NAME [--setting N] [--set KEY VALUE]... [--tempo BPM]
//                      INPUT.wav OUTPUT.wav
//
// The graph is the input and one node of kind NAME (its JSON name, such as
// "stereo_chorus"), with the parameters set by JSON key. N is the kind's
// structural setting: the echo's longest delay in ms (default 1000), the
// phaser's stages (default 4), the index of the equalizer's shape, the soft
// clipper's curve or the expander's lookahead (default 0). The graph runs as many frames more as
// its latency, fed silence, and its first frames it is late are dropped, so
// that the output lines up with the input. On its standard output the
// program gives the frames and the CPU seconds of the processing alone
// (reading and writing the files excluded), as `frames=N cpu_s=S`.
#include "effect_graph_cli.hpp"

#include <lutmora_engine/service/export/wav/wav_export.hpp>

#include <fx_core/graph/effect_graph_document.hpp>
#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>
#include <fx_core/graph/runtime/prepared_effect_graph.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace render_effect_file {

constexpr std::uint32_t sample_rate = 48000;
constexpr std::size_t block_frames = lutmora_engine::wav::export_block_frames;
constexpr std::uint16_t wave_format_float = 3;
constexpr std::uint16_t wave_format_extensible = 0xFFFE;

constexpr std::string_view usage =
    "usage: render-effect-file --kind NAME [--setting N] [--set KEY VALUE]... [--tempo BPM] "
    "INPUT.wav OUTPUT.wav\n";
constexpr double default_echo_capacity_ms = 1000.0;
constexpr double default_phaser_stages = 4.0;
// Above every structural setting's range, so that the cast below is defined.
constexpr double largest_setting = 1e6;

struct Options {
    std::optional<fx_core::EffectKindTag> kind;
    std::optional<double> setting;
    effect_graph_cli::ParameterValues parameters;
    double tempo_bpm = fx_core::EffectGraphRuntime::initial_tempo;
    std::string input;
    std::string output;
};

using effect_graph_cli::parse_number;

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--kind" && i + 1 < argc && !options.kind) {
            options.kind = effect_graph_cli::kind_named(argv[++i]);
            if (!options.kind) {
                return std::nullopt;
            }
        } else if (arg == "--set" && i + 2 < argc) {
            if (!effect_graph_cli::read_parameter(argv[i + 1], argv[i + 2], options.parameters)) {
                return std::nullopt;
            }
            i += 2;
        } else if (arg == "--setting" && i + 1 < argc) {
            options.setting = parse_number(argv[++i]);
            if (!options.setting || *options.setting < 0.0 || *options.setting > largest_setting) {
                return std::nullopt;
            }
        } else if (arg == "--tempo" && i + 1 < argc) {
            const auto value = parse_number(argv[++i]);
            if (!value || *value <= 0.0) {
                return std::nullopt;
            }
            options.tempo_bpm = *value;
        } else if (!arg.starts_with("--")) {
            files.emplace_back(arg);
        } else {
            return std::nullopt;
        }
    }
    if (!options.kind || files.size() != 2) {
        return std::nullopt;
    }
    options.input = files[0];
    options.output = files[1];
    return options;
}

std::uint32_t little_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8U) |
           (static_cast<std::uint32_t>(p[2]) << 16U) | (static_cast<std::uint32_t>(p[3]) << 24U);
}

std::uint16_t little_u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8U));
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> static_cast<unsigned>(shift)) & 0xFFU));
    }
}

void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFFU));
    out.push_back(static_cast<char>(v >> 8U));
}

// The whole file, read in one call where its size is known up front (a
// growing buffer would copy it over again as it grows).
std::optional<std::vector<unsigned char>> read_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        }
    }
    std::array<unsigned char, 1 << 16> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return std::nullopt;
    }
    return bytes;
}

// The interleaved samples of a 48 kHz stereo 32-bit float WAV file, left
// where they lie in `bytes` (a whole number of frames), or the sentence that
// says why the file is not one.
std::optional<std::span<unsigned char>> read_stereo_float(std::vector<unsigned char>& bytes,
                                                          std::string& why) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        why = "not a RIFF/WAVE file";
        return std::nullopt;
    }
    bool format_seen = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const unsigned char* header = bytes.data() + at;
        const std::size_t size = little_u32(header + 4);
        const std::size_t body = at + 8;
        if (size > bytes.size() - body) {
            why = "a chunk runs past the end of the file";
            return std::nullopt;
        }
        if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
            const unsigned char* f = bytes.data() + body;
            std::uint16_t tag = little_u16(f);
            if (tag == wave_format_extensible && size >= 26) {
                tag = little_u16(f + 24); // the sub-format's first two bytes
            }
            if (tag != wave_format_float || little_u16(f + 2) != 2 ||
                little_u32(f + 4) != sample_rate || little_u16(f + 14) != 32) {
                why = "not 48 kHz stereo 32-bit float";
                return std::nullopt;
            }
            format_seen = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!format_seen) {
                why = "the data chunk comes before the format";
                return std::nullopt;
            }
            constexpr std::size_t frame_bytes = 2 * sizeof(float);
            return std::span(bytes).subspan(body, size / frame_bytes * frame_bytes);
        }
        at = body + size + (size & 1U);
    }
    why = "no data chunk";
    return std::nullopt;
}

// Writes the interleaved samples `data` (a whole number of stereo binary32
// frames, as bytes).
bool write_stereo_float(const std::string& path, std::span<const unsigned char> data) {
    const auto data_bytes = static_cast<std::uint32_t>(data.size());
    std::string header;
    header += "RIFF";
    put_u32(header, 4 + (8 + 18) + (8 + 4) + (8 + data_bytes));
    header += "WAVEfmt ";
    put_u32(header, 18);
    put_u16(header, wave_format_float);
    put_u16(header, 2);
    put_u32(header, sample_rate);
    put_u32(header, sample_rate * 2 * sizeof(float));
    put_u16(header, 2 * sizeof(float));
    put_u16(header, 32);
    put_u16(header, 0);
    header += "fact";
    put_u32(header, 4);
    put_u32(header, static_cast<std::uint32_t>(data.size() / (2 * sizeof(float))));
    header += "data";
    put_u32(header, data_bytes);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
              std::fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

fx_core::EffectKind kind_of(fx_core::EffectKindTag tag, std::optional<double> setting) {
    using fx_core::EffectKind;
    using fx_core::EffectKindTag;
    const auto index = static_cast<std::uint8_t>(std::min(setting.value_or(0.0), 255.0));
    switch (tag) {
    case EffectKindTag::Echo:
        return EffectKind::echo(static_cast<float>(setting.value_or(default_echo_capacity_ms)));
    case EffectKindTag::Phaser:
        return EffectKind::phaser(
            static_cast<std::uint32_t>(setting.value_or(default_phaser_stages)));
    case EffectKindTag::Equalizer:
        return EffectKind::equalizer(static_cast<fx_core::FilterBandShape>(index));
    case EffectKindTag::SoftClipper:
        return EffectKind::soft_clipper(static_cast<fx_core::SoftClipperMode>(index));
    case EffectKindTag::Expander:
        return EffectKind::expander(static_cast<fx_core::ExpanderLookahead>(index));
    default:
        return EffectKind::of(tag);
    }
}

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Runs `runtime` over `samples` (interleaved stereo frames, as bytes) in
// place, a block at a time: the block's frames are taken from the input
// (silence past its end), processed in one call, and those past the latency
// kept. An output frame never lands past the input frames already taken, so
// each is written over an input frame that is no longer needed.
void render(fx_core::EffectGraphRuntime& runtime, std::span<unsigned char> samples) {
    constexpr std::size_t frame_bytes = sizeof(fx_core::StereoFrame);
    const std::size_t frames = samples.size() / frame_bytes;
    const std::size_t late = runtime.latency();
    std::array<fx_core::StereoFrame, block_frames> block{};
    std::size_t written = 0;
    for (std::size_t start = 0; start < frames + late; start += block_frames) {
        const std::size_t count = std::min(block_frames, frames + late - start);
        const std::size_t from_input = start < frames ? std::min(count, frames - start) : 0;
        // The file's frames are left and right binary32 samples, as a
        // StereoFrame holds them.
        static_assert(sizeof(fx_core::StereoFrame) == 2 * sizeof(float));
        std::memcpy(block.data(), samples.data() + start * frame_bytes, from_input * frame_bytes);
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(from_input),
                  block.begin() + static_cast<std::ptrdiff_t>(count), fx_core::StereoFrame{});
        runtime.process_block(std::span(block).first(count));
        const std::size_t skip = start < late ? std::min(count, late - start) : 0;
        const std::size_t keep = std::min(count - skip, frames - written);
        std::memcpy(samples.data() + written * frame_bytes, block.data() + skip,
                    keep * frame_bytes);
        written += keep;
    }
}

} // namespace render_effect_file
} // namespace

int main(int argc, char** argv) {
    using namespace render_effect_file;
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    auto bytes = read_file(options->input);
    if (!bytes) {
        std::fprintf(stderr, "render-effect-file: cannot read %s\n", options->input.c_str());
        return 1;
    }
    std::string why;
    const auto input = read_stereo_float(*bytes, why);
    if (!input) {
        std::fprintf(stderr, "render-effect-file: %s: %s\n", options->input.c_str(), why.c_str());
        return 1;
    }
    auto prepared =
        fx_core::prepare(effect_graph_cli::single_node_graph(
                             kind_of(*options->kind, options->setting), options->parameters),
                         static_cast<float>(sample_rate));
    if (!prepared) {
        std::fprintf(stderr, "render-effect-file: %s\n",
                     fx_core::message(prepared.error()).c_str());
        return 1;
    }
    auto runtime = fx_core::EffectGraphRuntime::build(std::move(*prepared));
    if (!runtime) {
        std::fprintf(stderr, "render-effect-file: %s\n", fx_core::message(runtime.error()).c_str());
        return 1;
    }
    runtime->set_tempo(options->tempo_bpm);

    const double before = cpu_seconds();
    render(*runtime, *input);
    const double spent = cpu_seconds() - before;

    if (!write_stereo_float(options->output, *input)) {
        std::fprintf(stderr, "render-effect-file: cannot write %s\n", options->output.c_str());
        return 1;
    }
    std::printf("frames=%zu cpu_s=%.6f\n", input->size() / sizeof(fx_core::StereoFrame), spent);
    return 0;
}
