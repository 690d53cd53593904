// The shared replacement recording identity counter.
#include <synth_core/synth/output/recording/recording_identity.hpp>

#include <base_core/identity_counter.hpp>

namespace synth_core::output {
namespace {

constinit base_core::IdentityCounter identity_counter{1};

} // namespace

std::optional<std::uint64_t> take_recording_identity() noexcept {
    return identity_counter.take();
}

namespace detail {
std::uint64_t exchange_recording_identity(std::uint64_t value) noexcept {
    return identity_counter.exchange(value);
}
} // namespace detail

} // namespace synth_core::output
