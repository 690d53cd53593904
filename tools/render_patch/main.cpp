// Renders a modular patch built in code through the synthesis engine, as a
// 48 kHz stereo float WAV file, for listening to the modular instrument.
//
//   render-patch --out FILE [--seconds S] [--block N] [--key K] [--patch basic|demo]
//
// One modular track plays key K (the patch's own key by default: 69 for
// "basic", 57 for "demo") for S seconds (default 2) and then until the
// engine falls silent, rendered in blocks of N frames (default 256): the
// file is the same whatever N. "basic" holds the key for the whole S
// seconds, so its release follows them; "demo" releases it half a second
// before the end, so its file is exactly S seconds long. Prints the frame
// count and the peak.
#include "engine_render.hpp"
#include "patches.hpp"
#include "wav_publish.hpp"

#include <tool_args/arguments.hpp>

#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/instrument/contract/instrument_description.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using render_patch::PatchChoice;

constexpr std::uint32_t sample_rate = 48000;
constexpr double default_seconds = 2.0;
constexpr double longest_seconds = 600.0;
constexpr std::size_t largest_block = 8192;
constexpr std::uint8_t highest_key = 127;
constexpr float velocity = 1.0f;
// Past the piece, at most this long for the release to fall silent.
constexpr double release_allowance_seconds = 30.0;

constexpr std::string_view usage =
    "usage: render-patch --out FILE [--seconds S] [--block N] [--key K] [--patch basic|demo]\n";

struct Options {
    std::string out;
    double seconds = default_seconds;
    std::size_t block = render_string::default_block_frames;
    std::optional<std::uint8_t> key;
    PatchChoice patch = PatchChoice::Demo;
};

std::expected<Options, tool_args::Refusal> parse(int argc, char** argv) {
    Options options;
    tool_args::Arguments arguments(argc, argv);
    while (!arguments.done()) {
        const std::string_view flag = arguments.next();
        if (flag != "--out" && flag != "--seconds" && flag != "--block" && flag != "--key" &&
            flag != "--patch") {
            return std::unexpected(tool_args::unknown_option(flag));
        }
        const auto value = arguments.value_of(flag);
        if (!value) {
            return std::unexpected(value.error());
        }
        if (flag == "--out") {
            options.out = *value;
        } else if (flag == "--seconds") {
            const auto seconds = tool_args::seconds_in(flag, *value, longest_seconds, sample_rate);
            if (!seconds) {
                return std::unexpected(seconds.error());
            }
            options.seconds = *seconds;
        } else if (flag == "--block") {
            const auto block = tool_args::whole_in<std::size_t>(flag, *value, 1, largest_block);
            if (!block) {
                return std::unexpected(block.error());
            }
            options.block = *block;
        } else if (flag == "--key") {
            const auto key = tool_args::whole_in<unsigned>(flag, *value, 0, highest_key);
            if (!key) {
                return std::unexpected(key.error());
            }
            options.key = static_cast<std::uint8_t>(*key);
        } else {
            const auto patch = render_patch::patch_named(*value);
            if (!patch) {
                return std::unexpected(patch.error());
            }
            options.patch = *patch;
        }
    }
    if (options.out.empty()) {
        return std::unexpected("--out is required");
    }
    return options;
}

synth_core::EventPayload note_event(const synth_core::TrackNoteEvent& event) {
    return synth_core::EventPayload(
        synth_core::EngineCommand{synth_core::EngineCommand::NoteEvent{event, 0}});
}

// The frames the file keeps: up to the last sample that is not exactly 0,
// and at least `piece` frames. The render stops at the end of the first
// block at which the engine is silent, which depends on the block size;
// past the last sound every sample is 0, so this length does not.
std::size_t kept_frames(const render_string::StereoRender& render, std::size_t piece) {
    std::size_t sounding = render.left.size();
    while (sounding > 0 && render.left[sounding - 1] == 0.0f &&
           render.right[sounding - 1] == 0.0f) {
        --sounding;
    }
    return std::max(sounding, piece);
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        return tool_args::refuse("render-patch", options.error(), usage);
    }
    const auto playable = render_patch::playable(options->patch);
    if (!playable) {
        std::fprintf(stderr, "render-patch: the patch was refused: %s\n", playable.error().c_str());
        return 1;
    }
    const std::uint8_t key = options->key.value_or(playable->default_key);
    const std::size_t piece = tool_args::frames_in(options->seconds, sample_rate);
    const auto release_at = static_cast<std::uint64_t>(std::llround(
        std::max(0.0, options->seconds - playable->release_before_end_seconds) * sample_rate));

    synth_core::EngineDescription description;
    description.tracks.push_back(synth_core::TrackDescription{
        synth_core::InstrumentDescription::modular(playable->patch), std::nullopt, 1.0f});
    const std::vector<render_string::ScheduledEvent> events{
        {0, note_event(synth_core::TrackNoteEvent::note_on(key, 0.0f, velocity))},
        {release_at, note_event(synth_core::TrackNoteEvent::note_off(key))},
    };
    const double longest = options->seconds + release_allowance_seconds;
    auto rendered = render_string::render_until_silent(std::move(description), sample_rate, events,
                                                       longest, 0.0, options->block);
    if (!rendered) {
        std::fprintf(stderr, "render-patch: the engine refused: %s\n", rendered.error().c_str());
        return 1;
    }
    const auto longest_frames = static_cast<std::size_t>(std::llround(longest * sample_rate));
    const std::size_t frames =
        std::min(kept_frames(*rendered, piece), std::max(piece, longest_frames));
    rendered->left.resize(frames, 0.0f);
    rendered->right.resize(frames, 0.0f);

    float peak = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        peak = std::max({peak, std::fabs(rendered->left[i]), std::fabs(rendered->right[i])});
    }
    if (auto written = render_patch::publish_float_wav(options->out, sample_rate, rendered->left,
                                                       rendered->right);
        !written) {
        std::fprintf(stderr, "render-patch: %s\n", written.error().c_str());
        return 1;
    }
    std::printf("%s: %zu frames at %u Hz, peak %.6f\n", options->out.c_str(), frames, sample_rate,
                static_cast<double>(peak));
    return 0;
}
