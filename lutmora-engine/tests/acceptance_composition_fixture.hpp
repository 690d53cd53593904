// The composition fixture, built once for every test that reads it.
#pragma once

#include "service/acceptance/composition/basis.hpp"

#include <stdexcept>

namespace acceptance_test {

// The fixture as the suite builds it; a refusal fails the test by throwing.
inline const lutmora_engine::Document& composition_fixture() {
    static const lutmora_engine::Document built = [] {
        auto document = lutmora_engine::acceptance::check_fixture_registers();
        if (!document) {
            throw std::runtime_error(document.error());
        }
        return *document;
    }();
    return built;
}

} // namespace acceptance_test
