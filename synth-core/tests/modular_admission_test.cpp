// Whether a compiled patch and the resources prepared for it were admitted
// to a resource pool.
#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/modular/compile/compiled_patch.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {
namespace modular_admission_test {

namespace m = synth_core::modular;
using synth_core::AdmissionError;

// Two distinct nonzero identities stand for this pool and a foreign one. Zero is left out here
// because the tests use it for something that was never admitted.
constexpr std::uint64_t pool = 0x5eed;
constexpr std::uint64_t other = 0x0bad;

const std::string payloads_text =
    "prepared source payloads have not been admitted to this resource pool";
const std::string patch_text =
    "compiled patch and document have not been admitted to this resource pool";

// The payload lists stay empty, so admission of this patch rests on its two identities alone.
// Tests then spoil one field at a time.
[[nodiscard]] m::CompiledPatch admitted_patch(std::uint64_t identity) {
    m::CompiledPatch patch;
    patch.patch_identity = identity;
    patch.document_identity = identity;
    return patch;
}

// The admission's display sentence, or "admitted".
[[nodiscard]] std::string outcome(const m::CompiledPatch& patch, std::uint64_t identity) {
    // The state converts to true on admission and carries an error otherwise. Turning both into
    // text lets one comparison tell which refusal came back, not just that there was one.
    const auto state = m::CompiledPatch::admission_state(patch, identity);
    return state ? std::string("admitted") : synth_core::message(state.error());
}

TEST(ResourceOwnership, EveryIdentityOfEveryListMustBeThePool) {
    struct Case {
        const char* name;
        m::PreparedPayloads payloads;
        bool owned;
    };
    using Mixture = std::array<std::uint64_t, 3>;
    // A missing mixture counts as nothing to own, and so do empty lists. The refused cases put the
    // foreign or zero identity in a different list each time, twice as the last identity of an
    // entry, so a check that stops at the first identity fails here.
    const Case cases[] = {
        {"nothing prepared", {}, true},
        {"all the pool's",
         {{pool}, {pool, pool}, {{pool, pool}}, {Mixture{pool, pool, pool}}},
         true},
        {"an empty mixture slot", {{}, {}, {}, {std::nullopt, Mixture{pool, pool, pool}}}, true},
        {"first list of another pool", {{pool, other}, {}, {}, {}}, false},
        {"second list never admitted", {{}, {0}, {}, {}}, false},
        {"second identity of the third list", {{}, {}, {{pool, other}}, {}}, false},
        {"a mixture's record of another pool", {{}, {}, {}, {Mixture{pool, pool, other}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m::CompiledPatch::resources_owned_by(c.payloads, pool), c.owned);
    }
}

TEST(ResourceOwnership, AdmitsAPatchWithoutResourcesWhoseIdentitiesAreThePool) {
    EXPECT_EQ(outcome(admitted_patch(pool), pool), "admitted");
}

TEST(ResourceOwnership, PayloadsAreCheckedBeforeThePatch) {
    m::CompiledPatch patch = admitted_patch(pool);
    // The patch and document identities still match, so only the payload check can refuse at this
    // point.
    patch.payloads.mixtures = {std::array<std::uint64_t, 3>{other, other, other}};
    EXPECT_EQ(outcome(patch, pool), payloads_text);
    patch.patch_identity = 0; // both wrong: the payloads are reported
    EXPECT_EQ(outcome(patch, pool), payloads_text);
}

TEST(ResourceOwnership, PatchAndDocumentMustBeThePool) {
    struct Case {
        std::uint64_t patch;
        std::uint64_t document;
    };
    // Each case spoils one identity and leaves the other equal to the pool, so a check that reads
    // just one of the two fields lets some case through.
    for (const Case& c : {Case{0, pool}, Case{other, pool}, Case{pool, 0}, Case{pool, other}}) {
        m::CompiledPatch patch = admitted_patch(pool);
        patch.patch_identity = c.patch;
        patch.document_identity = c.document;
        EXPECT_EQ(outcome(patch, pool), patch_text) << c.patch << " " << c.document;
    }
}

TEST(ResourceOwnership, PoolZeroAdmitsNothing) {
    // All identities equal the pool here, yet the patch is refused: zero never counts as an
    // admission, even when both sides agree on it.
    EXPECT_EQ(outcome(admitted_patch(0), 0), patch_text);
    m::CompiledPatch patch = admitted_patch(0);
    patch.payloads.first = {0};
    EXPECT_EQ(outcome(patch, 0), payloads_text);
    EXPECT_FALSE(m::CompiledPatch::resources_owned_by(patch.payloads, 0));
}

TEST(ResourceOwnership, RefusalsAreTheirAdmissionErrors) {
    m::CompiledPatch patch = admitted_patch(pool);
    // One foreign payload on an otherwise admitted patch gives UnadmittedAssets. The second half
    // uses no payloads and foreign identities, which gives UnadmittedPreparation.
    patch.payloads.second = {other};
    const auto payloads = m::CompiledPatch::admission_state(patch, pool);
    ASSERT_FALSE(payloads.has_value());
    EXPECT_EQ(payloads.error(), AdmissionError{AdmissionError::UnadmittedAssets{}});
    EXPECT_EQ(synth_core::debug_form(payloads.error()), "UnadmittedAssets");
    const auto unadmitted = m::CompiledPatch::admission_state(admitted_patch(other), pool);
    ASSERT_FALSE(unadmitted.has_value());
    EXPECT_EQ(unadmitted.error(), AdmissionError{AdmissionError::UnadmittedPreparation{}});
    EXPECT_EQ(synth_core::debug_form(unadmitted.error()), "UnadmittedPreparation");
}

} // namespace modular_admission_test
} // namespace
