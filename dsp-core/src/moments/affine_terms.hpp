// One moment's term of one Gauss node, shared by the scalar and four-lane
// accumulations.
#pragma once

#include <dsp_core/moments/affine_moments.hpp>

namespace dsp_core::affine_moments::detail {

// m_k := m_k ⊕ (v ⊗ ((y^k ⊗ p^(7-k)) ⊗ [C(7, k)])).
void accumulate_term(MomentSet& moments, Enclosure v, const Powers& y_powers,
                     const Powers& p_powers, std::size_t k) noexcept;

} // namespace dsp_core::affine_moments::detail
