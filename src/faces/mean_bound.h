// How far a person's mean similarity may be taken from the sum of its
// references (one dot product with the summed embedding, in any order,
// fused or not) before scoring the references one by one: the two single-
// precision results stray from the true mean by less than
// mean_bound_factor(count) × |face| × (sum of the references' lengths) /
// count, as long as the lengths stay below kLargestBoundedNorm.  Pure.
#pragma once

#include <cstddef>

namespace mirelda {

inline double mean_bound_factor(std::size_t count) {
    return 8.0 * (static_cast<double>(count) + 300.0) * 0x1p-24;
}
inline constexpr double kLargestBoundedNorm = 1e15;

}  // namespace mirelda
