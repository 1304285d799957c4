// The triangle filter: output sample k of m taken from n input samples has its
// centre at (k + 0.5) × n / m; its support is one input sample on each side,
// widened to n / m when shrinking.  Weights are normalised before they are
// applied.
#include "catalog/decode/resize.h"

// Visual hashes are stored and compared with later ones: a build for a
// processor with fused multiply-add must not round differently.
#pragma GCC optimize("fp-contract=off")

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace mirelda {
namespace {

struct Taps {
    std::uint32_t first = 0;  // first input sample
    std::vector<float> weights;
};

std::vector<Taps> taps_for(std::uint32_t n, std::uint32_t m) {
    std::vector<Taps> out(m);
    const float ratio = static_cast<float>(n) / static_cast<float>(m);
    const float support = ratio < 1.0f ? 1.0f : ratio;
    for (std::uint32_t k = 0; k < m; ++k) {
        const float centre = (static_cast<float>(k) + 0.5f) * ratio;
        auto left = static_cast<std::int64_t>(std::floor(centre - support));
        left = std::clamp<std::int64_t>(left, 0, std::int64_t{n} - 1);
        auto right = static_cast<std::int64_t>(std::ceil(centre + support));
        right = std::clamp<std::int64_t>(right, left + 1, n);
        Taps& t = out[k];
        t.first = static_cast<std::uint32_t>(left);
        float sum = 0.0f;
        for (std::int64_t j = left; j < right; ++j) {
            float x = std::fabs((static_cast<float>(j) - (centre - 0.5f)) / support);
            float w = x < 1.0f ? 1.0f - x : 0.0f;
            t.weights.push_back(w);
            sum += w;
        }
        if (sum != 0.0f) {
            for (float& w : t.weights) w /= sum;
        }
    }
    return out;
}

template <typename T>
float load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<float>(v);
}

template <typename T>
void store(std::uint8_t* p, float v) {
    T out;
    if constexpr (std::is_same_v<T, float>) {
        out = std::clamp(v, 0.0f, 1.0f);
    } else {
        constexpr float kMax = static_cast<float>(std::numeric_limits<T>::max());
        out = static_cast<T>(std::clamp(std::round(v), 0.0f, kMax));
    }
    std::memcpy(p, &out, sizeof out);
}

template <typename T>
DecodedImage resize_typed(const DecodedImage& in, std::uint32_t width, std::uint32_t height) {
    const std::size_t ch = channel_count(in.layout);
    const std::size_t in_row = std::size_t{in.width} * ch;

    // Rows first: height samples of in.width × ch floats.
    std::vector<Taps> vt = taps_for(in.height, height);
    std::vector<float> mid(std::size_t{height} * in_row, 0.0f);
    for (std::uint32_t y = 0; y < height; ++y) {
        float* dst = mid.data() + std::size_t{y} * in_row;
        const Taps& t = vt[y];
        for (std::size_t i = 0; i < t.weights.size(); ++i) {
            const float w = t.weights[i];
            const std::uint8_t* src = in.pixels.data() + std::size_t{t.first + i} * in_row * sizeof(T);
            for (std::size_t x = 0; x < in_row; ++x) dst[x] += load<T>(src + x * sizeof(T)) * w;
        }
    }

    // Then columns.
    DecodedImage out;
    out.width = width;
    out.height = height;
    out.layout = in.layout;
    out.pixels.resize(out.row_bytes() * height);
    std::vector<Taps> ht = taps_for(in.width, width);
    std::vector<float> acc(ch);
    for (std::uint32_t y = 0; y < height; ++y) {
        const float* src = mid.data() + std::size_t{y} * in_row;
        std::uint8_t* dst = out.pixels.data() + std::size_t{y} * out.row_bytes();
        for (std::uint32_t x = 0; x < width; ++x) {
            const Taps& t = ht[x];
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (std::size_t i = 0; i < t.weights.size(); ++i) {
                const float w = t.weights[i];
                const float* p = src + std::size_t{t.first + i} * ch;
                for (std::size_t c = 0; c < ch; ++c) acc[c] += p[c] * w;
            }
            for (std::size_t c = 0; c < ch; ++c)
                store<T>(dst + (std::size_t{x} * ch + c) * sizeof(T), acc[c]);
        }
    }
    return out;
}

}  // namespace

ImageSize fit_in_box(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    const double ratio = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
    auto side = [&](std::uint32_t v) {
        double r = std::round(v * ratio);
        return r < 1.0 ? std::uint32_t{1} : static_cast<std::uint32_t>(r);
    };
    return {side(width), side(height)};
}

DecodedImage resize_triangle(const DecodedImage& image, std::uint32_t width, std::uint32_t height) {
    switch (sample_type(image.layout)) {
        case SampleType::U8:
            return resize_typed<std::uint8_t>(image, width, height);
        case SampleType::U16:
            return resize_typed<std::uint16_t>(image, width, height);
        case SampleType::F32:
            return resize_typed<float>(image, width, height);
    }
    return image;
}

}  // namespace mirelda
