// A visitor assembled from lambdas, one per alternative of a variant:
// `std::visit(base_core::Overloaded{[](const A&) {...}, [](const B&) {...}}, v)`.
#pragma once

namespace base_core {

template <typename... Arms>
struct Overloaded : Arms... {
    using Arms::operator()...;
};

template <typename... Arms>
Overloaded(Arms...) -> Overloaded<Arms...>;

} // namespace base_core
