#include "catalog/decode/resize.h"

// Visual hashes are stored and compared with later ones: a build for a
// processor with fused multiply-add must not round differently.  The loops
// over a row's samples are vectorised; each sample still takes its inputs in
// the same order, so the sums are the same bit for bit.  Floating-point
// exceptions are never looked at: without traps the comparisons of the
// rounding loop become selects, and the loop is vectorised too.
#pragma GCC optimize("fp-contract=off", "tree-vectorize", "vect-cost-model=dynamic", "no-trapping-math")

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/cpu_clones.h"

namespace mirelda {
namespace {

// The loops over a row run in wider registers where the processor has them
// (AVX2, without its fused multiply-add): the same operations on the same
// values, so the same results bit for bit.
template <typename T>
[[gnu::always_inline]] inline void to_floats(const std::uint8_t* __restrict in, float* __restrict out,
                                             std::size_t n) {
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

MIRELDA_CLONES("avx2", "default")
void bytes_to_floats(const std::uint8_t* __restrict in, float* __restrict out, std::size_t n) {
    to_floats<std::uint8_t>(in, out, n);
}

MIRELDA_CLONES("avx2", "default")
void add_weighted(float* __restrict acc, const float* __restrict row, float w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) acc[i] += w * row[i];
}

// The first input of a sum: what add_weighted gives on a row of zeros (the
// addition of +0 is kept, for the sign of a zero), without clearing the row
// first.
MIRELDA_CLONES("avx2", "default")
void start_weighted(float* __restrict acc, const float* __restrict row, float w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) acc[i] = 0.0f + w * row[i];
}

MIRELDA_CLONES("avx2", "default")
void divide(float* __restrict acc, float by, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) acc[i] /= by;
}

// std::fill with 0, which this file's options keep from being inlined.
void zero(float* p, std::size_t n) {
    std::memset(p, 0, n * sizeof(float));
}

// A pixel's channels side by side in one vector register: the horizontal
// pass works a pixel at a time, each lane doing what the sum of one channel
// does, in the same order.  Lanes past a pixel's channels read the next
// pixel (or the room left at the row's end) and are dropped.
typedef float Lanes __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

[[gnu::always_inline]] inline Lanes load_lanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Two pixels' lanes side by side: the halves of one wide register.
typedef float PairLanes __attribute__((vector_size(32)));

// One row of vertical sums to floats of the output row: each output pixel
// adds its taps in order and divides by their sum.  Every pixel takes as many
// taps (padded with zeros), so that the loop over them runs the same way for
// each and the processor overlaps the pixels' sums; pixels of two to four
// channels go through the lanes, two pixels at once, one channel one sample
// at a time.
template <std::size_t ch>
[[gnu::always_inline]] inline void horizontal_row(const float* __restrict src,
                                                  const std::uint32_t* __restrict at,
                                                  const float* __restrict weight, std::uint32_t taps,
                                                  const float* __restrict sum, std::size_t m,
                                                  float* __restrict dst) {
    std::size_t x = 0;
    if constexpr (ch > 1) {
        for (; x + 1 < m; x += 2) {
            if (sum[x] == 0.0f || sum[x + 1] == 0.0f) break;  // the rare case, one pixel at a time below
            const std::uint32_t* at0 = at + x * taps;
            const std::uint32_t* at1 = at0 + taps;
            const float* w0 = weight + x * taps;
            const float* w1 = w0 + taps;
            PairLanes acc = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            for (std::uint32_t i = 0; i < taps; ++i) {
                const PairLanes w = {w0[i], w0[i], w0[i], w0[i], w1[i], w1[i], w1[i], w1[i]};
                acc += w * __builtin_shufflevector(load_lanes(src + at0[i]), load_lanes(src + at1[i]), 0, 1,
                                                   2, 3, 4, 5, 6, 7);
            }
            const PairLanes by = {sum[x],     sum[x],     sum[x],     sum[x],
                                  sum[x + 1], sum[x + 1], sum[x + 1], sum[x + 1]};
            const PairLanes quotient = acc / by;
            float out[2 * kLanes];
            std::memcpy(out, &quotient, sizeof out);
            // The first pixel's lanes past its channels are overwritten by the second's.
            std::memcpy(dst + x * ch, out, sizeof(Lanes));
            std::memcpy(dst + (x + 1) * ch, out + kLanes, sizeof(Lanes));
        }
    }
    for (; x < m; ++x) {
        const std::uint32_t* pixel_at = at + x * taps;
        const float* pixel_weight = weight + x * taps;
        if constexpr (ch == 1) {
            float acc = 0.0f;
            for (std::uint32_t i = 0; i < taps; ++i) acc += pixel_weight[i] * src[pixel_at[i]];
            dst[x] = sum[x] != 0.0f ? acc / sum[x] : 0.0f;
        } else {
            Lanes acc = {0.0f, 0.0f, 0.0f, 0.0f};
            for (std::uint32_t i = 0; i < taps; ++i) acc += pixel_weight[i] * load_lanes(src + pixel_at[i]);
            const Lanes out = sum[x] != 0.0f ? acc / sum[x] : Lanes{0.0f, 0.0f, 0.0f, 0.0f};
            // The lanes past the channels are overwritten by the next pixel.
            std::memcpy(dst + x * ch, &out, sizeof out);
        }
    }
}

// A row of sums to samples of the layout: rounded (halves away from zero)
// and clamped to the range of integer samples, a value that is not a number
// giving 0; clamped to 0..1 for floating-point ones.  Written as selects so
// that the loop is vectorised; v − ⌊v⌋ is exact below 2²⁴.
template <typename T>
[[gnu::always_inline]] inline void round_row(const float* __restrict in, std::uint8_t* __restrict out,
                                             std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        T value;
        if constexpr (std::is_same_v<T, float>) {
            value = in[i] < 0.0f ? 0.0f : 1.0f < in[i] ? 1.0f : in[i];  // std::clamp, inline
        } else {
            constexpr float kMax = static_cast<float>(std::numeric_limits<T>::max());
            float v = in[i] > 0.0f ? in[i] : 0.0f;
            v = v < kMax ? v : kMax;
            const auto whole = static_cast<std::int32_t>(v);
            value = static_cast<T>(whole + static_cast<std::int32_t>(v - static_cast<float>(whole) >= 0.5f));
        }
        std::memcpy(out + i * sizeof(T), &value, sizeof value);
    }
}

MIRELDA_CLONES("avx2", "default")
void round_bytes(const float* __restrict in, std::uint8_t* __restrict out, std::size_t n) {
    round_row<std::uint8_t>(in, out, n);
}

// The pass for `ch` channels, the count made a constant so that the loops
// over a pixel unroll.
MIRELDA_CLONES("avx2", "default")
void horizontal_pass(unsigned ch, const float* __restrict src, const std::uint32_t* __restrict at,
                     const float* __restrict weight, std::uint32_t taps, const float* __restrict sum,
                     std::size_t m, float* __restrict dst) {
    switch (ch) {
        case 1:
            horizontal_row<1>(src, at, weight, taps, sum, m, dst);
            break;
        case 2:
            horizontal_row<2>(src, at, weight, taps, sum, m, dst);
            break;
        case 3:
            horizontal_row<3>(src, at, weight, taps, sum, m, dst);
            break;
        default:
            horizontal_row<4>(src, at, weight, taps, sum, m, dst);
            break;
    }
}

}  // namespace

TriangleResizer::Taps TriangleResizer::taps_for(std::uint32_t n, std::uint32_t m) {
    Taps out;
    out.first.resize(m);
    out.count.resize(m);
    out.offset.resize(m);
    out.sum.resize(m);
    const float ratio = static_cast<float>(n) / static_cast<float>(m);
    const float support = ratio < 1.0f ? 1.0f : ratio;
    for (std::uint32_t k = 0; k < m; ++k) {
        const float centre = (static_cast<float>(k) + 0.5f) * ratio;
        auto first = static_cast<std::int64_t>(std::floor(centre - support));
        first = std::clamp<std::int64_t>(first, 0, std::int64_t{n} - 1);
        auto last = static_cast<std::int64_t>(std::ceil(centre + support)) - 1;
        last = std::clamp<std::int64_t>(last, first, std::int64_t{n} - 1);
        out.first[k] = static_cast<std::uint32_t>(first);
        out.count[k] = static_cast<std::uint32_t>(last - first + 1);
        out.offset[k] = static_cast<std::uint32_t>(out.weights.size());
        float sum = 0.0f;
        for (std::int64_t j = first; j <= last; ++j) {
            const float w = 1.0f - std::fabs(static_cast<float>(j) + 0.5f - centre) / support;
            out.weights.push_back(w > 0.0f ? w : 0.0f);
            sum += out.weights.back();
        }
        out.sum[k] = sum;
    }
    return out;
}

TriangleResizer::TriangleResizer(std::uint32_t in_width, std::uint32_t in_height, PixelLayout layout,
                                 std::uint32_t out_width, std::uint32_t out_height)
    : TriangleResizer(in_width, in_height, layout, out_width, out_height, {}) {}

TriangleResizer::TriangleResizer(std::uint32_t in_width, std::uint32_t in_height, PixelLayout layout,
                                 std::uint32_t out_width, std::uint32_t out_height,
                                 std::vector<std::uint8_t> storage)
    : in_width_(in_width),
      in_height_(in_height),
      layout_(layout),
      out_width_(out_width),
      out_height_(out_height),
      samples_(std::size_t{in_width} * channel_count(layout)),
      stride_(samples_ + kLanes),
      vertical_(taps_for(in_height, out_height)),
      horizontal_(taps_for(in_width, out_width)),
      columns_(tap_table(horizontal_, channel_count(layout), samples_)),
      ring_rows_(ring_capacity(vertical_, in_height)),
      rows_(std::size_t{ring_rows_} * stride_, 0.0f),
      scratch_(samples_),
      done_(std::size_t{out_width} * channel_count(layout) + kLanes) {
    out_.width = out_width;
    out_.height = out_height;
    out_.layout = layout;
    out_.pixels = std::move(storage);
    reuse_buffer(out_.pixels, out_.row_bytes() * out_height);
}

TriangleResizer::TapTable TriangleResizer::tap_table(const Taps& taps, unsigned channels, std::size_t zeros) {
    TapTable out;
    const std::size_t m = taps.size();
    for (std::size_t k = 0; k < m; ++k) out.taps = std::max(out.taps, taps.count[k]);
    out.at.assign(std::size_t{out.taps} * m, static_cast<std::uint32_t>(zeros));
    out.weight.assign(std::size_t{out.taps} * m, 0.0f);
    for (std::size_t k = 0; k < m; ++k) {
        for (std::uint32_t i = 0; i < taps.count[k]; ++i) {
            out.at[k * out.taps + i] = (taps.first[k] + i) * channels;
            out.weight[k * out.taps + i] = taps.weights[taps.offset[k] + i];
        }
    }
    return out;
}

std::uint32_t TriangleResizer::ring_capacity(const Taps& taps, std::uint32_t n) {
    // The most output rows whose inputs include one same input row: a
    // difference array over the inputs each output row takes.
    std::vector<std::int64_t> starts(std::size_t{n} + 1, 0);
    for (std::size_t k = 0; k < taps.size(); ++k) {
        starts[taps.first[k]] += 1;
        starts[std::min<std::size_t>(std::size_t{taps.first[k]} + taps.count[k], n)] -= 1;
    }
    std::int64_t open = 0, most = 1;
    for (std::uint32_t j = 0; j < n; ++j) {
        open += starts[j];
        most = std::max(most, open);
    }
    return static_cast<std::uint32_t>(most);
}

float* TriangleResizer::ring_row(std::uint32_t y) {
    return rows_.data() + std::size_t{y % ring_rows_} * stride_;
}

void TriangleResizer::finish_row(std::uint32_t y) {
    float* row = ring_row(y);
    if (vertical_.sum[y] != 0.0f) {
        divide(row, vertical_.sum[y], samples_);
    } else {
        zero(row, samples_);
    }
    const TapTable& t = columns_;
    const unsigned ch = channel_count(layout_);
    horizontal_pass(ch, row, t.at.data(), t.weight.data(), t.taps, horizontal_.sum.data(), out_width_,
                    done_.data());
    const std::size_t n = std::size_t{out_width_} * ch;
    std::uint8_t* dst = out_.pixels.data() + std::size_t{y} * out_.row_bytes();
    switch (sample_type(layout_)) {
        case SampleType::U8:
            round_bytes(done_.data(), dst, n);
            break;
        case SampleType::U16:
            round_row<std::uint16_t>(done_.data(), dst, n);
            break;
        case SampleType::F32:
            round_row<float>(done_.data(), dst, n);
            break;
    }
    // The slot is taken next by output row y + ring_rows_, whose first input
    // overwrites it.
}

void TriangleResizer::add_row(const std::uint8_t* row) {
    if (next_row_ >= in_height_) return;
    switch (sample_type(layout_)) {
        case SampleType::U8:
            bytes_to_floats(row, scratch_.data(), samples_);
            break;
        case SampleType::U16:
            to_floats<std::uint16_t>(row, scratch_.data(), samples_);
            break;
        case SampleType::F32:
            to_floats<float>(row, scratch_.data(), samples_);
            break;
    }
    const bool integer_samples = sample_type(layout_) != SampleType::F32;
    const std::uint32_t j = next_row_++;
    // Both ends of the taps grow with the output row: the rows that take
    // input j are consecutive, and those before them are complete.
    const Taps& v = vertical_;
    while (first_open_ < out_height_ && v.first[first_open_] + v.count[first_open_] <= j)
        finish_row(first_open_++);
    for (std::uint32_t y = first_open_; y < out_height_ && v.first[y] <= j; ++y) {
        if (j - v.first[y] >= v.count[y]) continue;
        const float w = v.weights[v.offset[y] + (j - v.first[y])];
        if (j == v.first[y]) {
            start_weighted(ring_row(y), scratch_.data(), w, samples_);
        } else if (w != 0.0f || !integer_samples) {
            // Integer samples are finite and not negative, and a sum of them
            // is never −0: adding 0 × x leaves it as it is.
            add_weighted(ring_row(y), scratch_.data(), w, samples_);
        }
    }
}

DecodedImage TriangleResizer::finish() {
    // Rows whose inputs never all came (a picture cut short) end with what
    // they have; those that had none start from zeros.
    for (; first_open_ < out_height_; ++first_open_) {
        if (vertical_.first[first_open_] >= next_row_) zero(ring_row(first_open_), samples_);
        finish_row(first_open_);
    }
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
    return resize_triangle(image, width, height, {});
}

DecodedImage resize_triangle(const DecodedImage& image, std::uint32_t width, std::uint32_t height,
                             std::vector<std::uint8_t> storage) {
    TriangleResizer resizer(image.width, image.height, image.layout, width, height, std::move(storage));
    for (std::uint32_t y = 0; y < image.height; ++y)
        resizer.add_row(image.pixels.data() + std::size_t{y} * image.row_bytes());
    return resizer.finish();
}

}  // namespace mirelda
