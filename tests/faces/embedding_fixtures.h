// Hand-made embeddings for the grouping and merging tests: unit vectors
// built from a few components, whose similarities the tests know exactly.
#pragma once

#include <cmath>
#include <initializer_list>
#include <random>
#include <utility>

#include "faces/face_match.h"

namespace mirelda::test {

// The embedding with these (component, value) entries and zeros elsewhere.
inline Embedding vec(std::initializer_list<std::pair<std::size_t, float>> entries) {
    Embedding e{};
    for (const auto& [i, v] : entries) e[i] = v;
    return e;
}
inline Embedding axis(std::size_t i) {
    return vec({{i, 1.0f}});
}
// A unit vector whose similarity with axis(0) is exactly `s` (its first component).
inline Embedding at_similarity(float s, std::size_t other = 1) {
    return vec({{0, s}, {other, std::sqrt(1.0f - s * s)}});
}

// Unit vectors around `centre`, `spread` the size of the added noise.
inline Embedding noisy(const Embedding& centre, float spread, std::mt19937& rng) {
    std::normal_distribution<float> noise(0.0f, 1.0f);
    Embedding e{};
    double length = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        e[i] = centre[i] + spread * noise(rng) / std::sqrt(static_cast<float>(e.size()));
        length += double{e[i]} * e[i];
    }
    for (auto& v : e) v = static_cast<float>(v / std::sqrt(length));
    return e;
}
inline Embedding random_unit(std::mt19937& rng) {
    return noisy(Embedding{}, 1.0f, rng);
}

}  // namespace mirelda::test
