// A handle to one prepared resource of a modular instrument, in one of four
// states:
//   - absent (nothing was asked for),
//   - refused, carrying the one-byte error kind of the builder that refused
//     (a patch can cause it; the parts that use the resource report it),
//   - plain: an ordinary shared object, built without resource limits,
//   - budgeted: a `dsp_core::Shared` block whose value keeps the share of
//     the instrument's memory reservation that paid for it.
// Copies are taken with `clone`: a plain object gains a reference, a
// budgeted one a counted reference (a count that would pass the largest
// signed 64-bit value is the program fault "shared strong-reference count
// overflow"), a refusal keeps its byte and an absent handle stays absent.
#pragma once

#include <dsp_core/memory/resources.hpp>
#include <dsp_core/memory/shared.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace synth_core::modular {

// A prepared value with the share of the reservation that paid for it. The
// share is declared first so that it is released after the value (and
// whatever the value holds) is gone.
template <class T>
struct Paid {
    std::optional<dsp_core::Reservation> share;
    T value;
};

template <class T>
class PreparedHandle {
public:
    struct Refused {
        std::uint8_t error = 0;
    };

    PreparedHandle() noexcept = default;

    [[nodiscard]] static PreparedHandle refused(std::uint8_t error) noexcept {
        return PreparedHandle(State(std::in_place_type<Refused>, Refused{error}));
    }
    [[nodiscard]] static PreparedHandle plain(std::shared_ptr<const T> object) noexcept {
        return PreparedHandle(
            State(std::in_place_type<std::shared_ptr<const T>>, std::move(object)));
    }
    // `value` in a block of its own, paid by `share` (none: nothing counted).
    [[nodiscard]] static PreparedHandle budgeted(T value,
                                                 std::optional<dsp_core::Reservation> share) {
        return PreparedHandle(
            State(std::in_place_type<dsp_core::Shared<Paid<T>>>,
                  dsp_core::Shared<Paid<T>>::new_in_reservation(
                      Paid<T>{std::move(share), std::move(value)}, std::nullopt)));
    }

    PreparedHandle(PreparedHandle&&) noexcept = default;
    PreparedHandle& operator=(PreparedHandle&&) noexcept = default;
    PreparedHandle(const PreparedHandle&) = delete;
    PreparedHandle& operator=(const PreparedHandle&) = delete;
    ~PreparedHandle() = default;

    [[nodiscard]] PreparedHandle clone() const noexcept {
        if (const auto* shared = std::get_if<dsp_core::Shared<Paid<T>>>(&state_)) {
            return PreparedHandle(
                State(std::in_place_type<dsp_core::Shared<Paid<T>>>, shared->clone()));
        }
        if (const auto* object = std::get_if<std::shared_ptr<const T>>(&state_)) {
            return plain(*object);
        }
        if (const auto* refusal = std::get_if<Refused>(&state_)) {
            return refused(refusal->error);
        }
        return PreparedHandle();
    }

    [[nodiscard]] bool is_absent() const noexcept {
        return std::holds_alternative<std::monostate>(state_);
    }
    [[nodiscard]] bool is_budgeted() const noexcept {
        return std::holds_alternative<dsp_core::Shared<Paid<T>>>(state_);
    }
    [[nodiscard]] bool is_plain() const noexcept {
        return std::holds_alternative<std::shared_ptr<const T>>(state_);
    }
    // The refusal's error byte, when refused.
    [[nodiscard]] std::optional<std::uint8_t> refusal() const noexcept {
        const auto* refused = std::get_if<Refused>(&state_);
        return refused == nullptr ? std::nullopt : std::optional(refused->error);
    }
    // The object of a plain or budgeted handle; null otherwise.
    [[nodiscard]] const T* get() const noexcept {
        if (const auto* shared = std::get_if<dsp_core::Shared<Paid<T>>>(&state_)) {
            return &shared->get().value;
        }
        if (const auto* object = std::get_if<std::shared_ptr<const T>>(&state_)) {
            return object->get();
        }
        return nullptr;
    }
    // An ordinary shared pointer to the object of a plain or budgeted
    // handle (a budgeted one keeps a counted share of its block, so the
    // reservation is returned only once the pointer is gone too); null
    // otherwise. Allocates the pointer's record for a budgeted block.
    [[nodiscard]] std::shared_ptr<const T> shared() const {
        if (const auto* shared = std::get_if<dsp_core::Shared<Paid<T>>>(&state_)) {
            auto share = std::make_shared<const dsp_core::Shared<Paid<T>>>(shared->clone());
            const T* object = &share->get().value;
            return std::shared_ptr<const T>(std::move(share), object);
        }
        if (const auto* object = std::get_if<std::shared_ptr<const T>>(&state_)) {
            return *object;
        }
        return nullptr;
    }
    // The handles of one object (the same budgeted block or plain object).
    [[nodiscard]] bool shares_object_with(const PreparedHandle& other) const noexcept {
        const T* object = get();
        return object != nullptr && object == other.get();
    }

private:
    using State =
        std::variant<std::monostate, Refused, std::shared_ptr<const T>, dsp_core::Shared<Paid<T>>>;
    explicit PreparedHandle(State state) noexcept : state_(std::move(state)) {}

    State state_;
};

} // namespace synth_core::modular
