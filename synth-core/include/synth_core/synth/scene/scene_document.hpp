// The canonical binary scene document: everything an output engine is built
// from, written so that equal scenes give equal bytes, and named by the
// SHA-256 digest of those bytes. Only written; nothing reads it back.
#pragma once

#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/scene/document/assets.hpp>
#include <synth_core/synth/scene/scene_encoder.hpp>
#include <synth_core/synth/scene/scene_error.hpp>

#include <base_core/digest/sha256.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

namespace synth_core {

// An asset file the engine builders verify before they use it.
struct ExternalAssetReference {
    base_core::Sha256Digest digest{};
    std::uint64_t length = 0;
    std::filesystem::path path;

    friend bool operator==(const ExternalAssetReference&, const ExternalAssetReference&) = default;
};

using SceneBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct PreparedScene {
    EngineDescription description;
    std::vector<ExternalAssetReference> external_assets;
    EngineOptions options;
    SceneBytes document; // immutable, shareable after the engine is built
    base_core::Sha256Digest digest{};
    std::uint32_t sample_rate = 0;
};

struct EncodedScene {
    std::vector<std::uint8_t> bytes;
    std::vector<ExternalAssetReference> external_assets;
};

class SceneDocument {
public:
    static constexpr std::array<std::uint8_t, 8> magic{'V', 'M', 'S', 'C', 'N', 'E', '\r', '\n'};
    static constexpr std::uint32_t min_sample_rate = 8000;
    static constexpr std::uint32_t max_sample_rate = 384000;
    static constexpr std::uint32_t min_contract = 10;
    static constexpr std::uint32_t max_contract = 41;
    // The contract of a scene without modular patches of schema 28 or more.
    static constexpr std::uint32_t base_contract = 23;
    // The first contract that may carry moment work limits.
    static constexpr std::uint32_t moment_contract = 28;
    static constexpr std::size_t max_tracks = 256;
    static constexpr std::uint64_t max_notes = 1000000;
    static constexpr std::uint64_t max_effect_bus_text = std::uint64_t{8} << 20;
    // The longest patch text a modular track may carry.
    static constexpr std::uint64_t max_patch_text = std::uint64_t{64} << 20;
    // The room a patch text's buffer starts with.
    static constexpr std::size_t initial_patch_text = 128;

    // Checks the rate, the description and its options, derives the
    // contract, writes the document and digests it.
    [[nodiscard]] static std::expected<PreparedScene, SceneError>
    encode_digest(std::uint32_t sample_rate, EngineDescription description, EngineOptions options);

    [[nodiscard]] static std::expected<EncodedScene, SceneError>
    encode(std::uint32_t sample_rate, const EngineDescription& description,
           const EngineOptions& options, std::uint32_t contract);

    // The lowest contract that admits what the scene holds: the contract of
    // the highest schema among the modular tracks' patches, raised to the
    // moment contract by moment work limits.
    [[nodiscard]] static std::uint32_t derive_contract(const EngineDescription& description,
                                                       const EngineOptions& options) noexcept;

    // The contract a highest patch schema asks for: 23 below 28, 24 for
    // 28, 25 for 29 and 30, schema - 5 for 31 to 46, 28 above.
    [[nodiscard]] static std::uint32_t contract_for_schema(std::uint32_t schema) noexcept;

    // The highest modular patch schema `contract` admits (10 to 41 only).
    [[nodiscard]] static std::uint32_t highest_patch_schema(std::uint32_t contract) noexcept;

    // Unsupported for a contract outside 10 ..= 41, or for a modular track
    // whose patch holds a feature newer than the contract's highest schema.
    [[nodiscard]] static std::expected<void, SceneError>
    check_contract(std::uint32_t contract, const EngineDescription& description);

    [[nodiscard]] static std::expected<void, SceneError>
    encode_engine_options(const EngineOptions& options, SceneEncoder& encoder,
                          bool with_effect_buses, std::uint32_t contract);

    // The track's document kind, its voice count as held and its
    // instrument block; a sampled sound is named by its index in `assets`
    // (collected beforehand: a sound the table does not hold is
    // Noncanonical). A modular track's block is its patch's canonical
    // document as pretty JSON, after the floating-point check of its
    // mixtures, with its schema set or checked against the contract and
    // validated again: a u32 length and the text.
    [[nodiscard]] static std::expected<void, SceneError> encode_track(const TrackDescription& track,
                                                                      const SceneAssets& assets,
                                                                      SceneEncoder& encoder,
                                                                      std::uint32_t contract);

    // A modular track's instrument block, steps 1 to 5 of its embedding
    // (encode_track).
    [[nodiscard]] static std::expected<void, SceneError>
    encode_modular_patch(const modular::CompiledPatch& compiled, SceneEncoder& encoder,
                         std::uint32_t contract);

    // 25 bytes: start, duration, key, cents, velocity.
    static SceneEncoder::Result encode_note(const SceneNote& note, SceneEncoder& encoder);
};

} // namespace synth_core
