// The 16-point Gauss-Legendre rule on [0, 1] as enclosures: node i encloses
// (1 + xi_i)/2 and weight i encloses w_i/2, xi_i the standard nodes on
// [-1, 1] in increasing order and w_i their weights. Each entry is the pair of
// adjacent binary64 values that brackets the exact value, found from the rule
// computed in 113-bit (__float128) arithmetic; the tests recompute the rule
// that way and check every pair.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>

namespace dsp_core::gauss16::detail {

inline constexpr std::size_t points = 16;

inline constexpr std::array<Enclosure, points> node_table{{
    {0x1.5b4f66ca1e083p-8, 0x1.5b4f66ca1e084p-8},
    {0x1.c60a99e906503p-6, 0x1.c60a99e906504p-6},
    {0x1.132ff2bac6df4p-4, 0x1.132ff2bac6df5p-4},
    {0x1.f4ee8896e3652p-4, 0x1.f4ee8896e3653p-4},
    {0x1.874b732542e9p-3, 0x1.874b732542e91p-3},
    {0x1.157ed32de2c46p-2, 0x1.157ed32de2c47p-2},
    {0x1.6fd1a8cdee642p-2, 0x1.6fd1a8cdee643p-2},
    {0x1.cf5a853312acp-2, 0x1.cf5a853312ac1p-2},
    {0x1.1852bd6676a9fp-1, 0x1.1852bd6676aap-1},
    {0x1.48172b9908cdep-1, 0x1.48172b9908cdfp-1},
    {0x1.754096690e9dcp-1, 0x1.754096690e9ddp-1},
    {0x1.9e2d2336af45bp-1, 0x1.9e2d2336af45cp-1},
    {0x1.c1622eed23935p-1, 0x1.c1622eed23936p-1},
    {0x1.dd9a01a8a7241p-1, 0x1.dd9a01a8a7242p-1},
    {0x1.f1cfab30b7cd7p-1, 0x1.f1cfab30b7cd8p-1},
    {0x1.fd4961326bc3ep-1, 0x1.fd4961326bc3fp-1},
}};

inline constexpr std::array<Enclosure, points> weight_table{{
    {0x1.bcddab4b7c21p-7, 0x1.bcddab4b7c211p-7},
    {0x1.fdfb1a2c1265cp-6, 0x1.fdfb1a2c1265dp-6},
    {0x1.85c4ee79cc257p-5, 0x1.85c4ee79cc258p-5},
    {0x1.fe7af2bad3869p-5, 0x1.fe7af2bad386ap-5},
    {0x1.325f61bca3cbep-4, 0x1.325f61bca3cbfp-4},
    {0x1.5a6ebbb5a75fcp-4, 0x1.5a6ebbb5a75fdp-4},
    {0x1.75f8c77e0c00fp-4, 0x1.75f8c77e0c01p-4},
    {0x1.83feae80e4dfbp-4, 0x1.83feae80e4dfcp-4},
    {0x1.83feae80e4dfbp-4, 0x1.83feae80e4dfcp-4},
    {0x1.75f8c77e0c00fp-4, 0x1.75f8c77e0c01p-4},
    {0x1.5a6ebbb5a75fcp-4, 0x1.5a6ebbb5a75fdp-4},
    {0x1.325f61bca3cbep-4, 0x1.325f61bca3cbfp-4},
    {0x1.fe7af2bad3869p-5, 0x1.fe7af2bad386ap-5},
    {0x1.85c4ee79cc257p-5, 0x1.85c4ee79cc258p-5},
    {0x1.fdfb1a2c1265cp-6, 0x1.fdfb1a2c1265dp-6},
    {0x1.bcddab4b7c21p-7, 0x1.bcddab4b7c211p-7},
}};

} // namespace dsp_core::gauss16::detail
