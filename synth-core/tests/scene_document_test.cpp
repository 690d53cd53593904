// The scene document: its header and versions, the contract a moment work
// limit asks for, the bounds on tracks, notes and rate, the instrument
// blocks, byte-identical rewrites, and a digest an outside tool agrees with.
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/scene/scene_document.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace synth_core {
namespace {
namespace scene_document_test {

// Builds scene descriptions, encodes them and reads the bytes back at fixed offsets, low byte
// first. An offset is the sum of the widths of the fields before it, so widening or moving one
// field shifts the expectations after it. Sounds must be collected into an asset table before a
// track that plays them is encoded; encoding a whole document does this itself. Some documents are
// also written to disk and hashed by the sha256sum program, which those tests need to be able to
// start.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= std::uint32_t{bytes.at(at + i)} << (8 * i);
    }
    return value;
}

// The low word comes first. The high word is widened before the shift, because shifting a 32-bit
// value by 32 is undefined.
std::uint64_t u64_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return u32_at(bytes, at) | (std::uint64_t{u32_at(bytes, at + 4)} << 32);
}

// With no notes the track keeps its default sequence. Otherwise all notes are identical, which is
// enough for the note limit because repeated notes count too.
TrackDescription guitar_track(std::size_t notes = 0) {
    TrackDescription track{
        InstrumentDescription{InstrumentParameters::guitar_synth(GuitarConfig{}), 0}, {}, 1.0f};
    if (notes > 0) {
        track.sequence =
            NoteSequence(std::vector<SceneNote>(notes, SceneNote{0, 10, 0.0f, 0.5f, 60}));
    }
    return track;
}

// Six fretboard strings in standard tuning, each plucking one note.
EngineDescription six_strings() {
    // The strings start 4800 frames apart, from 0 to 24000, and each note is two above its open
    // note, so string 0 plays 42. The description holds no sampled sound, so the document has no
    // assets.
    EngineDescription description;
    constexpr std::uint8_t open_notes[] = {40, 45, 50, 55, 59, 64};
    for (std::uint8_t string = 0; string < 6; ++string) {
        GuitarConfig config;
        config.open_note = open_notes[string];
        config.string_index = string;
        TrackDescription track{InstrumentDescription::guitar_string(config), {}, 0.8f};
        track.sequence = NoteSequence({SceneNote{
            string * 4800u, 48000, 0.0f, 0.9f, static_cast<std::uint8_t>(open_notes[string] + 2)}});
        description.tracks.push_back(std::move(track));
    }
    description.playback = PlaybackControl::play();
    return description;
}

// A refusal is recorded as a failure and yields an empty vector instead of stopping the test, so
// callers check the size before they read at an offset.
std::vector<std::uint8_t> document_of(EngineDescription description, EngineOptions options = {},
                                      std::uint32_t rate = 48000) {
    auto scene = SceneDocument::encode_digest(rate, std::move(description), std::move(options));
    EXPECT_TRUE(scene.has_value()) << (scene ? "" : message(scene.error()));
    return scene ? *scene->document : std::vector<std::uint8_t>{};
}

// Success gives the word "written" and failure the message text, so one string comparison covers
// accepted and refused scenes alike.
std::string refusal(EngineDescription description, EngineOptions options = {},
                    std::uint32_t rate = 48000) {
    auto scene = SceneDocument::encode_digest(rate, std::move(description), std::move(options));
    return scene ? std::string("written") : message(scene.error());
}

// A sampler of `voices` voices playing 100 mono frames at 44.1 kHz.
InstrumentDescription sampled(const SamplerParams& tone, std::uint64_t voices) {
    // Each call makes a new buffer with the same ramp from 0.00 to 0.99. Copies of one returned
    // description share its sound, while two calls give separate buffers of equal content.
    std::vector<float> frames(100);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = static_cast<float>(i) / 100.0f;
    }
    InstrumentDescription description{InstrumentParameters::sampler(tone), voices};
    description.sample = SampleBuffer::create(std::move(frames), {}, 44100);
    return description;
}

// The SHA-256 of `bytes` as sha256sum prints it, the document written to a
// file for it.
std::string outside_digest(const std::vector<std::uint8_t>& bytes) {
    test_support::TempDir dir;
    const std::string path = dir.path("scene.bin");
    {
        // The inner scope closes the stream, so the file is complete before the tool opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::FILE* tool = ::popen(("sha256sum '" + path + "'").c_str(), "r");
    // Failures come back as text that cannot equal a hex digest, so the caller's comparison fails
    // and shows the reason.
    if (tool == nullptr) {
        return "sha256sum did not start";
    }
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, tool) != nullptr;
    ::pclose(tool);
    // The tool prints the digest first and the file name after it; 32 bytes make 64 hex
    // characters.
    return read ? std::string(line, 64) : std::string("sha256sum printed nothing");
}

TEST(SceneDocument, WithoutTransportOrBusesIsVersionOneWithA24ByteHeader) {
    EngineDescription empty;
    const std::vector<std::uint8_t> bytes = document_of(std::move(empty), {}, 44100);
    // The fields read below end at byte 28, so this check must come before them.
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(std::memcmp(bytes.data(), "VMSCNE\r\n", 8), 0);
    EXPECT_EQ(u32_at(bytes, 8), 1u);
    EXPECT_EQ(u32_at(bytes, 12), 1u);
    EXPECT_EQ(u32_at(bytes, 16), 23u);
    EXPECT_EQ(u32_at(bytes, 20), 44100u);
    EXPECT_EQ(u32_at(bytes, 24), 0u) << "the asset count follows the header";
    // Routes 0, no budget, no replacement, then the description: gain, the
    // stop tag with its two zero words, the voice limit and no tracks; no
    // effect-bus text anywhere.
    EXPECT_EQ(bytes.size(), 24u + 4 + 4 + 1 + 1 + 4 + 1 + 16 + 8 + 4);
}

TEST(SceneDocument, ATransportMakesVersionThreeWithTheEmptyBusList) {
    EngineDescription description;
    // Only the position is set; the missing tempo must appear as a presence byte with no value
    // after it.
    description.transport = TransportChange{1.5, std::nullopt, false};
    const std::vector<std::uint8_t> bytes = document_of(std::move(description));
    ASSERT_GE(bytes.size(), 60u);
    EXPECT_EQ(u32_at(bytes, 8), 3u);
    EXPECT_EQ(u32_at(bytes, 12), 3u);
    // The transport record: position present with 1.5, tempo absent, stopped.
    EXPECT_EQ(bytes[24], 1);
    // The double fills bytes 25 to 32 right after its presence byte, which puts the tempo's
    // presence byte at 33 and the playing flag at 34. The record is 11 bytes long here.
    EXPECT_EQ(std::bit_cast<double>(u64_at(bytes, 25)), 1.5);
    EXPECT_EQ(bytes[33], 0);
    EXPECT_EQ(bytes[34], 0);
    // Assets, routes, budget and replacement, then the bus list's JSON.
    const std::size_t json = 35 + 4 + 4 + 1 + 1;
    const std::string text = R"({"buses":[]})";
    // The list begins at 35 + 10 = 45 with its length in four bytes, 12 for this text, and the
    // characters follow without a terminator.
    ASSERT_EQ(u32_at(bytes, json), text.size());
    EXPECT_EQ(std::string(bytes.begin() + json + 4, bytes.begin() + json + 4 + text.size()), text);
}

TEST(SceneDocument, AMomentWorkLimitAsksForContract28) {
    struct Case {
        WorkDimension dimension;
        std::uint32_t contract;
    };
    for (const Case c :
         {Case{WorkDimension::MomentSteps, 28}, Case{WorkDimension::MomentComponentLimit, 28},
          Case{WorkDimension::FmSteps, 23}}) {
        SCOPED_TRACE(static_cast<int>(c.dimension));
        EngineOptions options;
        // The budget is optional and must be given a value before one of its dimensions can be
        // set.
        options.work_budget = WorkBudget{};
        (*options.work_budget)[c.dimension] = 1000;
        // The contract follows from which limits are set: either moment dimension raises it to 28,
        // while an FM limit stays at 23.
        EXPECT_EQ(SceneDocument::derive_contract({}, options), c.contract);
    }
    // Below 28 a moment limit has no place in the document.
    EngineOptions moment;
    moment.work_budget = WorkBudget{};
    (*moment.work_budget)[WorkDimension::MomentSteps] = 5;
    SceneEncoder encoder;
    // Asking for contract 27 by hand goes around the derivation. The limit must then be refused,
    // not dropped, or the document would describe a different budget from the one given.
    auto written = SceneDocument::encode_engine_options(moment, encoder, false, 27);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), SceneError{SceneError::Unsupported{}});
    EXPECT_FALSE(SceneDocument::encode({}, {}, {}, 42).has_value());
    EXPECT_FALSE(SceneDocument::encode({}, {}, {}, 9).has_value());
}

TEST(SceneDocument, BoundsOnTracksNotesAndRate) {
    const std::string limit = "scene exceeds its bounded document/assets/notes limit";
    const std::string rate = "scene sample rate must be 8..=384kHz";

    EngineDescription tracks_256;
    // 256 tracks is the largest count accepted, and the next case goes one past it.
    tracks_256.tracks.assign(256, guitar_track());
    EXPECT_EQ(refusal(std::move(tracks_256)), "written");
    EngineDescription tracks_257;
    tracks_257.tracks.assign(257, guitar_track());
    // Calls encode directly to see the error value itself, where the other cases compare the
    // message.
    EXPECT_EQ(SceneDocument::encode(48000, tracks_257, {}, 23).error(),
              SceneError{SceneError::Limit{}});

    // Splits the notes over two tracks so that neither reaches the bound alone, which shows that
    // the limit applies to the scene's total.
    auto notes_over_two = [](std::size_t first, std::size_t second) {
        EngineDescription description;
        description.tracks.push_back(guitar_track(first));
        description.tracks.push_back(guitar_track(second));
        return description;
    };
    EXPECT_EQ(refusal(notes_over_two(600000, 400000)), "written");
    // 600,000 + 400,000 is exactly one million and is written; a single note more is refused.
    EXPECT_EQ(refusal(notes_over_two(600000, 400001)), limit);

    // These are the nearest values outside the range. Both ends of it, 8000 and 384000, are
    // accepted below.
    for (const std::uint32_t r : {7999u, 384001u}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(refusal({}, {}, r), rate);
    }
    EXPECT_EQ(refusal({}, {}, 8000), "written");
    EXPECT_EQ(refusal({}, {}, 384000), "written");
}

TEST(SceneDocument, InstrumentBlocksByKind) {
    PluckParams pluck;
    pluck.damping = 0.5f;
    // Open note, capo and string index get three different values, so swapped bytes would show in
    // the tail check.
    GuitarConfig string;
    string.open_note = 45;
    string.capo = 3;
    string.string_index = 4;
    struct Case {
        std::string label;
        InstrumentDescription instrument;
        std::uint8_t kind;
        std::uint64_t voices;
        std::size_t block; // bytes after the voice count
    };
    // The block sizes relate: pluck's 20 bytes are five floats, and the fretboard string's 47 are
    // the guitar's 44 plus three single bytes. The fretboard string asks for 12 voices but must be
    // written with 1, while the other kinds keep the number they were given.
    const std::vector<Case> cases{
        {"pluck", {InstrumentParameters::pluck(pluck), 3}, 4, 3, 20},
        {"guitar", {InstrumentParameters::guitar_synth(GuitarConfig{}), 9}, 7, 9, 44},
        {"fretboard string", {InstrumentParameters::guitar_string(string), 12}, 8, 1, 47},
        {"subtractive", {InstrumentParameters::subtractive(SubtractiveParams{}), 5}, 1, 5, 96},
        {"additive", {InstrumentParameters::additive(AdditiveParams{}), 0}, 2, 0, 37},
        {"FM", {InstrumentParameters::fm(FmParams{}), 7}, 3, 7, 137},
        // The sampler block, then the u32 index of its sound.
        {"sampler", sampled(SamplerParams{}, 2), 5, 2, 34 + 4},
        // Seven floats and the bank's presence byte.
        {"modal piano", {InstrumentParameters::piano(PianoParams{}), 6}, 6, 6, 28 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SceneAssets assets;
        // Collecting comes first because the sampler block stores an index into this table. For
        // kinds without a sound it still has to succeed.
        ASSERT_TRUE(assets.collect_track(TrackDescription{c.instrument, {}, 1.0f}).has_value());
        SceneEncoder encoder;
        ASSERT_TRUE(SceneDocument::encode_track(TrackDescription{c.instrument, {}, 1.0f}, assets,
                                                encoder, 23)
                        .has_value());
        const std::vector<std::uint8_t> bytes(encoder.bytes().begin(), encoder.bytes().end());
        // The kind byte and the eight-byte voice count come before the block, so the sampler track
        // here takes 1 + 8 + 38 = 47 bytes.
        ASSERT_EQ(bytes.size(), 1 + 8 + c.block);
        EXPECT_EQ(bytes[0], c.kind);
        EXPECT_EQ(u64_at(bytes, 1), c.voices);
    }
    SceneEncoder pluck_encoder;
    ASSERT_TRUE(pluck_encoder.put_pluck_parameters(pluck).has_value());
    const std::vector<std::uint8_t> five(pluck_encoder.bytes().begin(),
                                         pluck_encoder.bytes().end());
    // The array fixes the order in which the parameters are written; parameter i sits at byte 4 *
    // i.
    const float expected[] = {pluck.decay_s, pluck.damping, pluck.brightness, pluck.pick_position,
                              pluck.level};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(std::bit_cast<float>(u32_at(five, 4 * i)), expected[i]);
    }
    SceneEncoder string_encoder;
    ASSERT_TRUE(SceneDocument::encode_track(
                    TrackDescription{InstrumentDescription::guitar_string(string), {}, 1.0f},
                    SceneAssets{}, string_encoder, 23)
                    .has_value());
    // These are the three bytes a fretboard string has beyond the guitar block: open note, capo
    // and string index.
    const auto tail = string_encoder.bytes().last(3);
    EXPECT_EQ(std::vector<std::uint8_t>(tail.begin(), tail.end()),
              (std::vector<std::uint8_t>{45, 3, 4}));

    EngineDescription unavailable;
    // Default parameters name no instrument that can be built, and the whole scene is refused for
    // that one track.
    unavailable.tracks.push_back(
        TrackDescription{InstrumentDescription{InstrumentParameters{}, 0}, {}, 1.0f});
    EXPECT_EQ(refusal(std::move(unavailable)),
              "invalid scene description: instrument kind 0 is not available in this build");
    // A sampler without a sound cannot be built, nor described.
    EngineDescription silent;
    silent.tracks.push_back(TrackDescription{
        InstrumentDescription{InstrumentParameters::sampler(SamplerParams{}), 0}, {}, 1.0f});
    EXPECT_EQ(refusal(std::move(silent)),
              "invalid scene description: instrument kind 6 is not available in this build");
    // A sound the asset table was not given is no part of the document.
    SceneEncoder stray;
    // The table is empty, so the sound has no index to write, and encoding must report this
    // instead of adding the sound itself.
    EXPECT_EQ(SceneDocument::encode_track(TrackDescription{sampled(SamplerParams{}, 0), {}, 1.0f},
                                          SceneAssets{}, stray, 23)
                  .error(),
              SceneError{SceneError::Noncanonical{}});
}

TEST(SceneDocument, FmAndSamplerTracksNameTheirSoundInTheAssetTable) {
    SamplerParams tone;
    tone.root_key = 57;
    tone.looping = true;
    EngineDescription description;
    description.tracks.push_back(
        TrackDescription{InstrumentDescription{InstrumentParameters::fm(FmParams{}), 4}, {}, 0.5f});
    // Both sampler tracks copy this one description and so hold the same buffer, which is why a
    // single asset is expected.
    const InstrumentDescription sampler = sampled(tone, 0);
    description.tracks.push_back(TrackDescription{sampler, {}, 1.0f});
    // A second track playing the same sound shares its asset.
    description.tracks.push_back(TrackDescription{sampler, {}, 1.0f});
    auto scene = SceneDocument::encode_digest(48000, std::move(description), {});
    ASSERT_TRUE(scene.has_value()) << message(scene.error());
    const std::vector<std::uint8_t>& bytes = *scene->document;
    // One asset of 100 mono frames after the 24-byte header: count, digest,
    // rate, frame count and 400 bytes of samples.
    EXPECT_EQ(u32_at(bytes, 24), 1u);
    // The asset record starts at 28, after the count. Its digest takes 32 bytes, so the rate is at
    // 60, the frame count at 64 and the samples from 72.
    EXPECT_EQ(u32_at(bytes, 28 + 32), 44100u);
    EXPECT_EQ(u64_at(bytes, 28 + 36), 100u);
    // The samples end at 72 + 400 = 472, where the options begin; the track count then follows at
    // 507.
    const std::size_t options = 28 + 44 + 400;
    // Options (routes, budget, replacement), master gain, the stop tag with
    // its two words, the voice limit.
    const std::size_t tracks = options + 6 + 4 + 1 + 16 + 8;
    EXPECT_EQ(u32_at(bytes, tracks), 3u);
    const std::size_t fm = tracks + 4;
    EXPECT_EQ(bytes[fm], 3);
    EXPECT_EQ(u64_at(bytes, fm + 1), 4u);
    // A track is 9 bytes of kind and voices, its block, and 5 closing bytes when it has no notes.
    // The FM track starts at 511 and takes 9 + 137 + 5 = 151 bytes, so the first sampler is at
    // 662.
    const std::size_t first_sampler = fm + 9 + 137 + 4 + 1;
    // Each sampler track takes 9 + 38 + 5 = 52 bytes, which puts the second at 714.
    for (const std::size_t at : {first_sampler, first_sampler + 9 + 38 + 4 + 1}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(bytes[at], 5);
        EXPECT_EQ(bytes[at + 9], 57);              // the root key leads the block
        EXPECT_EQ(u32_at(bytes, at + 9 + 34), 0u); // asset 0
    }
    // Two sampler tracks after 662 end the document at 766, so nothing may follow the last track.
    EXPECT_EQ(bytes.size(), first_sampler + 2 * (9 + 38 + 4 + 1));
    EXPECT_EQ(outside_digest(bytes), base_core::to_hex(scene->digest));
}

TEST(SceneDocument, APianoBankNamesEachLayersSoundAndLeavesItsMapOut) {
    const InstrumentDescription sampler = sampled(SamplerParams{}, 0);
    // The two floats stand before the key bytes in this initializer, but the document writes the
    // asset index, then the five bytes, then the floats.
    PianoLayer low{sampler.sample, -3.5f, 0.75f, 48, 21, 59, 1, 127};
    const auto high_sound = SampleBuffer::create(std::vector<float>(50, 0.1f), {}, 48000);
    PianoLayer high{high_sound, 2.0f, 1.25f, 72, 60, 108, 1, 127};
    // Three layers over two sounds: the sampler's sound is shared with it.
    const auto bank =
        PianoBank::create({low, high, low}, std::vector<std::uint16_t>(PianoBank::map_entries, 1));
    ASSERT_TRUE(bank.has_value());
    PianoParams tone;
    tone.tune_cents = 12.0f;
    InstrumentDescription piano{InstrumentParameters::piano(tone), 0};
    piano.piano_bank = *bank;
    const TrackDescription track{piano, {}, 1.0f};
    SceneAssets assets;
    // The sampler goes in first, so its sound takes index 0 and the high layer's sound takes index
    // 1. Reversing the two calls could change the indices expected below.
    ASSERT_TRUE(assets.collect_track(TrackDescription{sampler, {}, 1.0f}).has_value());
    ASSERT_TRUE(assets.collect_track(track).has_value());
    // One sampler and three layers refer to sounds four times, yet only two distinct sounds exist.
    EXPECT_EQ(assets.size(), 2u);
    SceneEncoder encoder;
    ASSERT_TRUE(SceneDocument::encode_track(track, assets, encoder, 23).has_value());
    const std::vector<std::uint8_t> bytes(encoder.bytes().begin(), encoder.bytes().end());
    constexpr std::size_t layer_bytes = 4 + 5 + 8;
    // The sum is 93 bytes with 17 for each layer. The key map has no share in it, although every
    // entry was set to 1.
    ASSERT_EQ(bytes.size(), 1 + 8 + 28 + 1 + 4 + 3 * layer_bytes);
    EXPECT_EQ(bytes[0], 6);
    EXPECT_EQ(std::bit_cast<float>(u32_at(bytes, 9 + 20)), 12.0f); // tune, the sixth float
    // The bank's presence byte follows 9 bytes of kind and voices and 28 of floats. The layer
    // count comes next at 38 and the layers start at 42.
    EXPECT_EQ(bytes[37], 1);
    EXPECT_EQ(u32_at(bytes, 38), 3u);
    const std::size_t first = 42;
    EXPECT_EQ(u32_at(bytes, first), 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + first + 4, bytes.begin() + first + 9),
              (std::vector<std::uint8_t>{48, 21, 59, 1, 127}));
    EXPECT_EQ(std::bit_cast<float>(u32_at(bytes, first + 9)), -3.5f);
    EXPECT_EQ(std::bit_cast<float>(u32_at(bytes, first + 13)), 0.75f);
    // The second layer starts at 42 + 17 = 59 and names asset 1. The third, at 76, names asset 0
    // again: the layer is written out twice but its sound is not.
    EXPECT_EQ(u32_at(bytes, first + layer_bytes), 1u);
    EXPECT_EQ(bytes[first + layer_bytes + 4], 72);
    EXPECT_EQ(u32_at(bytes, first + 2 * layer_bytes), 0u);

    // Through the whole document: the assets written once, the digest an
    // outside tool's.
    EngineDescription description;
    description.tracks.push_back(track);
    auto scene = SceneDocument::encode_digest(48000, std::move(description), {});
    ASSERT_TRUE(scene.has_value()) << message(scene.error());
    // Only the piano is in this scene, so the count of 2 comes from the bank's layers alone.
    EXPECT_EQ(u32_at(*scene->document, 24), 2u);
    EXPECT_EQ(outside_digest(*scene->document), base_core::to_hex(scene->digest));
}

TEST(SceneDocument, NotesAre25BytesAndPlaybackWordsCarryOnlyTheirMeaning) {
    SceneEncoder encoder;
    // The key is last in the initializer but is written third, before the two floats: 8 + 8 + 1 +
    // 4 + 4 = 25 bytes.
    ASSERT_TRUE(SceneDocument::encode_note(SceneNote{7, 9, -3.5f, 0.25f, 61}, encoder).has_value());
    const std::vector<std::uint8_t> note(encoder.bytes().begin(), encoder.bytes().end());
    ASSERT_EQ(note.size(), 25u);
    EXPECT_EQ(u64_at(note, 0), 7u);
    EXPECT_EQ(u64_at(note, 8), 9u);
    EXPECT_EQ(note[16], 61);
    EXPECT_EQ(std::bit_cast<float>(u32_at(note, 17)), -3.5f);
    EXPECT_EQ(std::bit_cast<float>(u32_at(note, 21)), 0.25f);

    // The playback tag sits after the version-1 header, assets, options
    // and the master gain.
    constexpr std::size_t tag = 24 + 4 + 4 + 1 + 1 + 4;
    struct Case {
        PlaybackControl playback;
        std::uint64_t first;
        std::uint64_t second;
    };
    // Loop writes its two bounds, and Seek writes its target with a zero after it. Play and Stop
    // must write zeros although their other fields hold 1, 2 and 3; otherwise leftover values
    // would give scenes that play the same different digests.
    for (const Case c : {Case{PlaybackControl::loop(10, 20), 10, 20},
                         Case{PlaybackControl{PlaybackControl::Kind::Seek, 1, 2, 30}, 30, 0},
                         Case{PlaybackControl{PlaybackControl::Kind::Play, 1, 2, 3}, 0, 0},
                         Case{PlaybackControl{PlaybackControl::Kind::Stop, 1, 2, 3}, 0, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.playback.kind));
        EngineDescription description;
        description.playback = c.playback;
        const auto bytes = SceneDocument::encode(48000, description, {}, 23)->bytes;
        // The numeric value of the kind is the tag byte itself, so renumbering the enum would
        // change the document format. The tag sits at 38, with the two words at 39 and 47.
        EXPECT_EQ(bytes[tag], static_cast<std::uint8_t>(c.playback.kind));
        EXPECT_EQ(u64_at(bytes, tag + 1), c.first);
        EXPECT_EQ(u64_at(bytes, tag + 9), c.second);
    }
}

TEST(SceneDocument, OneSceneWrittenTwiceIsIdenticalAndAnOutsideToolAgreesOnItsDigest) {
    // Each call builds its own description, so equal bytes cannot come from sharing one object.
    auto first = SceneDocument::encode_digest(48000, six_strings(), {});
    auto second = SceneDocument::encode_digest(48000, six_strings(), {});
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first->document, *second->document);
    EXPECT_EQ(first->digest, second->digest);
    EXPECT_TRUE(first->external_assets.empty());
    // The description was moved into the call and is handed back with the result, all six tracks
    // included.
    EXPECT_EQ(first->description.tracks.size(), 6u);

    // Agreement between two runs would not reveal a wrong hash, so the digest is also checked
    // against a separate program.
    EXPECT_EQ(outside_digest(*first->document), base_core::to_hex(first->digest));
}

TEST(SceneEncoder, RefusesToPassItsCeilingBeforeGrowing) {
    SceneEncoder encoder;
    ASSERT_TRUE(encoder.put_u32(1).has_value());
    // A span that claims more than the ceiling is refused without touching
    // its bytes or growing the buffer.
    const std::span<const std::uint8_t> huge(encoder.bytes().data(), SceneEncoder::max_bytes);
    EXPECT_EQ(encoder.put_bytes(huge).error(), EncodeRefusal::Limit);
    // The refused write must leave the earlier four bytes in place.
    EXPECT_EQ(encoder.bytes().size(), 4u);
}

} // namespace scene_document_test
} // namespace
} // namespace synth_core
