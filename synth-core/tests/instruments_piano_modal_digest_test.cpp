// The modal piano's output pinned by digest: whatever form its frame loop
// takes, every bit a slot adds to the planes must stay. Each case drives one
// modal slot through strikes, restrikes, damping, new parameters and the
// fast fade, rendering blocks of 1, 7, 64, 256 and 97 frames in turn at
// 48 kHz into planes that start at −0 (so that a silent frame the slot adds
// shows as +0). The digest covers both planes' bytes and, after each block,
// whether the slot still sounds.
#include <synth_core/synth/instruments/piano/piano_voice.hpp>

#include <base_core/digest/sha256.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace instruments_piano_modal_digest_test {

using namespace synth_core;

// Renders a single piano slot through a timed list of events and compares a SHA-256 of the result
// with a stored value. Each case starts from a new slot; render() applies the events that are due,
// renders a block of varying length and feeds both planes and the sounding flag to the digest.
// Because the digest takes in the bytes in order, the block lengths, the event times and the order
// of hashing are all part of what is pinned, and changing one of them calls for new digests.
constexpr float rate = 48000.0f;
constexpr std::array<std::size_t, 5> block_lengths{1, 7, 64, 256, 97};

constexpr std::size_t at_ms(double ms) {
    // 48 frames to the millisecond ties this to the 48 kHz rate above, so the two must change
    // together. A fraction of a frame is cut off.
    return static_cast<std::size_t>(ms * 48.0);
}

// An action and the frame before which it runs. The lists must be in ascending order of frame,
// because render() looks only at the next event.
struct Event {
    std::size_t frame;
    std::function<void(PianoVoice&)> act;
};

struct Rendered {
    std::string digest;
    bool silent_at_end;
    // Blocks in which the slot stopped sounding part-way.
    std::size_t silenced_inside_a_block;
};

PianoParams params_with(float brightness, float hardness, float decay, float width,
                        float release_ms) {
    // Fields not named here keep their defaults, so a changed default changes the digests of these
    // cases as well.
    PianoParams p;
    p.brightness = brightness;
    p.hardness = hardness;
    p.decay = decay;
    p.stereo_width = width;
    p.release_ms = release_ms;
    return p.sanitized();
}

Rendered render(const PianoParams& params, const std::vector<Event>& events,
                std::size_t total_frames) {
    PianoVoice slot(nullptr, params, rate);
    std::vector<float> left(256);
    std::vector<float> right(256);
    base_core::Sha256 digest;
    const auto take = [&digest](std::span<const float> values) {
        // Hashing the raw bytes tells +0 from −0, which a comparison of floats would treat as
        // equal. It also makes the digest depend on the machine's byte order and float format.
        digest.update(
            std::string_view(reinterpret_cast<const char*>(values.data()), values.size_bytes()));
    };
    std::size_t next_event = 0;
    std::size_t next_length = 0;
    std::size_t silenced_inside = 0;
    for (std::size_t frame = 0; frame < total_frames;) {
        // Events that share a frame run in the order listed, all before that frame is rendered.
        while (next_event < events.size() && events[next_event].frame <= frame) {
            events[next_event].act(slot);
            ++next_event;
        }
        std::size_t length = block_lengths[next_length % block_lengths.size()];
        ++next_length;
        length = std::min(length, total_frames - frame);
        if (next_event < events.size()) {
            // A block is cut short so that the next event falls exactly on a block's start. In the
            // first case 101 rounds of 425 frames and blocks of 1, 7 and 64 reach frame 42997, so
            // the 256 block shrinks to 203 to meet the release at 43200. Events already due have
            // been taken, so the difference is at least 1 and the loop moves on.
            length = std::min(length, events[next_event].frame - frame);
        }
        const std::span<float> l(left.data(), length);
        const std::span<float> r(right.data(), length);
        // Adding +0 to −0 gives +0, so a frame the slot never touched stays recognisable by its
        // sign bit.
        std::ranges::fill(l, -0.0f);
        std::ranges::fill(r, -0.0f);
        // This must be read before the block is rendered, since rendering can end the note.
        const bool was_sounding = slot.sounding();
        slot.render(l, r);
        take(l);
        take(r);
        // One byte per block pins the moment the slot goes silent, even where the samples alone
        // would not show it.
        const char sounding = slot.sounding() ? 1 : 0;
        digest.update(std::string_view(&sounding, 1));
        // The slot was sounding before the block and is not now, and a sign bit on the last left
        // sample is taken as the untouched −0 of a tail the slot no longer wrote.
        if (was_sounding && sounding == 0 && std::signbit(l.back())) {
            ++silenced_inside;
        }
        frame += length;
    }
    return {digest.finish_hex(), !slot.sounding(), silenced_inside};
}

// ends_silent is checked apart from the digest, so a note that fails to die away is reported as
// such and not only as a different hash.
struct DigestCase {
    const char* name;
    PianoParams params;
    std::vector<Event> events;
    std::size_t frames;
    bool ends_silent;
    const char* digest;
};

void strike(PianoVoice& v, std::uint8_t key, float cents, float velocity) {
    v.note_on(key, cents, velocity);
}

TEST(ModalPianoDigest, TheModalSlotRendersItsPinnedBits) {
    const PianoParams defaults = PianoParams{}.sanitized();
    const std::vector<DigestCase> cases{
        {"low key, full velocity, held then damped",
         defaults,
         {{0,
           [](PianoVoice& v) {
               strike(v, 21, 0.0f, 1.0f);
           }},
          {at_ms(900),
           [](PianoVoice& v) {
               v.release();
           }}},
         at_ms(4000),
         true,
         "06ab5f5148cb1238d15f907c6894bbc1c2118ae8246c6ebd20a08b4e14bd94c9"},
        {"middle key restruck, damped, then new parameters while it rings",
         params_with(0.35f, 0.8f, 0.4f, 1.0f, 300.0f),
         {{0,
           [](PianoVoice& v) {
               strike(v, 60, 13.0f, 0.5f);
           }},
          {at_ms(300),
           [](PianoVoice& v) {
               strike(v, 60, 13.0f, 0.9f);
           }},
          {at_ms(700),
           [](PianoVoice& v) {
               v.release();
           }},
          {at_ms(750),
           [](PianoVoice& v) {
               // The change comes 50 ms after the release, inside the 300 ms set at first, so it
               // reaches a slot that is being damped and gives it a release of 120 ms and no
               // stereo width.
               v.apply(params_with(0.9f, 0.2f, 0.9f, 0.0f, 120.0f));
           }}},
         at_ms(3000),
         true,
         "9ae033a660ab629c26ef932c84003c94ff7b768429686407cd3996a7738379c4"},
        {"high key with few modes, soft, short release",
         params_with(0.62f, 0.52f, 0.2f, 0.72f, 20.0f),
         {{0,
           [](PianoVoice& v) {
               strike(v, 118, -40.0f, 0.3f);
           }},
          {at_ms(60),
           [](PianoVoice& v) {
               v.release();
           }},
          {at_ms(400),
           [](PianoVoice& v) {
               strike(v, 108, 0.0f, 0.7f);
           }},
          {at_ms(450),
           [](PianoVoice& v) {
               // A strike of velocity 0 on the key that is still held, 50 ms after the real one,
               // pins how a restrike without force treats the ringing note.
               strike(v, 108, 0.0f, 0.0f);
           }}},
         at_ms(1500),
         true,
         "9568925f067ff088ffd869e73bb24740410587d1c9e9db9c01abd9b10358c031"},
        {"quiet strikes falling silent and struck again from rest",
         params_with(0.5f, 0.3f, 0.0f, 0.5f, 40.0f),
         {{0,
           [](PianoVoice& v) {
               strike(v, 84, 0.0f, 0.05f);
           }},
          {at_ms(20),
           [](PianoVoice& v) {
               v.release();
           }},
          {at_ms(600),
           [](PianoVoice& v) {
               strike(v, 90, 5.0f, 0.12f);
           }},
          {at_ms(640),
           [](PianoVoice& v) {
               v.release();
           }}},
         at_ms(1800),
         true,
         "b8a60b104ea1d661f539386ca79f65f46aba37beae27dad494f432331f1cfb76"},
        {"fast fade of a sounding slot, then a new strike",
         defaults,
         {{0,
           [](PianoVoice& v) {
               strike(v, 72, 0.0f, 0.8f);
           }},
          {at_ms(200),
           [](PianoVoice& v) {
               v.fast_stop();
           }},
          {at_ms(260),
           [](PianoVoice& v) {
               // Struck 60 ms, or 2880 frames, after the fast stop, on a different key.
               strike(v, 48, -20.0f, 0.6f);
           }},
          {at_ms(900),
           [](PianoVoice& v) {
               v.fast_stop();
           }}},
         at_ms(1200),
         true,
         "e39e668eb562eb37321f66804f41850d504bdd769026f5e11b9049196bdc66d1"},
    };
    std::size_t silenced_inside = 0;
    for (const DigestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered rendered = render(c.params, c.events, c.frames);
        EXPECT_EQ(rendered.silent_at_end, c.ends_silent);
        EXPECT_EQ(rendered.digest, c.digest);
        // Summed over all cases, because not every one has to fall silent inside a block.
        silenced_inside += rendered.silenced_inside_a_block;
    }
    // The renders do cover a slot falling silent part-way through a block.
    EXPECT_GT(silenced_inside, 0u);
}

} // namespace instruments_piano_modal_digest_test
} // namespace
