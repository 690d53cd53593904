// A non-owning reference to the caller's cancellation test.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>

namespace fret_core {

// Wraps any callable without arguments that answers whether the running
// request has been superseded. It refers to a callable object without owning
// or copying it, and never allocates: the object must outlive every use,
// which holds when it is passed straight into the search call. The test is
// asked from the searching thread, so it must be cheap and safe to call there.
class CancellationTest {
public:
    template <typename Test>
    requires(!std::same_as<std::remove_cvref_t<Test>, CancellationTest>) &&
        (!std::is_function_v<std::remove_reference_t<Test>>)&&std::invocable<Test&>&& std::
            convertible_to<std::invoke_result_t<Test&>, bool> CancellationTest(
                Test&& test) noexcept // NOLINT(google-explicit-constructor)
        : target_{.object = static_cast<const void*>(std::addressof(test))},
    call_(&call_object<std::remove_reference_t<Test>>) {}

    CancellationTest(bool (*test)()) noexcept // NOLINT(google-explicit-constructor)
        : target_{.function = test}, call_(&call_function) {}

    // A test that never reports cancellation.
    [[nodiscard]] static CancellationTest never() noexcept {
        return CancellationTest(&never_cancelled);
    }

    [[nodiscard]] bool is_cancelled() const { return call_(target_); }

    // True for `never()`: asking it has no effect, so a hot loop may skip
    // the asking.
    [[nodiscard]] bool never_cancels() const noexcept {
        return call_ == &call_function && target_.function == &never_cancelled;
    }

private:
    union Target {
        const void* object;
        bool (*function)();
    };

    template <typename Test>
    static bool call_object(Target target) {
        // The object was referred to as `Test` (possibly const-qualified).
        auto* object = const_cast<Test*>(static_cast<const Test*>(target.object));
        return static_cast<bool>((*object)());
    }

    static bool call_function(Target target) { return target.function(); }

    static bool never_cancelled() { return false; }

    Target target_;
    bool (*call_)(Target);
};

// A cancellation test that stays cancelled once the wrapped test has said so,
// so that one run sees one consistent answer even while newer requests keep
// arriving. Used from one thread only.
class LatchedCancellation {
public:
    explicit LatchedCancellation(CancellationTest test) noexcept : test_(test) {}

    bool operator()() const {
        cancelled_ = cancelled_ || test_.is_cancelled();
        return cancelled_;
    }

private:
    CancellationTest test_;
    mutable bool cancelled_ = false;
};

} // namespace fret_core
