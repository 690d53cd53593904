/*
 * Turns an engine description and its options into one bounded byte document, then binds that
 * document to a SHA-256 digest in a PreparedScene. encode_digest is the full path: it checks the
 * inputs, derives the contract from the tracks and work limits, calls encode, and hashes the
 * result. encode collects the assets first, then writes header, transport, asset table, engine
 * options, playback and tracks in a fixed order through one SceneEncoder. The contract number
 * travels through these steps, deciding which patch schema is stated and which budget fields
 * appear. The first failure ends the encoding and comes back as a SceneError.
 */
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/scene/scene_document.hpp>

#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/patch/modular_patch.hpp>
#include <synth_core/synth/scene/document/assets.hpp>
#include <synth_core/synth/scene/scene_source_params.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

// g++ 12 at -O2 reports the string inside an unexpected SceneError, built
// on one early return of many, as maybe-uninitialized; every path sets it.
// clang has no such warning and refuses to hear of it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace synth_core {

namespace {

// The array order is the order in which encode_engine_options writes the limits, without naming
// them in the output. Moving an entry therefore changes the bytes and the digest of a scene with a
// work budget.
constexpr std::array<WorkDimension, 16> plain_work_order{
    WorkDimension::GraphSamples,   WorkDimension::NodeEvaluations, WorkDimension::CableEvaluations,
    WorkDimension::ParameterSlots, WorkDimension::SvfSteps,        WorkDimension::LadderSteps,
    WorkDimension::FmSteps,        WorkDimension::WavetableSteps,  WorkDimension::AdditiveSteps,
    WorkDimension::EnvelopeSteps,  WorkDimension::MorphSteps,      WorkDimension::SampleSteps,
    WorkDimension::GrainSteps,     WorkDimension::UnisonSteps,     WorkDimension::SlewSteps,
    WorkDimension::NoiseSteps,
};
// Kept apart from the plain order because these limits are written only from moment_contract on.
// The same list drives has_moment_limits, so a dimension added here affects both the derived
// contract and the layout.
constexpr std::array<WorkDimension, 3> moment_work_order{WorkDimension::MomentSteps,
                                                         WorkDimension::MomentCandidateLimit,
                                                         WorkDimension::MomentComponentLimit};

// Only Limit keeps its meaning; any other refusal by the encoder is reported as Noncanonical.
SceneError refused(EncodeRefusal refusal) {
    return refusal == EncodeRefusal::Limit ? SceneError{SceneError::Limit{}}
                                           : SceneError{SceneError::Noncanonical{}};
}

SceneError limit_error() {
    return SceneError{SceneError::Limit{}};
}

// The refusal of a track whose instrument this build cannot make.
SceneError unavailable_kind(const TrackDescription& track) {
    // The numeric kind goes into an AdmissionError first, so the text inside InvalidDescription is
    // the wording that admission errors use.
    return SceneError{
        SceneError::InvalidDescription{message(AdmissionError{AdmissionError::UnavailableInstrument{
            static_cast<std::uint32_t>(track.instrument.kind())}})}};
}

// The compiled patch of a modular track, or null for every other track
// (and for a modular description without a patch, which cannot be built).
const modular::CompiledPatch* modular_patch_of(const TrackDescription& track) noexcept {
    return track.instrument.kind() == InstrumentVariant::Modular ? track.instrument.patch.get()
                                                                 : nullptr;
}

SceneError invalid_description(std::string text) {
    return SceneError{SceneError::InvalidDescription{std::move(text)}};
}

// True when a budget exists and at least one moment dimension is set in it. Without a budget the
// answer is false, so the plain contracts stay usable.
bool has_moment_limits(const EngineOptions& options) {
    if (!options.work_budget) {
        return false;
    }
    for (const WorkDimension dimension : moment_work_order) {
        if ((*options.work_budget)[dimension]) {
            return true;
        }
    }
    return false;
}

// Transport takes precedence over effect buses: a scene with both is version 3, and one with buses
// alone is version 2. encode writes the bus text for version 2 and up, so version 3 carries it
// even when there are no buses.
std::uint32_t version_of(const EngineDescription& description, const EngineOptions& options) {
    if (description.transport) {
        return 3;
    }
    return options.effect_buses.empty() ? 1 : 2;
}

// Runs `write` and maps an encoder refusal; used as TRY(...) would be.
#define SCENE_PUT(expression)                                                                      \
    do {                                                                                           \
        if (auto put_done = (expression); !put_done) {                                             \
            return std::unexpected(refused(put_done.error()));                                     \
        }                                                                                          \
    } while (false)

// For steps that already fail with a SceneError, which is passed on unchanged. Like SCENE_PUT it
// returns from the enclosing function, so it fits only where the return type accepts an unexpected
// SceneError.
#define SCENE_TRY(expression)                                                                      \
    do {                                                                                           \
        if (auto try_done = (expression); !try_done) {                                             \
            return std::unexpected(std::move(try_done.error()));                                   \
        }                                                                                          \
    } while (false)

} // namespace

// Gives the newest patch schema a contract admits. The offset grows by one at contract 25, which
// covers two schemas: 24 gives 28, 25 gives 30 and 26 gives 31. Schema 29 is thus no contract's
// highest.
std::uint32_t SceneDocument::highest_patch_schema(std::uint32_t contract) noexcept {
    if (contract <= 24) {
        return contract + 4;
    }
    return contract == 25 ? 30 : contract + 5;
}

// Finds the lowest contract from 24 up that admits a schema, the reverse of highest_patch_schema:
// 28 gives 24, both 29 and 30 give 25, and 31 gives 26. Older schemas, including the 0 that stands
// for no modular track, share base_contract. The two functions must change together, or a derived
// contract could refuse the very patch it was derived from.
std::uint32_t SceneDocument::contract_for_schema(std::uint32_t schema) noexcept {
    constexpr std::uint32_t first_raising_schema = 28;
    if (schema < first_raising_schema) {
        return base_contract;
    }
    // This test comes before the arithmetic below, so a schema number past the newest one never
    // turns into a contract of its own.
    if (schema > modular::ModularPatch::newest_schema) {
        return moment_contract;
    }
    if (schema == first_raising_schema) {
        return 24;
    }
    return schema <= 30 ? 25 : schema - 5;
}

// One contract serves the whole scene, so the track with the highest patch schema decides. With
// tracks at schemas 28 and 31, the 31 gives contract 26 for both. Tracks without a compiled patch
// do not raise the number.
std::uint32_t SceneDocument::derive_contract(const EngineDescription& description,
                                             const EngineOptions& options) noexcept {
    std::uint32_t highest_schema = 0;
    for (const TrackDescription& track : description.tracks) {
        if (const modular::CompiledPatch* patch = modular_patch_of(track)) {
            highest_schema = std::max(highest_schema, patch->document.schema_version);
        }
    }
    const std::uint32_t contract = contract_for_schema(highest_schema);
    // Moment work limits need the moment contract at least.
    return has_moment_limits(options) && contract <= moment_contract ? moment_contract : contract;
}

// Refuses a contract outside the known range, or one too old for a feature that a patch uses. It
// runs before encode writes anything.
std::expected<void, SceneError>
SceneDocument::check_contract(std::uint32_t contract, const EngineDescription& description) {
    if (contract < min_contract || contract > max_contract) {
        return std::unexpected(SceneError{SceneError::Unsupported{}});
    }
    const std::uint32_t highest = highest_patch_schema(contract);
    for (const TrackDescription& track : description.tracks) {
        const modular::CompiledPatch* patch = modular_patch_of(track);
        // The test looks at the features in use and not at the stated schema_version, because
        // encode_modular_patch restates that number for contracts below 24. A patch with a newer
        // number but only older features can still pass there.
        if (patch != nullptr && patch->document.newest_contract_feature() > highest) {
            return std::unexpected(SceneError{SceneError::Unsupported{}});
        }
    }
    return {};
}

// Writes a patch as canonical JSON-independent text with its length in front, working on a copy
// that goes through validate and serialize again. The steps depend on their order: the schema must
// be settled before validation, and the size must be known before the length is written.
std::expected<void, SceneError>
SceneDocument::encode_modular_patch(const modular::CompiledPatch& compiled, SceneEncoder& encoder,
                                    std::uint32_t contract) {
    // 1. A prepared mixture holds only in the default floating-point mode.
    if (auto arithmetic = compiled.check_mixture_arithmetic(); !arithmetic) {
        return std::unexpected(invalid_description(arithmetic.error().message()));
    }
    // 2. The copy states the contract's schema, or one it admits.
    if (contract < min_contract || contract > max_contract) {
        return std::unexpected(SceneError{SceneError::Unsupported{}});
    }
    // The schema number may be rewritten below, so the change is made on a copy and the compiled
    // patch keeps its own document.
    modular::ModularPatch copy = compiled.document;
    const std::uint32_t highest = highest_patch_schema(contract);
    constexpr std::uint32_t first_checking_contract = 24;
    // Older contracts state their highest schema whatever the patch said: under contract 23 a
    // patch stating 25 is written as 27. From 24 on the patch keeps its own number and is refused
    // if that is too high, so contract 25 writes 28 as 28 but refuses 31.
    if (contract < first_checking_contract) {
        copy.schema_version = highest;
    } else if (copy.schema_version > highest) {
        return std::unexpected(SceneError{SceneError::Unsupported{}});
    }
    // 3. Its canonical form.
    auto canonical = copy.validate();
    if (!canonical) {
        return std::unexpected(invalid_description(canonical.error().message()));
    }
    // 4. The text.
    std::string text;
    // Only a starting capacity; the string may grow past it, and the real bound is the
    // max_patch_text test below.
    text.reserve(initial_patch_text);
    if (auto written = canonical->serialize(text); !written) {
        return std::unexpected(invalid_description(std::string(message(written.error()))));
    }
    // Tested before the length is narrowed to 32 bits and before either the length or the text
    // reaches the encoder.
    if (text.size() > max_patch_text) {
        return std::unexpected(limit_error());
    }
    // 5. Its length and bytes.
    SCENE_PUT(encoder.put_u32(static_cast<std::uint32_t>(text.size())));
    SCENE_PUT(encoder.put_text(text));
    return {};
}

// Writes start, duration, key, cents and velocity, in that order. The checks are spelled out
// because this function returns the encoder's own result type, while SCENE_PUT would return a
// SceneError. encode applies SCENE_PUT to the call and so maps the refusal there.
SceneEncoder::Result SceneDocument::encode_note(const SceneNote& note, SceneEncoder& encoder) {
    if (auto done = encoder.put_u64(note.start); !done) {
        return done;
    }
    if (auto done = encoder.put_u64(note.duration); !done) {
        return done;
    }
    if (auto done = encoder.put_u8(note.key); !done) {
        return done;
    }
    if (auto done = encoder.put_f32(note.cents); !done) {
        return done;
    }
    return encoder.put_f32(note.velocity);
}

// Writes the routes, the work budget, the replacement settings and, on request, the effect buses.
// Optional groups start with a byte of 1 or 0, so an absent group still leaves its mark in the
// document.
std::expected<void, SceneError> SceneDocument::encode_engine_options(const EngineOptions& options,
                                                                     SceneEncoder& encoder,
                                                                     bool with_effect_buses,
                                                                     std::uint32_t contract) {
    // Below moment_contract the moment limits have no place in the layout. Refusing here keeps
    // them from being dropped without notice, which would give two different scenes the same
    // bytes.
    if (contract < moment_contract && has_moment_limits(options)) {
        return std::unexpected(SceneError{SceneError::Unsupported{}});
    }
    SCENE_PUT(encoder.put_u32(static_cast<std::uint32_t>(options.input_routes.size())));
    for (const MpeInputConfig& route : options.input_routes) {
        SCENE_PUT(encoder.put_mpe_route(route));
    }
    SCENE_PUT(encoder.put_u8(options.work_budget ? 1 : 0));
    if (options.work_budget) {
        for (const WorkDimension dimension : plain_work_order) {
            SCENE_PUT(encoder.put_option_u64((*options.work_budget)[dimension]));
        }
        // The contract alone decides whether these entries exist, not whether a limit is set. At
        // moment_contract and above, an unset moment limit is still written as an absent option,
        // so the layout follows from the contract.
        if (contract >= moment_contract) {
            for (const WorkDimension dimension : moment_work_order) {
                SCENE_PUT(encoder.put_option_u64((*options.work_budget)[dimension]));
            }
        }
    }
    SCENE_PUT(encoder.put_u8(options.replacement ? 1 : 0));
    if (options.replacement) {
        SCENE_PUT(encoder.put_f32(options.replacement->latency_reservation));
        SCENE_PUT(encoder.put_u64(options.replacement->tail_capacity));
    }
    if (with_effect_buses) {
        const std::string text = options.effect_buses.to_json();
        // The bus text is measured after it is built, but before its length and bytes are written.
        if (text.size() > max_effect_bus_text) {
            return std::unexpected(SceneError{SceneError::Limit{}});
        }
        SCENE_PUT(encoder.put_u32(static_cast<std::uint32_t>(text.size())));
        SCENE_PUT(encoder.put_text(text));
    }
    return {};
}

// Writes a kind tag, the voice count and then the parameters of that kind. The first accessor that
// returns a pointer chooses the block, and the tags do not follow the order of the tests: pluck is
// tested second but has tag 4. Gain and sequence are not written here; encode adds them after this
// call.
std::expected<void, SceneError> SceneDocument::encode_track(const TrackDescription& track,
                                                            const SceneAssets& assets,
                                                            SceneEncoder& encoder,
                                                            std::uint32_t contract) {
    const InstrumentParameters& parameters = track.instrument.parameters;
    const std::uint64_t voices = track.instrument.voices;
    if (const modular::CompiledPatch* patch = modular_patch_of(track)) {
        SCENE_PUT(encoder.put_u8(0));
        SCENE_PUT(encoder.put_u64(voices));
        return encode_modular_patch(*patch, encoder, contract);
    }
    if (const PluckParams* pluck = parameters.pluck_params()) {
        SCENE_PUT(encoder.put_u8(4));
        SCENE_PUT(encoder.put_u64(voices));
        SCENE_PUT(encoder.put_pluck_parameters(*pluck));
        return {};
    }
    if (const SubtractiveParams* subtractive = parameters.subtractive_params()) {
        SCENE_PUT(encoder.put_u8(1));
        SCENE_PUT(encoder.put_u64(voices));
        SCENE_PUT(SceneSourceParams::encode_subtractive(*subtractive, encoder));
        return {};
    }
    if (const AdditiveParams* additive = parameters.additive_params()) {
        SCENE_PUT(encoder.put_u8(2));
        SCENE_PUT(encoder.put_u64(voices));
        SCENE_PUT(SceneSourceParams::encode_additive(*additive, encoder));
        return {};
    }
    if (const FmParams* fm = parameters.fm_params()) {
        SCENE_PUT(encoder.put_u8(3));
        SCENE_PUT(encoder.put_u64(voices));
        SCENE_PUT(SceneSourceParams::encode_fm(*fm, encoder));
        return {};
    }
    if (const SamplerParams* sampler = parameters.sampler_params()) {
        // A sampler without a sound cannot be built, so it is not described.
        if (!track.instrument.sample) {
            return std::unexpected(unavailable_kind(track));
        }
        // The track stores only an index into the asset table. This works because encode has
        // collected the assets of each track before the first track is written.
        const auto index = assets.index_of(*track.instrument.sample);
        if (!index) {
            return std::unexpected(index.error());
        }
        SCENE_PUT(encoder.put_u8(5));
        SCENE_PUT(encoder.put_u64(voices));
        SCENE_PUT(SceneSourceParams::encode_sampler(*sampler, encoder));
        SCENE_PUT(encoder.put_u32(*index));
        return {};
    }
    if (const PianoParams* piano = parameters.piano_params()) {
        SCENE_PUT(encoder.put_u8(6));
        SCENE_PUT(encoder.put_u64(voices));
        SCENE_PUT(encoder.put_f32_record(*piano));
        const std::shared_ptr<const PianoBank>& bank = track.instrument.piano_bank;
        // The flag separates a piano without a bank, whose block ends here, from one whose layer
        // count and layers follow.
        SCENE_PUT(encoder.put_u8(bank ? 1 : 0));
        if (!bank) {
            return {};
        }
        // The velocity map stays out of the document.
        SCENE_PUT(encoder.put_u32(static_cast<std::uint32_t>(bank->layers().size())));
        for (const PianoLayer& layer : bank->layers()) {
            const auto index = assets.index_of(*layer.sample);
            if (!index) {
                return std::unexpected(index.error());
            }
            SCENE_PUT(encoder.put_u32(*index));
            // These bytes carry no names, so their order is part of the format: root key, key
            // range, then velocity range, low before high.
            for (const std::uint8_t byte : {layer.root_key, layer.lowest_key, layer.highest_key,
                                            layer.lowest_velocity, layer.highest_velocity}) {
                SCENE_PUT(encoder.put_u8(byte));
            }
            SCENE_PUT(encoder.put_f32(layer.fine_tune_cents));
            SCENE_PUT(encoder.put_f32(layer.gain));
        }
        return {};
    }
    if (const GuitarConfig* guitar = parameters.guitar_synth_config()) {
        SCENE_PUT(encoder.put_u8(7));
        SCENE_PUT(encoder.put_u64(voices));
        SCENE_PUT(encoder.put_guitar_config(*guitar));
        return {};
    }
    if (const GuitarConfig* string = parameters.guitar_string_config()) {
        SCENE_PUT(encoder.put_u8(8));
        SCENE_PUT(encoder.put_u64(1)); // one string, one voice, whatever was asked
        SCENE_PUT(encoder.put_guitar_config(*string));
        // put_guitar_config leaves out these three fields, so they are added here for the string
        // kind; the block with tag 7 ends without them.
        SCENE_PUT(encoder.put_u8(string->open_note));
        SCENE_PUT(encoder.put_u8(string->capo));
        SCENE_PUT(encoder.put_u8(string->string_index));
        return {};
    }
    // The factory cannot build the other kinds yet; their document blocks
    // come with them.
    return std::unexpected(unavailable_kind(track));
}

// Writes the whole document under a contract chosen by the caller. It does not check the sample
// rate or run the description's own checks; encode_digest does that before calling. On failure the
// partly filled encoder is discarded with the function's locals, so no partial document is
// returned.
std::expected<EncodedScene, SceneError> SceneDocument::encode(std::uint32_t sample_rate,
                                                              const EngineDescription& description,
                                                              const EngineOptions& options,
                                                              std::uint32_t contract) {
    SCENE_TRY(check_contract(contract, description));
    if (description.tracks.size() > max_tracks) {
        return std::unexpected(limit_error());
    }
    // Every asset is collected before anything is written.
    SceneAssets assets;
    for (const TrackDescription& track : description.tracks) {
        SCENE_TRY(assets.collect_track(track));
    }
    // The version is settled once and then steers the header, the transport block and the effect
    // bus text, so these cannot disagree.
    const std::uint32_t version = version_of(description, options);
    SceneEncoder encoder;
    SCENE_PUT(encoder.put_bytes(magic));
    SCENE_PUT(encoder.put_u32(version));
    SCENE_PUT(encoder.put_u32(version));
    SCENE_PUT(encoder.put_u32(contract));
    SCENE_PUT(encoder.put_u32(sample_rate));
    // version_of returns 3 exactly when a transport is present, so the dereference below has a
    // value.
    if (version == 3) {
        const TransportChange& transport = *description.transport;
        SCENE_PUT(encoder.put_option_f64(transport.position));
        SCENE_PUT(encoder.put_option_f64(transport.tempo_bpm));
        SCENE_PUT(encoder.put_u8(transport.running ? 1 : 0));
    }
    // The table comes before the tracks, whose sampler and piano blocks refer to it by index.
    SCENE_TRY(assets.encode(encoder));
    SCENE_TRY(encode_engine_options(options, encoder, version >= 2, contract));

    SCENE_PUT(encoder.put_f32(description.master_gain));
    const PlaybackControl& playback = description.playback;
    SCENE_PUT(encoder.put_tag(static_cast<std::uint8_t>(playback.kind)));
    // Only a loop's bounds and a seek's position mean anything; every other
    // word is written as 0 so that equal scenes stay equal in bytes.
    switch (playback.kind) {
    // Here the tag stands alone, while each of the other kinds is followed by two 64-bit words.
    // Code that reads the document must look at the tag before it expects those words.
    case PlaybackControl::Kind::LoopOff:
        break;
    case PlaybackControl::Kind::Loop:
        SCENE_PUT(encoder.put_u64(playback.start));
        SCENE_PUT(encoder.put_u64(playback.end));
        break;
    case PlaybackControl::Kind::Seek:
        SCENE_PUT(encoder.put_u64(playback.frame));
        SCENE_PUT(encoder.put_u64(0));
        break;
    case PlaybackControl::Kind::Play:
    case PlaybackControl::Kind::Stop:
        SCENE_PUT(encoder.put_u64(0));
        SCENE_PUT(encoder.put_u64(0));
        break;
    }
    SCENE_PUT(encoder.put_u64(description.voice_limit));
    SCENE_PUT(encoder.put_u32(static_cast<std::uint32_t>(description.tracks.size())));

    // Counts the notes of all tracks together, because max_notes bounds the scene and not a single
    // track.
    std::uint64_t notes = 0;
    for (const TrackDescription& track : description.tracks) {
        SCENE_TRY(encode_track(track, assets, encoder, contract));
        SCENE_PUT(encoder.put_f32(track.gain));
        SCENE_PUT(encoder.put_u8(track.sequence ? 1 : 0));
        // A track without a sequence ends at its 0 flag. An empty sequence is different: it writes
        // the flag 1 and a note count of 0.
        if (!track.sequence) {
            continue;
        }
        const auto sequence = track.sequence->notes();
        // Comparing with what is left avoids a sum that could overflow, and the subtraction cannot
        // wrap because notes never passes max_notes. With a limit of 100 and 90 notes so far, a
        // sequence of 10 fits and one of 11 is refused.
        if (sequence.size() > max_notes - notes) {
            return std::unexpected(limit_error());
        }
        notes += sequence.size();
        SCENE_PUT(encoder.put_u32(static_cast<std::uint32_t>(sequence.size())));
        for (const SceneNote& note : sequence) {
            SCENE_PUT(encode_note(note, encoder));
        }
    }
    return EncodedScene{encoder.take(), {}};
}

// Takes the description and options by value because both end up inside the PreparedScene.
// Everything that needs to read them, from the checks to the encoding, has to happen before they
// are moved.
std::expected<PreparedScene, SceneError> SceneDocument::encode_digest(std::uint32_t sample_rate,
                                                                      EngineDescription description,
                                                                      EngineOptions options) {
    if (sample_rate < min_sample_rate || sample_rate > max_sample_rate) {
        return std::unexpected(SceneError{SceneError::SampleRate{}});
    }
    if (auto checked = description.check(options); !checked) {
        return std::unexpected(SceneError{SceneError::Synth{std::move(checked.error())}});
    }
    // Only the success of this calculation matters here; the byte count itself is not used. A
    // failure is wrapped as an effect graph error inside the Synth case.
    if (auto storage = options.effect_buses.storage_bytes(description.tracks.size(),
                                                          static_cast<float>(sample_rate));
        !storage) {
        return std::unexpected(
            SceneError{SceneError::Synth{SynthError{SynthError::EffectGraph{storage.error()}}}});
    }
    // The contract is derived from the same description and options that are encoded next, so it
    // reflects the patches and limits actually written.
    const std::uint32_t contract = derive_contract(description, options);
    auto encoded = encode(sample_rate, description, options, contract);
    if (!encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    base_core::Sha256 digest;
    // The digest covers the entire document, header included, so a change of contract or sample
    // rate changes it too. It has to read the bytes before they are moved into the shared document
    // below.
    digest.update(std::string_view(reinterpret_cast<const char*>(encoded->bytes.data()),
                                   encoded->bytes.size()));
    PreparedScene scene{std::move(description), std::move(encoded->external_assets),
                        std::move(options),     nullptr,
                        digest.finish(),        sample_rate};
    // The document is shared as const, so holders of this pointer cannot alter the bytes that the
    // digest was taken from.
    scene.document = std::make_shared<const std::vector<std::uint8_t>>(std::move(encoded->bytes));
    return scene;
}

} // namespace synth_core

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
