// Feeds arbitrary bytes to the scene's loader and to what it trusts: an
// engine description made from the bytes (string tracks with any settings,
// notes, gains and limits) is written as a scene document, and the scene is
// built into an engine after its external asset file (the rest of the
// bytes) is verified against the reference the bytes choose. Nothing may
// crash; writing the same description twice gives the same bytes and the
// digest of those bytes, or the same sentence; the loader builds the engine
// only for an asset that matches its reference, and every refusal has a
// sentence.
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/scene/document/assets.hpp>
#include <synth_core/synth/scene/scene_document.hpp>
#include <synth_core/synth/scene/scene_loader.hpp>

#include <base_core/digest/sha256.hpp>
#include <base_core/invariant.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using namespace synth_core;

// Drives scene encoding and then engine building from one fuzz input, checking each outcome with
// LUTMORA_INVARIANT. The first byte picks a Reference; the remaining bytes serve twice, read as
// values by describe and stored verbatim in an AssetFile. write_scene runs twice over them, and a
// refused scene ends the run there. Otherwise the digest and length measured from the file become
// a reference, altered in at most one field, which joins the first prepared scene before
// build_engine takes it. The AssetFile has to outlive that call, because the reference holds only
// a path.
constexpr std::size_t most_tracks = 8;
constexpr std::size_t most_notes = 16;

// How the external reference the loader verifies relates to the file.
enum class Reference : std::uint8_t { Exact, LongerLength, OtherDigest, MissingFile };

// One read per statement fixes the order in which bytes are consumed. The floats span the whole
// finite range, negatives included, but are never NaN or infinite; once the input runs out, floats
// come back as the lowest float and integers as 0.
GuitarConfig guitar_config(FuzzedDataProvider& in) {
    GuitarConfig config;
    config.decay_s = in.ConsumeFloatingPoint<float>();
    config.damping = in.ConsumeFloatingPoint<float>();
    config.brightness = in.ConsumeFloatingPoint<float>();
    config.pick_position = in.ConsumeFloatingPoint<float>();
    config.release_ms = in.ConsumeFloatingPoint<float>();
    config.body_mix = in.ConsumeFloatingPoint<float>();
    config.pan = in.ConsumeFloatingPoint<float>();
    config.level = in.ConsumeFloatingPoint<float>();
    config.seed = in.ConsumeIntegral<std::uint32_t>();
    config.open_note = in.ConsumeIntegral<std::uint8_t>();
    config.capo = in.ConsumeIntegral<std::uint8_t>();
    config.string_index = in.ConsumeIntegral<std::uint8_t>();
    return config;
}

struct Scene {
    std::uint32_t rate = 48000;
    EngineDescription description;
    EngineOptions options;
};

// The same bytes always give the same scene.
Scene describe(FuzzedDataProvider& in) {
    Scene scene;
    // The fixed list keeps ordinary rates frequent, while the other branch reaches any 32-bit
    // value, 0 included. Exhausted input makes ConsumeBool false and the rate 0.
    scene.rate = in.ConsumeBool() ? in.PickValueInArray({8000u, 44100u, 48000u, 96000u, 384000u})
                                  : in.ConsumeIntegral<std::uint32_t>();
    const std::size_t tracks = in.ConsumeIntegralInRange<std::size_t>(0, most_tracks);
    for (std::size_t t = 0; t < tracks; ++t) {
        const GuitarConfig config = guitar_config(in);
        // Braces evaluate their elements left to right, so the reads keep a fixed order that
        // parentheses would not promise. The config is read beforehand, so both kinds of
        // instrument consume the same bytes for it.
        TrackDescription track{
            in.ConsumeBool() ? InstrumentDescription::guitar_string(config)
                             : InstrumentDescription{InstrumentParameters::guitar_synth(config),
                                                     in.ConsumeIntegral<std::uint8_t>()},
            {},
            in.ConsumeFloatingPoint<float>()};
        if (in.ConsumeBool()) {
            std::vector<SceneNote> notes(in.ConsumeIntegralInRange<std::size_t>(0, most_notes));
            for (SceneNote& note : notes) {
                // The remainder keeps both integers in 0 to 999,999, e.g. 2,500,000 becomes
                // 500,000, so even their sum cannot overflow. Nothing sorts the notes or removes
                // duplicates.
                note = SceneNote{in.ConsumeIntegral<std::uint64_t>() % 1'000'000,
                                 in.ConsumeIntegral<std::uint64_t>() % 1'000'000,
                                 in.ConsumeFloatingPoint<float>(), in.ConsumeFloatingPoint<float>(),
                                 in.ConsumeIntegral<std::uint8_t>()};
            }
            track.sequence = NoteSequence(std::move(notes));
        }
        scene.description.tracks.push_back(std::move(track));
    }
    scene.description.voice_limit = in.ConsumeIntegral<std::uint16_t>();
    scene.description.master_gain = in.ConsumeFloatingPoint<float>();
    if (in.ConsumeBool()) {
        scene.description.playback = PlaybackControl::play();
    }
    if (in.ConsumeBool()) {
        scene.options.replacement = ReplacementOptions{
            in.ConsumeIntegralInRange<std::uint64_t>(0, 80), in.ConsumeFloatingPoint<float>()};
    }
    return scene;
}

// Each call starts a new provider at the first byte and describes the scene afresh, since encoding
// moves the description and options away. This is what makes two calls comparable.
std::expected<PreparedScene, SceneError> write_scene(const std::vector<std::uint8_t>& bytes) {
    FuzzedDataProvider in(bytes.data(), bytes.size());
    Scene scene = describe(in);
    return SceneDocument::encode_digest(scene.rate, std::move(scene.description),
                                        std::move(scene.options));
}

// An anonymous regular file holding `content`, reached through its path in
// /proc; closed when dropped.
class AssetFile {
public:
    explicit AssetFile(std::string_view content)
        : descriptor_(::memfd_create("scene-asset", MFD_CLOEXEC)) {
        LUTMORA_INVARIANT(descriptor_ >= 0, "an anonymous file can be made");
        std::size_t written = 0;
        // write may take fewer bytes than asked, so the loop resumes at the first unwritten one.
        // Empty content skips it and leaves a file of length 0.
        while (written < content.size()) {
            const ssize_t n =
                ::write(descriptor_, content.data() + written, content.size() - written);
            // Must precede the cast below: a result of -1 would turn into a huge unsigned step.
            LUTMORA_INVARIANT(n > 0, "an anonymous file takes its content");
            written += static_cast<std::size_t>(n);
        }
    }
    // The object owns its descriptor; a copy would close the same number twice, possibly after it
    // was reused for another file.
    AssetFile(const AssetFile&) = delete;
    AssetFile& operator=(const AssetFile&) = delete;
    ~AssetFile() { ::close(descriptor_); }

    // Opening this path gives a new file offset at 0, although the writes left this descriptor's
    // own offset at the end. The path works only while the object lives.
    [[nodiscard]] std::string path() const {
        return "/proc/self/fd/" + std::to_string(descriptor_);
    }

private:
    int descriptor_;
};

template <typename Variant>
bool holds(const SceneError& error) {
    return std::holds_alternative<Variant>(error.value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The choice below needs data[0]; a first byte of 6, for example, gives 6 % 4 = 2,
    // OtherDigest. A one-byte input is accepted and leaves an empty description source and an
    // empty asset.
    if (size < 1) {
        return 0;
    }
    // Byte 0 chooses the reference; the description is read from the rest,
    // which is also the asset file's content.
    const auto reference = static_cast<Reference>(data[0] % 4);
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    auto first = write_scene(bytes);
    const auto second = write_scene(bytes);
    // Agreement is settled first so that the code below may read the error or value of `second`
    // after testing only `first`.
    LUTMORA_INVARIANT(first.has_value() == second.has_value(), "writing is deterministic");
    if (!first) {
        LUTMORA_INVARIANT(message(first.error()) == message(second.error()) &&
                              !message(first.error()).empty(),
                          "a refused scene gives one sentence every time");
        return 0;
    }
    // The documents are dereferenced, so their contents are compared and not their addresses.
    LUTMORA_INVARIANT(*first->document == *second->document && first->digest == second->digest,
                      "equal scenes give equal bytes");
    const std::string_view document(reinterpret_cast<const char*>(first->document->data()),
                                    first->document->size());
    LUTMORA_INVARIANT(base_core::sha256(document) == first->digest,
                      "a scene is named by the digest of its bytes");

    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const AssetFile file(content);
    const auto digested = SceneAsset::read_and_digest(file.path());
    LUTMORA_INVARIANT(digested.has_value() && digested->length == content.size() &&
                          digested->digest == base_core::sha256(content),
                      "an asset file is read whole and digested");

    // Starts as an exact match, so each altered case below differs in one field and its refusal
    // can only stem from that field.
    ExternalAssetReference asset{digested->digest, digested->length, file.path()};
    switch (reference) {
    case Reference::Exact:
        break;
    case Reference::LongerLength:
        asset.length += 1;
        break;
    case Reference::OtherDigest:
        // Flipping a bit always changes the byte, e.g. 0x00 to 0x01, so the digest can never match
        // by chance.
        asset.digest[0] ^= 1;
        break;
    case Reference::MissingFile:
        // No descriptor is numbered -1, so this path cannot be opened, while digest and length
        // stay correct.
        asset.path = "/proc/self/fd/-1";
        break;
    }
    // Attached after encoding, so the document and digest checked above are unaffected.
    first->external_assets.push_back(asset);
    const auto engine = SceneLoader::build_engine(std::move(*first));
    switch (reference) {
    case Reference::Exact:
        // A description that encodes may still be refused by the engine, so success is not
        // required here. error() is reached only when there is no engine.
        LUTMORA_INVARIANT(engine.has_value() || (holds<SceneError::Synth>(engine.error()) &&
                                                 !message(engine.error()).empty()),
                          "a matching asset leaves only the engine's own refusal");
        break;
    case Reference::LongerLength:
    case Reference::OtherDigest:
        LUTMORA_INVARIANT(!engine.has_value() &&
                              holds<SceneError::ExternalAssetMismatch>(engine.error()) &&
                              !message(engine.error()).empty(),
                          "an asset that differs from its reference is refused");
        break;
    case Reference::MissingFile:
        // Expects Io and not ExternalAssetMismatch: a file that cannot be opened has to be told
        // apart from one with the wrong content.
        LUTMORA_INVARIANT(!engine.has_value() && holds<SceneError::Io>(engine.error()) &&
                              !message(engine.error()).empty(),
                          "a missing asset is refused with the system's sentence");
        break;
    }
    return 0;
}
