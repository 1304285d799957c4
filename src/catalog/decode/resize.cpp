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

// 16-bit and floating-point samples to floats (bytes have loops of their own below).
template <typename T>
[[gnu::always_inline]] inline void to_floats(const std::uint8_t* __restrict in, float* __restrict out,
                                             std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, in + i * sizeof(T), sizeof v);
        out[i] = static_cast<float>(v);
    }
}

// One row of byte samples into the sums of every output row that takes it,
// in one pass over the row: what start_weighted (where `start` is set) and
// add_weighted do on the row made floats, a block of samples at a time.
MIRELDA_CLONES("avx2", "default")
void accumulate_bytes(const std::uint8_t* __restrict in, float* const* rows, const float* weights,
                      const std::uint8_t* start, std::size_t count, std::size_t n) {
    constexpr std::size_t kBlock = 32;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        float f[kBlock];
        for (std::size_t k = 0; k < kBlock; ++k) f[k] = static_cast<float>(in[i + k]);
        for (std::size_t c = 0; c < count; ++c) {
            float* __restrict acc = rows[c] + i;
            const float w = weights[c];
            if (start[c] != 0) {
                for (std::size_t k = 0; k < kBlock; ++k) acc[k] = 0.0f + w * f[k];
            } else {
                for (std::size_t k = 0; k < kBlock; ++k) acc[k] += w * f[k];
            }
        }
    }
    for (; i < n; ++i) {
        const auto f = static_cast<float>(in[i]);
        for (std::size_t c = 0; c < count; ++c)
            rows[c][i] = (start[c] != 0 ? 0.0f : rows[c][i]) + weights[c] * f;
    }
}

MIRELDA_CLONES("avx2", "default")
void bytes_to_floats(const std::uint8_t* __restrict in, float* __restrict out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

// One output row's vertical sums from its input rows, in tap order, divided
// by the sum of the weights: what start_weighted, add_weighted and divide
// give, without going through memory between the taps.
MIRELDA_CLONES("avx2", "default")
void gather_rows(const float* const* in, const float* weights, std::size_t count, float sum, std::size_t n,
                 float* __restrict out) {
    constexpr std::size_t kBlock = 32;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        float acc[kBlock];
        const float* first = in[0] + i;
        for (std::size_t k = 0; k < kBlock; ++k) acc[k] = 0.0f + weights[0] * first[k];
        for (std::size_t c = 1; c < count; ++c) {
            const float* row = in[c] + i;
            const float w = weights[c];
            for (std::size_t k = 0; k < kBlock; ++k) acc[k] += w * row[k];
        }
        for (std::size_t k = 0; k < kBlock; ++k) out[i + k] = acc[k] / sum;
    }
    for (; i < n; ++i) {
        float acc = 0.0f + weights[0] * in[0][i];
        for (std::size_t c = 1; c < count; ++c) acc += weights[c] * in[c][i];
        out[i] = acc / sum;
    }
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

// Up to this many vertical taps, the input rows are kept and each output row
// is made from them in one pass, its sums never leaving the registers;
// beyond, each input row is added to the sums of the output rows it goes
// into, so that a large reduction keeps few rows.
constexpr std::uint32_t kGatheredTaps = 8;

[[gnu::always_inline]] inline Lanes load_lanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Two pixels' lanes side by side: the halves of one wide register.
typedef float PairLanes __attribute__((vector_size(32)));

// What the horizontal pass reads of the resizer's tap table.
struct HorizontalTaps {
    std::uint32_t taps;
    const std::uint32_t* at;
    const float* weight;
    const float* sum;
    const float* pair_weight;
    const float* pair_sum;
    std::size_t paired;
    bool consecutive;
};

// Output pixels two at a time, `taps` taps each (a constant where the
// count is small, so that the loop over them unrolls): the weights and the
// divisors come laid out for the two halves of the register.  Where the
// taps of a pixel are consecutive inputs, only the first one is looked up.
template <std::size_t ch, std::uint32_t kTaps, bool kConsecutive>
[[gnu::always_inline]] inline void pixel_pairs(const HorizontalTaps& t, const float* __restrict src,
                                               float* __restrict dst) {
    const std::uint32_t taps = kTaps != 0 ? kTaps : t.taps;
    const std::size_t pairs = t.paired / 2;
    for (std::size_t p = 0; p < pairs; ++p) {
        const std::uint32_t* at0 = t.at + 2 * p * taps;
        const std::uint32_t* at1 = at0 + taps;
        const float* w = t.pair_weight + p * taps * 2 * kLanes;
        PairLanes acc = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
#pragma GCC unroll 8
        for (std::uint32_t i = 0; i < taps; ++i) {
            PairLanes weights;
            std::memcpy(&weights, w + std::size_t{i} * 2 * kLanes, sizeof weights);
            const float* in0 = src + (kConsecutive ? at0[0] + i * ch : at0[i]);
            const float* in1 = src + (kConsecutive ? at1[0] + i * ch : at1[i]);
            acc +=
                weights * __builtin_shufflevector(load_lanes(in0), load_lanes(in1), 0, 1, 2, 3, 4, 5, 6, 7);
        }
        PairLanes by;
        std::memcpy(&by, t.pair_sum + p * 2 * kLanes, sizeof by);
        const PairLanes quotient = acc / by;
        float out[2 * kLanes];
        std::memcpy(out, &quotient, sizeof out);
        // The first pixel's lanes past its channels are overwritten by the second's.
        std::memcpy(dst + 2 * p * ch, out, sizeof(Lanes));
        std::memcpy(dst + (2 * p + 1) * ch, out + kLanes, sizeof(Lanes));
    }
}

// One row of vertical sums to floats of the output row: each output pixel
// adds its taps in order and divides by their sum.  Every pixel takes as many
// taps (padded with zeros), so that the loop over them runs the same way for
// each and the processor overlaps the pixels' sums; pixels of two to four
// channels go through the lanes, two pixels at once up to the first pair with
// a weightless pixel, one channel one sample at a time.
template <std::size_t ch>
[[gnu::always_inline]] inline void horizontal_row(const HorizontalTaps& t, const float* __restrict src,
                                                  std::size_t m, float* __restrict dst) {
    std::size_t x = 0;
    if constexpr (ch > 1) {
        if (!t.consecutive) {
            pixel_pairs<ch, 0, false>(t, src, dst);
        } else {
            switch (t.taps) {
                case 2:
                    pixel_pairs<ch, 2, true>(t, src, dst);
                    break;
                case 3:
                    pixel_pairs<ch, 3, true>(t, src, dst);
                    break;
                case 4:
                    pixel_pairs<ch, 4, true>(t, src, dst);
                    break;
                case 5:
                    pixel_pairs<ch, 5, true>(t, src, dst);
                    break;
                default:
                    pixel_pairs<ch, 0, true>(t, src, dst);
                    break;
            }
        }
        x = t.paired;
    }
    for (; x < m; ++x) {
        const std::uint32_t* pixel_at = t.at + x * t.taps;
        const float* pixel_weight = t.weight + x * t.taps;
        if constexpr (ch == 1) {
            float acc = 0.0f;
            for (std::uint32_t i = 0; i < t.taps; ++i) acc += pixel_weight[i] * src[pixel_at[i]];
            dst[x] = t.sum[x] != 0.0f ? acc / t.sum[x] : 0.0f;
        } else {
            Lanes acc = {0.0f, 0.0f, 0.0f, 0.0f};
            for (std::uint32_t i = 0; i < t.taps; ++i) acc += pixel_weight[i] * load_lanes(src + pixel_at[i]);
            const Lanes out = t.sum[x] != 0.0f ? acc / t.sum[x] : Lanes{0.0f, 0.0f, 0.0f, 0.0f};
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

typedef float Floats8 __attribute__((vector_size(32)));
typedef std::int32_t Ints8 __attribute__((vector_size(32)));
typedef std::uint8_t Bytes32 __attribute__((vector_size(32)));
typedef std::uint8_t Bytes8 __attribute__((vector_size(8)));

// round_row for bytes, eight samples at a time as whole vectors: the same
// steps, which the compiler does not find in the loop above.
MIRELDA_CLONES("avx2", "default")
void round_bytes(const float* __restrict in, std::uint8_t* __restrict out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Floats8 v;
        std::memcpy(&v, in + i, sizeof v);
        v = v > 0.0f ? v : 0.0f;
        v = v < 255.0f ? v : 255.0f;
        const Ints8 whole = __builtin_convertvector(v, Ints8);
        const Ints8 up = (v - __builtin_convertvector(whole, Floats8)) >= 0.5f;  // −1 where true
        // 0 to 255 in each lane: its low byte.
        const Bytes32 lanes = reinterpret_cast<Bytes32>(whole - up);
        const Bytes8 bytes = __builtin_shufflevector(lanes, lanes, 0, 4, 8, 12, 16, 20, 24, 28);
        std::memcpy(out + i, &bytes, sizeof bytes);
    }
    round_row<std::uint8_t>(in + i, out + i, n - i);
}

// The pass for `ch` channels, the count made a constant so that the loops
// over a pixel unroll.
MIRELDA_CLONES("avx2", "default")
void horizontal_pass(unsigned ch, const HorizontalTaps& t, const float* __restrict src, std::size_t m,
                     float* __restrict dst) {
    switch (ch) {
        case 1:
            horizontal_row<1>(t, src, m, dst);
            break;
        case 2:
            horizontal_row<2>(t, src, m, dst);
            break;
        case 3:
            horizontal_row<3>(t, src, m, dst);
            break;
        default:
            horizontal_row<4>(t, src, m, dst);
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
      vertical_(taps_for(in_height, out_height)),
      horizontal_(taps_for(in_width, out_width)),
      columns_(
          tap_table(horizontal_, channel_count(layout), samples_, sample_type(layout) != SampleType::F32)),
      stride_(samples_ + std::size_t{columns_.taps} * channel_count(layout) + kLanes),
      gather_(sample_type(layout) == SampleType::U8 && most_taps(vertical_) <= kGatheredTaps),
      ring_rows_(gather_ ? most_taps(vertical_) : ring_capacity(vertical_, in_height)),
      rows_((gather_ ? 1 : std::size_t{ring_rows_}) * stride_, 0.0f),
      inputs_(gather_ ? std::size_t{ring_rows_} * samples_ : 0),
      scratch_(gather_ ? 0 : samples_),
      done_(std::size_t{out_width} * channel_count(layout) + kLanes) {
    out_.width = out_width;
    out_.height = out_height;
    out_.layout = layout;
    out_.pixels = std::move(storage);
    reuse_buffer(out_.pixels, out_.row_bytes() * out_height);
}

TriangleResizer::TapTable TriangleResizer::tap_table(const Taps& taps, unsigned channels, std::size_t zeros,
                                                     bool finite) {
    TapTable out;
    out.consecutive = finite;
    const std::size_t m = taps.size();
    for (std::size_t k = 0; k < m; ++k) out.taps = std::max(out.taps, taps.count[k]);
    out.at.assign(std::size_t{out.taps} * m, static_cast<std::uint32_t>(zeros));
    out.weight.assign(std::size_t{out.taps} * m, 0.0f);
    for (std::size_t k = 0; k < m; ++k) {
        // The padding reads the inputs that follow (or the zeros after the
        // row): with a weight of 0 a finite input adds +0.
        const std::uint32_t read = finite ? out.taps : taps.count[k];
        for (std::uint32_t i = 0; i < read; ++i) out.at[k * out.taps + i] = (taps.first[k] + i) * channels;
        for (std::uint32_t i = 0; i < taps.count[k]; ++i) {
            out.weight[k * out.taps + i] = taps.weights[taps.offset[k] + i];
        }
    }
    // Pairs go up to the first one with a pixel whose weights add up to 0.
    while (out.paired + 1 < m && taps.sum[out.paired] != 0.0f && taps.sum[out.paired + 1] != 0.0f)
        out.paired += 2;
    auto four = [](std::vector<float>& v, float value) { v.insert(v.end(), kLanes, value); };
    for (std::size_t x = 0; x < out.paired; x += 2) {
        for (std::uint32_t i = 0; i < out.taps; ++i) {
            four(out.pair_weight, out.weight[x * out.taps + i]);
            four(out.pair_weight, out.weight[(x + 1) * out.taps + i]);
        }
        four(out.pair_sum, taps.sum[x]);
        four(out.pair_sum, taps.sum[x + 1]);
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

std::uint32_t TriangleResizer::most_taps(const Taps& taps) {
    std::uint32_t most = 0;
    for (std::uint32_t c : taps.count) most = std::max(most, c);
    return most;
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
    output_row(y, row);
    // The slot is taken next by output row y + ring_rows_, whose first input
    // overwrites it.
}

void TriangleResizer::gather_row(std::uint32_t y) {
    float* row = rows_.data();
    const Taps& v = vertical_;
    rows_in_.clear();
    weights_in_.clear();
    for (std::uint32_t j = v.first[y]; j < v.first[y] + v.count[y] && j < next_row_; ++j) {
        const float w = v.weights[v.offset[y] + (j - v.first[y])];
        // Byte samples are finite and not negative, and a sum of them is
        // never −0: adding 0 × x leaves it as it is.
        if (j != v.first[y] && w == 0.0f) continue;
        rows_in_.push_back(inputs_.data() + std::size_t{j % ring_rows_} * samples_);
        weights_in_.push_back(w);
    }
    if (v.sum[y] == 0.0f || rows_in_.empty()) {
        zero(row, samples_);
    } else {
        gather_rows(rows_in_.data(), weights_in_.data(), rows_in_.size(), v.sum[y], samples_, row);
    }
    output_row(y, row);
}

void TriangleResizer::output_row(std::uint32_t y, const float* row) {
    const TapTable& t = columns_;
    const unsigned ch = channel_count(layout_);
    const HorizontalTaps view{t.taps,
                              t.at.data(),
                              t.weight.data(),
                              horizontal_.sum.data(),
                              t.pair_weight.data(),
                              t.pair_sum.data(),
                              t.paired,
                              t.consecutive};
    horizontal_pass(ch, view, row, out_width_, done_.data());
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
}

void TriangleResizer::add_row(const std::uint8_t* row) {
    if (next_row_ >= in_height_) return;
    if (gather_) {
        // An output row is made once its last input is in.
        const std::uint32_t j = next_row_++;
        bytes_to_floats(row, inputs_.data() + std::size_t{j % ring_rows_} * samples_, samples_);
        const Taps& v = vertical_;
        while (first_open_ < out_height_ && v.first[first_open_] + v.count[first_open_] - 1 <= j)
            gather_row(first_open_++);
        return;
    }
    const SampleType type = sample_type(layout_);
    switch (type) {
        case SampleType::U8:
            break;  // made floats as it is added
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
    const Taps& v = vertical_;
    while (first_open_ < out_height_ && v.first[first_open_] + v.count[first_open_] <= j)
        finish_row(first_open_++);
    rows_in_.clear();
    weights_in_.clear();
    starts_in_.clear();
    for (std::uint32_t y = first_open_; y < out_height_ && v.first[y] <= j; ++y) {
        if (j - v.first[y] >= v.count[y]) continue;
        const float w = v.weights[v.offset[y] + (j - v.first[y])];
        // Integer samples are finite and not negative, and a sum of them is
        // never −0: adding 0 × x leaves it as it is.
        if (j != v.first[y] && w == 0.0f && type != SampleType::F32) continue;
        rows_in_.push_back(ring_row(y));
        weights_in_.push_back(w);
        starts_in_.push_back(j == v.first[y] ? 1 : 0);
    }
    if (type == SampleType::U8) {
        accumulate_bytes(row, rows_in_.data(), weights_in_.data(), starts_in_.data(), rows_in_.size(),
                         samples_);
        return;
    }
    for (std::size_t k = 0; k < rows_in_.size(); ++k) {
        if (starts_in_[k] != 0) {
            start_weighted(rows_in_[k], scratch_.data(), weights_in_[k], samples_);
        } else {
            add_weighted(rows_in_[k], scratch_.data(), weights_in_[k], samples_);
        }
    }
}

DecodedImage TriangleResizer::finish() {
    // Rows whose inputs never all came (a picture cut short) end with what
    // they have; those that had none start from zeros.
    for (; first_open_ < out_height_; ++first_open_) {
        if (gather_) {
            gather_row(first_open_);
            continue;
        }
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
