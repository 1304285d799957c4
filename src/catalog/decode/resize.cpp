#include "catalog/decode/resize.h"

// Visual hashes are stored and compared with later ones: a build for a
// processor with fused multiply-add must not round differently.  The loops
// over a row's samples are vectorised; each sample still takes its inputs in
// the same order, so the sums are the same bit for bit.
#pragma GCC optimize("fp-contract=off", "tree-vectorize", "vect-cost-model=dynamic")

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace mirelda {
namespace {

template <typename T>
void to_floats(const std::uint8_t* __restrict in, float* __restrict out, std::size_t n) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, in + i * sizeof(T), sizeof v);
            out[i] = static_cast<float>(v);
        }
    }
}

void add_weighted(float* __restrict acc, const float* __restrict row, float w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) acc[i] += w * row[i];
}

void divide(float* __restrict acc, float by, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) acc[i] /= by;
}

template <typename T>
void store(std::uint8_t* p, float v) {
    T out;
    if constexpr (std::is_same_v<T, float>) {
        out = std::clamp(v, 0.0f, 1.0f);
    } else {
        // clamp(round(v), 0, max) with halves away from zero, written out so
        // that it stays inline: v − ⌊v⌋ is exact below 2²⁴.
        constexpr float kMax = static_cast<float>(std::numeric_limits<T>::max());
        if (!(v > 0.0f)) {
            out = 0;
        } else if (v >= kMax) {
            out = std::numeric_limits<T>::max();
        } else {
            const auto whole = static_cast<std::uint32_t>(v);
            out = static_cast<T>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1u : 0u));
        }
    }
    std::memcpy(p, &out, sizeof out);
}

// One finished row of vertical sums to its output row.  Each output sample
// adds its taps in order; the channels of a pixel are summed side by side.
template <typename T, std::size_t ch>
void horizontal_row(const float* src, const auto& taps, std::uint8_t* dst) {
    float acc[ch];
    for (std::size_t x = 0; x < taps.size(); ++x) {
        const auto& t = taps[x];
        for (std::size_t c = 0; c < ch; ++c) acc[c] = 0.0f;
        const float* in = src + std::size_t{t.first} * ch;
        for (std::size_t i = 0; i < t.weights.size(); ++i) {
            const float w = t.weights[i];
            for (std::size_t c = 0; c < ch; ++c) acc[c] += w * in[i * ch + c];
        }
        for (std::size_t c = 0; c < ch; ++c)
            store<T>(dst + (x * ch + c) * sizeof(T), t.sum != 0.0f ? acc[c] / t.sum : 0.0f);
    }
}

// The channel count as a constant, so that the loop over a pixel's channels unrolls.
template <typename T>
void horizontal_for(const float* src, unsigned ch, const auto& taps, std::uint8_t* dst) {
    switch (ch) {
        case 1:
            return horizontal_row<T, 1>(src, taps, dst);
        case 2:
            return horizontal_row<T, 2>(src, taps, dst);
        case 3:
            return horizontal_row<T, 3>(src, taps, dst);
        default:
            return horizontal_row<T, 4>(src, taps, dst);
    }
}

}  // namespace

std::vector<TriangleResizer::Taps> TriangleResizer::taps_for(std::uint32_t n, std::uint32_t m) {
    std::vector<Taps> out(m);
    const float ratio = static_cast<float>(n) / static_cast<float>(m);
    const float support = ratio < 1.0f ? 1.0f : ratio;
    for (std::uint32_t k = 0; k < m; ++k) {
        const float centre = (static_cast<float>(k) + 0.5f) * ratio;
        auto first = static_cast<std::int64_t>(std::floor(centre - support));
        first = std::clamp<std::int64_t>(first, 0, std::int64_t{n} - 1);
        auto last = static_cast<std::int64_t>(std::ceil(centre + support)) - 1;
        last = std::clamp<std::int64_t>(last, first, std::int64_t{n} - 1);
        Taps& t = out[k];
        t.first = static_cast<std::uint32_t>(first);
        for (std::int64_t j = first; j <= last; ++j) {
            const float w = 1.0f - std::fabs(static_cast<float>(j) + 0.5f - centre) / support;
            t.weights.push_back(w > 0.0f ? w : 0.0f);
            t.sum += t.weights.back();
        }
    }
    return out;
}

TriangleResizer::TriangleResizer(std::uint32_t in_width, std::uint32_t in_height, PixelLayout layout,
                                 std::uint32_t out_width, std::uint32_t out_height)
    : in_width_(in_width),
      in_height_(in_height),
      layout_(layout),
      out_width_(out_width),
      out_height_(out_height),
      samples_(std::size_t{in_width} * channel_count(layout)),
      vertical_(taps_for(in_height, out_height)),
      horizontal_(taps_for(in_width, out_width)),
      ring_rows_(ring_capacity(vertical_, in_height)),
      rows_(std::size_t{ring_rows_} * samples_, 0.0f),
      scratch_(samples_) {
    out_.width = out_width;
    out_.height = out_height;
    out_.layout = layout;
    out_.pixels.resize(out_.row_bytes() * out_height);
}

std::uint32_t TriangleResizer::ring_capacity(const std::vector<Taps>& taps, std::uint32_t n) {
    // The most output rows whose inputs include one same input row: a
    // difference array over the inputs each output row takes.
    std::vector<std::int64_t> starts(std::size_t{n} + 1, 0);
    for (const Taps& t : taps) {
        starts[t.first] += 1;
        starts[std::min<std::size_t>(t.first + t.weights.size(), n)] -= 1;
    }
    std::int64_t open = 0, most = 1;
    for (std::uint32_t j = 0; j < n; ++j) {
        open += starts[j];
        most = std::max(most, open);
    }
    return static_cast<std::uint32_t>(most);
}

float* TriangleResizer::ring_row(std::uint32_t y) {
    return rows_.data() + std::size_t{y % ring_rows_} * samples_;
}

void TriangleResizer::finish_row(std::uint32_t y) {
    float* row = ring_row(y);
    if (vertical_[y].sum != 0.0f) {
        divide(row, vertical_[y].sum, samples_);
    } else {
        std::fill(row, row + samples_, 0.0f);
    }
    std::uint8_t* dst = out_.pixels.data() + std::size_t{y} * out_.row_bytes();
    switch (sample_type(layout_)) {
        case SampleType::U8:
            horizontal_for<std::uint8_t>(row, channel_count(layout_), horizontal_, dst);
            break;
        case SampleType::U16:
            horizontal_for<std::uint16_t>(row, channel_count(layout_), horizontal_, dst);
            break;
        case SampleType::F32:
            horizontal_for<float>(row, channel_count(layout_), horizontal_, dst);
            break;
    }
    // The slot is taken next by output row y + ring_rows_.
    std::fill(row, row + samples_, 0.0f);
}

void TriangleResizer::add_row(const std::uint8_t* row) {
    if (next_row_ >= in_height_) return;
    switch (sample_type(layout_)) {
        case SampleType::U8:
            to_floats<std::uint8_t>(row, scratch_.data(), samples_);
            break;
        case SampleType::U16:
            to_floats<std::uint16_t>(row, scratch_.data(), samples_);
            break;
        case SampleType::F32:
            to_floats<float>(row, scratch_.data(), samples_);
            break;
    }
    const std::uint32_t j = next_row_++;
    // Both ends of the taps grow with the output row: the rows that take
    // input j are consecutive, and those before them are complete.
    while (first_open_ < out_height_ &&
           vertical_[first_open_].first + vertical_[first_open_].weights.size() <= j)
        finish_row(first_open_++);
    for (std::uint32_t y = first_open_; y < out_height_ && vertical_[y].first <= j; ++y) {
        const Taps& t = vertical_[y];
        if (j - t.first >= t.weights.size()) continue;
        add_weighted(ring_row(y), scratch_.data(), t.weights[j - t.first], samples_);
    }
}

DecodedImage TriangleResizer::finish() {
    // Rows whose inputs never all came (a picture cut short) end with what they have.
    while (first_open_ < out_height_) finish_row(first_open_++);
    return std::move(out_);
}

ImageSize fit_in_box(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    const double ratio = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
    auto side = [&](std::uint32_t v) {
        double r = std::round(v * ratio);
        return r < 1.0 ? std::uint32_t{1} : static_cast<std::uint32_t>(r);
    };
    return {side(width), side(height)};
}

DecodedImage resize_triangle(const DecodedImage& image, std::uint32_t width, std::uint32_t height) {
    TriangleResizer resizer(image.width, image.height, image.layout, width, height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        resizer.add_row(image.pixels.data() + std::size_t{y} * image.row_bytes());
    return resizer.finish();
}

}  // namespace mirelda
