// One direction of the triangle filter over a line of samples, written out
// again from its description without the resizer's code, for the tests that
// compare the resizer with it.  In single precision as the description
// reads; no fused multiply-add may round it differently.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")

namespace mirelda::test {

inline std::vector<float> reference_line(const std::vector<float>& in, std::uint32_t m) {
    const auto n = static_cast<std::uint32_t>(in.size());
    const float ratio = static_cast<float>(n) / static_cast<float>(m);
    const float s = ratio < 1.0f ? 1.0f : ratio;
    std::vector<float> out(m);
    for (std::uint32_t k = 0; k < m; ++k) {
        const float c = (static_cast<float>(k) + 0.5f) * ratio;
        long first = static_cast<long>(std::floor(c - s));
        long last = static_cast<long>(std::ceil(c + s)) - 1;
        first = std::min(std::max(first, 0L), static_cast<long>(n) - 1);
        last = std::max(std::min(last, static_cast<long>(n) - 1), first);
        float weighted = 0.0f, weights = 0.0f;
        for (long j = first; j <= last; ++j) {
            float w = 1.0f - std::fabs(static_cast<float>(j) + 0.5f - c) / s;
            if (!(w > 0.0f)) w = 0.0f;
            weighted += w * in[static_cast<std::size_t>(j)];
            weights += w;
        }
        out[k] = weighted / weights;
    }
    return out;
}

}  // namespace mirelda::test

#pragma GCC pop_options
