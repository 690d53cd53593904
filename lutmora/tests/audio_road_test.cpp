// The whole road of a sound a user hears, against the export of the same
// music: the application's Play action, the audio controller and its
// session worker, the output worker and the ALSA device layer, playing at
// full pace into the clocked test PCM that keeps what it plays; then
// `export_wav` of the same scope, style and tone, read back from its file.
//
// A progression is heard as it is exported, sample for sample, over the
// music and the audition's own 500 ms tail. A shape is not: Play auditions
// the shape alone with fixed timing (four-second notes, half a second
// after the last one ends), while the Current-scope export plays the shape
// as a one-step progression whose notes release 12 ms before the step ends.
// The two are equal until that release, and each end is pinned here.
#include "app_support.hpp"
#include "model_fixtures.hpp"

#include "state/behaviour/actions.hpp"

#include <lutmora_engine/service/export/export_scope.hpp>
#include <lutmora_engine/service/export/wav/wav_export.hpp>

#include <audio_io_core/testing/alsa_test_config.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace audio_road_test {
namespace {

namespace action = lutmora::state::action;
namespace fixtures = lutmora_engine::fixtures;
using lutmora::views::PlayTarget;
using lutmora::views::PlayTargetKind;
using lutmora_engine::Document;
using lutmora_engine::ExportOptions;
using lutmora_engine::ExportScope;
using lutmora_engine::PlayingStyle;
using lutmora_engine::SoundSettings;

constexpr std::uint32_t rate = 48'000;
constexpr std::uint64_t release_lead = rate * 12 / 1000;   // the progression planner's 12 ms
constexpr std::uint64_t audition_tail = rate * 500 / 1000; // a progression's 500 ms tail
constexpr std::size_t wav_header_bytes = 68;

// Interleaved stereo floats.
using Frames = std::vector<float>;

Frames read_floats(const std::string& path, std::size_t skip) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    if (bytes.size() < skip) {
        return {};
    }
    Frames samples((bytes.size() - skip) / sizeof(float) / 2 * 2);
    if (!samples.empty()) {
        std::memcpy(samples.data(), bytes.data() + skip, samples.size() * sizeof(float));
    }
    return samples;
}

std::size_t frames_of(const Frames& samples) {
    return samples.size() / 2;
}

std::optional<std::size_t> first_sounding_frame(const Frames& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) {
            return i / 2;
        }
    }
    return std::nullopt;
}

// How many frames later the capture's music starts than the export's: both
// begin with silence, the capture with the device's start besides. None
// when either is silent throughout or the capture's sound comes first.
std::optional<std::size_t> capture_offset(const Frames& heard, const Frames& wav) {
    const auto wav_start = first_sounding_frame(wav);
    const auto heard_start = first_sounding_frame(heard);
    if (!wav_start || !heard_start || *heard_start < *wav_start) {
        return std::nullopt;
    }
    return *heard_start - *wav_start;
}

// The first frame from `from` on where `heard` (shifted by `shift` frames)
// and `exported` differ in either channel, within `frames`; none when they
// agree throughout.
std::optional<std::size_t> first_difference(const Frames& heard, std::size_t shift,
                                            const Frames& exported, std::size_t frames) {
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t h = 2 * (shift + f);
        if (heard[h] != exported[2 * f] || heard[h + 1] != exported[2 * f + 1]) {
            return f;
        }
    }
    return std::nullopt;
}

bool sounds(const Frames& samples, std::size_t frame) {
    return samples[2 * frame] != 0.0f || samples[2 * frame + 1] != 0.0f;
}

// A device period: the least the output worker fills with silence when the
// renderer has nothing ready for the device.
constexpr std::size_t device_period = 256;

// Where, within the first `frames` from `shift`, the device heard a device
// period or more of silence while `expected_sound(frame)` says the music
// sounds there: the renderer fell behind the device (a machine too loaded
// for real time) and the stream was kept going with silence. None when the
// stream is unbroken.
template <class ExpectedSound>
std::optional<std::size_t> stream_gap(const Frames& heard, std::size_t shift, std::size_t frames,
                                      ExpectedSound expected_sound) {
    std::size_t run = 0;
    bool expected = false;
    for (std::size_t f = 0; f < frames && shift + f < frames_of(heard); ++f) {
        if (sounds(heard, shift + f)) {
            run = 0;
            expected = false;
            continue;
        }
        ++run;
        expected = expected || expected_sound(f);
        if (run >= device_period && expected) {
            return f + 1 - run;
        }
    }
    return std::nullopt;
}

// A tone unlike the defaults, heard and exported alike.
SoundSettings tone() {
    SoundSettings sound;
    sound.brightness = 0.55f;
    sound.damping = 0.4f;
    sound.decay_s = 6.0f;
    sound.body = 0.5f;
    sound.pick_position = 0.22f;
    sound.release_ms = 90.0f;
    sound.stereo_width = 1.4f;
    sound.level_db = -3.0f;
    return sound;
}

class AudioRoadTest : public app_test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        apply_published_preferences();
    }

    // Plays `target` on the capturing PCM as the transport's Play does, waits
    // for the audition to end and for the device to have taken at least
    // `heard_frames` after its first sound; what the device took.
    Frames hear(const Document& document, PlayTarget target, std::uint64_t heard_frames) {
        state().install_opened_document(home.directory.path("project.lutmora"), document);
        auto& workspace = state().workspace;
        workspace.output.device = "clocked_capture_full";
        workspace.output.buffer_frames = 256;
        workspace.sound = tone();
        workspace.playing_style = style;
        workspace.looping = false;
        EXPECT_TRUE(state().audio.apply_settings(lutmora::views::audition_settings(workspace)));
        // Installing the document and changing the settings each sent the
        // worker a stop; a stop still queued gives way to the audition, so
        // Play right after them is taken at the first press.
        std::vector<lutmora::state::UiAction> queued;
        lutmora::state::queue_action(queued, action::Play{target, style});
        lutmora::state::behaviour::dispatch_actions(state(), std::move(queued),
                                                    state().interface_language());
        EXPECT_EQ(state().status_notice, std::nullopt);
        if (state().status_notice) {
            return {};
        }
        EXPECT_TRUE(wait_for([&] { return state().audio.snapshot().playing; }));
        EXPECT_TRUE(wait_for([&] { return !state().audio.snapshot().playing; }));
        const auto model = state().audio.snapshot();
        EXPECT_EQ(model.last_error, std::nullopt);
        EXPECT_EQ(model.output_description, "clocked_capture_full · 48000 Hz · 256 frames");
        // What the render-ahead queue still held reaches the device: wait
        // for the frames, not for a time.
        const std::string path = audio_io_core::testing::full_pace_capture_file_path();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Frames heard = read_floats(path, 0);
        while (std::chrono::steady_clock::now() < give_up) {
            const auto start = first_sounding_frame(heard);
            if (start && frames_of(heard) >= *start + heard_frames) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            heard = read_floats(path, 0);
        }
        return heard;
    }

    // `export_wav` of `document` in `scope` with the style and the tone.
    Frames exported(const Document& document, ExportScope scope, std::uint64_t& musical) {
        ExportOptions options;
        options.sound = tone();
        options.sample_rate = rate;
        options.scope = scope;
        options.style = style;
        options.current_beats = 4;
        auto checked = lutmora_engine::check_export_scope(document, options);
        EXPECT_TRUE(checked.has_value()) << (checked ? "" : checked.error());
        if (!checked) {
            return {};
        }
        const lutmora_engine::ExportInput& input = *checked;
        musical = input.musical_frames;
        const std::string path = home.directory.path("export.wav");
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(file, 0);
        const auto written = lutmora_engine::wav::export_wav(input, options, file);
        ::close(file);
        EXPECT_TRUE(written.has_value()) << (written ? "" : written.error());
        Frames samples = read_floats(path, wav_header_bytes);
        EXPECT_EQ(frames_of(samples), written ? written->frames : 0);
        return samples;
    }

    PlayingStyle style = PlayingStyle::Strum;
};

TEST_F(AudioRoadTest, AProgressionIsHeardAsItIsExportedSampleForSample) {
    style = PlayingStyle::Arpeggio;
    using fixtures::step;
    const Document document =
        fixtures::progression({step("C", fixtures::c_major), step("Am", fixtures::a_minor),
                               step("G", fixtures::g_major), step("Em", fixtures::e_minor)});
    std::uint64_t musical = 0;
    const Frames wav = exported(document, ExportScope::Progression, musical);
    ASSERT_FALSE(wav.empty());
    const Frames heard =
        hear(document, PlayTarget{PlayTargetKind::Progression}, musical + audition_tail);

    const auto offset = capture_offset(heard, wav);
    ASSERT_TRUE(offset.has_value())
        << frames_of(heard) << " frames captured: silent, or sounding before the export";
    const std::size_t shift = *offset;
    const std::uint64_t compared = musical + audition_tail;
    ASSERT_GE(frames_of(heard), shift + compared) << "the device heard less than the music";
    const auto gap = stream_gap(heard, shift, compared, [&](std::size_t f) {
        return f < frames_of(wav) && sounds(wav, f);
    });
    if (gap) {
        GTEST_SKIP() << "the renderer fell behind the device on this machine (silence heard from "
                        "frame "
                     << *gap << " of the music): the comparison needs an unbroken stream";
    }
    const auto differs = first_difference(heard, shift, wav, compared);
    std::cout << "progression: " << frames_of(heard) << " frames captured (the music from frame "
              << shift << "), " << musical << " musical frames, " << frames_of(wav)
              << " exported with the tail; first differing frame within the music and the "
                 "audition's tail: "
              << (differs ? std::to_string(*differs) : std::string("none")) << '\n';
    EXPECT_EQ(differs, std::nullopt);
}

TEST_F(AudioRoadTest, AShapeIsHeardAsExportedUntilTheExportReleasesItsStrings) {
    style = PlayingStyle::Strum;
    Document document =
        fixtures::sketch("A7", lutmora_engine::Frets{fixtures::x, fixtures::o, fixtures::f(2),
                                                     fixtures::o, fixtures::f(2), fixtures::o});
    document.bpm = 96;
    std::uint64_t musical = 0;
    const Frames wav = exported(document, ExportScope::Current, musical);
    ASSERT_FALSE(wav.empty());
    ASSERT_EQ(musical, 4u * 60u * rate / 96u) << "a one-step progression of four beats";
    // The audition: five strings 16 ms apart, four seconds each, half a
    // second after the last one ends.
    const std::uint64_t auditioned = 4 * 768 + 4 * rate + rate / 2;
    const Frames heard = hear(document, PlayTarget{PlayTargetKind::Sketch}, auditioned);

    const auto offset = capture_offset(heard, wav);
    ASSERT_TRUE(offset.has_value())
        << frames_of(heard) << " frames captured: silent, or sounding before the export";
    const std::size_t shift = *offset;
    ASSERT_GE(frames_of(heard), shift + auditioned) << "the device heard less than the audition";
    // The first string rings for four seconds.
    const auto gap = stream_gap(heard, shift, 4 * rate, [](std::size_t) { return true; });
    if (gap) {
        GTEST_SKIP() << "the renderer fell behind the device on this machine (silence heard from "
                        "frame "
                     << *gap << " of the audition): the comparison needs an unbroken stream";
    }
    const auto differs = first_difference(heard, shift, wav, musical);
    std::cout << "shape: " << frames_of(heard) << " frames captured (the audition from frame "
              << shift << "), " << musical << " musical frames, " << frames_of(wav)
              << " exported with the tail; first differing frame within the music: "
              << (differs ? std::to_string(*differs) : std::string("none")) << '\n';
    // Equal until the export's release, 12 ms before the music ends.
    ASSERT_TRUE(differs.has_value());
    EXPECT_EQ(*differs, musical - release_lead);
    // The export's strings fall silent within its tail; the audition's ring
    // on past that, until their four seconds end.
    std::size_t export_silent = frames_of(wav);
    while (export_silent > 0 && !sounds(wav, export_silent - 1)) {
        --export_silent;
    }
    std::size_t heard_silent = frames_of(heard);
    while (heard_silent > shift && !sounds(heard, heard_silent - 1)) {
        --heard_silent;
    }
    std::cout << "shape: the export is silent from frame " << export_silent
              << ", the audition from frame " << heard_silent - shift << '\n';
    ASSERT_GT(export_silent, musical - release_lead);
    ASSERT_LT(export_silent, 4 * rate);
    EXPECT_TRUE(sounds(heard, shift + export_silent));
    EXPECT_TRUE(sounds(heard, shift + 4 * rate - 1));
}

} // namespace
} // namespace audio_road_test
