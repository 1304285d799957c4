// Resizing of decoded images with the triangle filter, and the size a picture
// takes when fitted into a square box.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/decode/image.h"

namespace mirelda {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The size of a width × height picture scaled by the smaller of box ÷ width
// and box ÷ height, each side rounded to the nearest whole number (halves
// away from zero) and at least 1.  Both sides must be at least 1.
ImageSize fit_in_box(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// The triangle resize fed one input row at a time, top to bottom, so that a
// decoder can hand its rows over as it makes them and no full-size picture
// is kept.  Separable, first the rows then the columns, 32-bit
// floating-point intermediate values.  For one direction with n input and m
// output samples: ratio n / m, support s = max(ratio, 1); output k has centre
// c = (k + 0.5) × ratio and takes the inputs j from floor(c − s) to
// ceil(c + s) − 1 (kept within 0..n−1, at least one), each weighted
// max(1 − |j + 0.5 − c| / s, 0); the weighted sum is divided by the sum of the
// weights.  The result is rounded to nearest and clamped to the range of the
// samples.  The visual hash depends on every detail of this: stored hashes
// are compared across runs.
class TriangleResizer {
  public:
    // All four sides at least 1.
    TriangleResizer(std::uint32_t in_width, std::uint32_t in_height, PixelLayout layout,
                    std::uint32_t out_width, std::uint32_t out_height);
    // The same, the picture made in `storage` (a buffer of an earlier
    // picture, whatever it holds), which is only allocated anew when too
    // small: every output row is written by finish().
    TriangleResizer(std::uint32_t in_width, std::uint32_t in_height, PixelLayout layout,
                    std::uint32_t out_width, std::uint32_t out_height, std::vector<std::uint8_t> storage);

    // The next input row: in_width pixels of the layout, rows_added() of them before.
    void add_row(const std::uint8_t* row);
    std::uint32_t rows_added() const { return next_row_; }

    // The resized picture, once every input row has been added.
    DecodedImage finish();

  private:
    // The taps of every output sample of one direction, flat: sample k takes
    // count[k] inputs from first[k], with the weights from offset[k] on.
    struct Taps {
        std::vector<std::uint32_t> first, count, offset;
        std::vector<float> weights;
        std::vector<float> sum;  // of each sample's weights, added in order
        std::size_t size() const { return first.size(); }
    };
    // The horizontal taps laid out for the pass: `taps` entries per output
    // pixel, each an input (a float offset into a row of sums) and its
    // weight.  A pixel with fewer taps reads the zeros past the row's end
    // with a weight of 0, which leaves its sum as it is (a sum that starts
    // at +0 is never −0).  Pixels go through two at a time up to `paired`:
    // for each pair and tap, both weights four times over, and for each pair
    // both sums likewise, as the two halves of a register take them.  Where
    // the inputs are finite (integer samples), a pixel's padding reads the
    // inputs after its own, so that its taps are consecutive.
    struct TapTable {
        bool consecutive = false;
        std::uint32_t taps = 0;
        std::vector<std::uint32_t> at;
        std::vector<float> weight;
        std::size_t paired = 0;
        std::vector<float> pair_weight, pair_sum;
    };
    static Taps taps_for(std::uint32_t n, std::uint32_t m);
    static TapTable tap_table(const Taps& taps, unsigned channels, std::size_t zeros, bool finite);
    // How many output rows take inputs at once: the rows of vertical sums kept.
    static std::uint32_t ring_capacity(const Taps& taps, std::uint32_t n);
    static std::uint32_t most_taps(const Taps& taps);
    float* ring_row(std::uint32_t y);
    // Divides the row's sums, makes its output row and frees its slot.
    void finish_row(std::uint32_t y);
    // Makes output row y from the kept input rows it takes (those that came).
    void gather_row(std::uint32_t y);
    // The horizontal pass and the rounding of one row of vertical sums.
    void output_row(std::uint32_t y, const float* row);

    std::uint32_t in_width_, in_height_;
    PixelLayout layout_;
    std::uint32_t out_width_, out_height_;
    std::size_t samples_;  // per input row
    Taps vertical_, horizontal_;
    TapTable columns_;
    std::size_t stride_;  // floats per slot: samples_ and room for the taps and four lanes read past the end
    // Byte samples with few vertical taps keep their last ring_rows_ input
    // rows as floats, row j in slot j % ring_rows_ of inputs_, and make each
    // output row in rows_ in one go; the others keep the sums of the open
    // output rows, row y in slot y % ring_rows_ of rows_.
    bool gather_;
    std::uint32_t ring_rows_;
    std::vector<float> rows_;
    std::vector<float> inputs_;
    std::vector<float> scratch_;  // the current input row as floats, for 16-bit and floating-point samples
    // The sums that the current input row goes into, its weight in each, and
    // whether it is their first input; with kept input rows, those that the
    // output row being made takes, and their weights.
    std::vector<float*> rows_in_;
    std::vector<float> weights_in_;
    std::vector<std::uint8_t> starts_in_;
    std::vector<float> done_;  // one output row before rounding, with the same room at its end
    std::uint32_t next_row_ = 0;
    std::uint32_t first_open_ = 0;  // the first output row still taking input rows
    DecodedImage out_;              // finished rows are written as soon as their inputs are in
};

// Resizes to exactly width × height (both at least 1) in the image's own
// layout with TriangleResizer.
DecodedImage resize_triangle(const DecodedImage& image, std::uint32_t width, std::uint32_t height);
// The same, made in `storage` as TriangleResizer's constructor says.
DecodedImage resize_triangle(const DecodedImage& image, std::uint32_t width, std::uint32_t height,
                             std::vector<std::uint8_t> storage);

}  // namespace mirelda
