// Whether a compiled patch and what was prepared for it belong to a
// resource pool.
#include <synth_core/synth/modular/compile/compiled_patch.hpp>

#include <algorithm>

namespace synth_core::modular {

// Decides whether a patch may run against a pool by comparing stored identities with the pool's:
// admission_state tests the prepared payloads through resources_owned_by first, then the patch and
// document identities.
bool CompiledPatch::resources_owned_by(const PreparedPayloads& payloads,
                                       std::uint64_t pool) noexcept {
    const auto owned = [pool](std::uint64_t identity) {
        // Zero means no owner, so it fails even against a pool of zero.
        return identity != 0 && identity == pool;
    };
    const auto all_owned = [&](const auto& identities) {
        return std::all_of(identities.begin(), identities.end(), owned);
    };
    // Empty lists and absent mixtures pass, as they hold nothing foreign.
    return all_owned(payloads.first) && all_owned(payloads.second) &&
           std::all_of(payloads.third.begin(), payloads.third.end(), all_owned) &&
           std::all_of(payloads.mixtures.begin(), payloads.mixtures.end(),
                       [&](const auto& mixture) { return !mixture || all_owned(*mixture); });
}

std::expected<void, AdmissionError> CompiledPatch::admission_state(const CompiledPatch& patch,
                                                                   std::uint64_t pool) noexcept {
    if (!resources_owned_by(patch.payloads, pool)) {
        return std::unexpected(AdmissionError{AdmissionError::UnadmittedAssets{}});
    }
    // The zero test is needed because an unset patch identity would otherwise match a pool of
    // zero.
    if (patch.patch_identity == 0 || patch.patch_identity != pool ||
        patch.document_identity != pool) {
        return std::unexpected(AdmissionError{AdmissionError::UnadmittedPreparation{}});
    }
    return {};
}

} // namespace synth_core::modular
