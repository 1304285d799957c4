// Face detection: the pre-scale and the letterbox, the decoding of the
// detector's outputs (hand-made tensors) with its thresholds, layouts, bound
// checks and overlap suppression, and the whole detection through the real
// runtime on a small model of the detector's names and shapes.
#include "faces/face_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "catalog/image_fixtures.h"
#include "face_test_support.h"

namespace mirelda {
namespace {

// Strides divide the 640-pixel detector input into 80, 40 and 20 cells a side, so the outputs
// cover 6,400, 1,600 and 400 anchors. Anchors count in this order when equal scores are ranked.
constexpr int kStrides[] = {8, 16, 32};
// Parallel to kKinds: index k gives the values per anchor and the name prefix of the same output.
// set_anchor repeats the 4 and the 10 as literals, so a change here must be made there too.
constexpr std::size_t kChannels[] = {1, 1, 4, 10};  // cls, obj, bbox, kps
const char* const kKinds[] = {"cls", "obj", "bbox", "kps"};

// Fills the half-open rectangle [x0, x1) × [y0, y1). The image must have three bytes a pixel and
// contain the rectangle, since nothing is clipped.
void paint(DecodedImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
           std::array<std::uint8_t, 3> rgb) {
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) img.pixels[(std::size_t{y} * img.width + x) * 3 + c] = rgb[c];
}

// The twelve outputs in the embedded model's layout [1, n × n, C], all 0.
std::vector<OutputTensor> zero_outputs() {
    // With cls and obj at 0, each anchor scores 0 and falls below the threshold, so a test gets
    // candidates only from the anchors it sets itself.
    std::vector<OutputTensor> out;
    for (int t : kStrides) {
        const std::int64_t n = 640 / t;
        for (int k = 0; k < 4; ++k) {
            OutputTensor o;
            o.name = std::string(kKinds[k]) + "_" + std::to_string(t);
            o.shape = {1, n * n, static_cast<std::int64_t>(kChannels[k])};
            o.values.assign(static_cast<std::size_t>(n * n) * kChannels[k], 0.0f);
            out.push_back(std::move(o));
        }
    }
    return out;
}

OutputTensor& output(std::vector<OutputTensor>& outs, const std::string& name) {
    // Looks the tensor up by its exact name. The reference stays valid only while the vector isn't
    // resized. An unknown name throws, so a misspelt one ends the test instead of changing
    // nothing.
    for (OutputTensor& o : outs)
        if (o.name == name) return o;
    throw std::runtime_error("no output " + name);
}

// Sets anchor (row, col) of stride t: its score parts, box and landmarks.
void set_anchor(std::vector<OutputTensor>& outs, int t, std::size_t row, std::size_t col, float cls,
                float obj, std::array<float, 4> box = {}, std::array<float, 10> kps = {}) {
    // Anchors are numbered row by row: at stride 16, n is 40, so row 2, column 3 is anchor 83,
    // with its box at values 332 to 335 and its landmarks at 830 to 839.
    const std::size_t n = 640 / t, a = row * n + col;
    const std::string s = std::to_string(t);
    output(outs, "cls_" + s).values[a] = cls;
    output(outs, "obj_" + s).values[a] = obj;
    // The index a * C + i holds for the layout [1, n × n, C] that zero_outputs builds, so anchors
    // have to be set before relayout moves the values.
    for (std::size_t i = 0; i < 4; ++i) output(outs, "bbox_" + s).values[a * 4 + i] = box[i];
    for (std::size_t j = 0; j < 10; ++j) output(outs, "kps_" + s).values[a * 10 + j] = kps[j];
}

// The same values in the layout [1, C, n, n] (nchw) or [1, n, n, C].
std::vector<OutputTensor> relayout(const std::vector<OutputTensor>& outs, bool nchw) {
    std::vector<OutputTensor> out;
    for (const OutputTensor& o : outs) {
        // The input must still have the three-dimensional shape of zero_outputs: dimension 1 is
        // read as the anchor count and dimension 2 as the channels.
        const std::int64_t cells = o.shape[1], c = o.shape[2];
        // The side is recovered from the cell count, 6,400 giving 80. Rounding rather than
        // truncating keeps a root that comes out slightly low from losing a whole cell.
        const auto n = static_cast<std::int64_t>(std::lround(std::sqrt(static_cast<double>(cells))));
        OutputTensor r;
        r.name = o.name;
        r.shape = nchw ? std::vector<std::int64_t>{1, c, n, n} : std::vector<std::int64_t>{1, n, n, c};
        r.values.resize(o.values.size());
        for (std::int64_t a = 0; a < cells; ++a)
            for (std::int64_t ch = 0; ch < c; ++ch) {
                const auto from = static_cast<std::size_t>(a * c + ch);
                // NCHW stores one plane per channel: for a stride 8 box, anchor 1, channel 2 moves
                // from value 6 to 2 × 6,400 + 1 = 12,801. NHWC keeps the values where they are,
                // because row by row is already the anchors' order, and only the shape differs.
                r.values[nchw ? static_cast<std::size_t>(ch * cells + a) : from] = o.values[from];
            }
        out.push_back(std::move(r));
    }
    return out;
}

// Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value. A failed
// decoding is recorded and yields an empty list, so the error's missing value is never read.
std::vector<FaceDetection> decoded(const std::vector<OutputTensor>& outs) {
    Result<std::vector<FaceDetection>> r = decode_yunet(outs);
    EXPECT_TRUE(r.ok()) << error_text(r.error());
    return r.ok() ? r.value() : std::vector<FaceDetection>{};
}

// The reverse of decoded: success is the failure here, and the empty string it then returns
// matches none of the expected texts.
std::string decode_error(const std::vector<OutputTensor>& outs) {
    Result<std::vector<FaceDetection>> r = decode_yunet(outs);
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : error_text(r.error());
}

TEST(DetectorInput, PreScaleAndLetterboxSizes) {
    struct Case {
        std::uint32_t w0, h0;
        ImageSize pre, fitted;
        float scale;
    };
    // The longer side is bounded first by 1280, then by 640, and the other side is rounded but
    // never below 1. For 3000 × 1 the height would be 0.43 and becomes 1. For 10 × 1000 no
    // pre-scale is needed, and the width 6.4 becomes 6.
    const Case cases[] = {
        {4000, 3000, {1280, 960}, {640, 480}, 0.5f},  {300, 200, {300, 200}, {300, 200}, 1.0f},
        {1281, 10, {1280, 10}, {640, 5}, 0.5f},       {3000, 1, {1280, 1}, {640, 1}, 0.5f},
        {1280, 1280, {1280, 1280}, {640, 640}, 0.5f}, {640, 640, {640, 640}, {640, 640}, 1.0f},
        {10, 1000, {10, 1000}, {6, 640}, 0.6f},       {1, 1, {1, 1}, {1, 1}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w0) + "x" + std::to_string(c.h0));
        const ImageSize pre = prescaled_size(c.w0, c.h0);
        EXPECT_EQ(pre, c.pre);
        const ImageSize fitted = detector_size(pre.width, pre.height);
        EXPECT_EQ(fitted, c.fitted);
        // The scale is the ratio of the rounded widths, not of the longer sides: 10 × 1000 gives 6
        // / 10 = 0.6, although its height shrinks by 0.64.
        EXPECT_FLOAT_EQ(static_cast<float>(fitted.width) / static_cast<float>(pre.width), c.scale);
    }
}

// The photo sits in the canvas's top-left corner as planes of blue, green
// and red 0..255; the rest is black.
TEST(DetectorInput, PhotoInTheTopLeftCornerAsBgrPlanes) {
    struct Case {
        std::uint32_t w, h, fitted_w, fitted_h;
    };
    // The first size goes through both resizes and the second through neither. A photo of one
    // colour keeps its levels when resized, which allows the exact comparisons below.
    for (const Case& c : {Case{4000, 3000, 640, 480}, Case{300, 200, 300, 200}}) {
        SCOPED_TRACE(std::to_string(c.w));
        const DetectorInput in = prepare_detector_input(test::solid_rgb(c.w, c.h, 10, 20, 30));
        EXPECT_EQ(in.prescaled.width, prescaled_size(c.w, c.h).width);
        EXPECT_EQ(in.prescaled.layout, PixelLayout::Rgb8);
        ASSERT_EQ(in.tensor.size(), 3u * 640 * 640);
        EXPECT_EQ(in.resized, (ImageSize{c.fitted_w, c.fitted_h}));
        auto at = [&](int plane, std::uint32_t x, std::uint32_t y) {
            return in.tensor[static_cast<std::size_t>(plane) * 640 * 640 + std::size_t{y} * 640 + x];
        };
        // The two opposite corners of the fitted area: its last pixel must still be photo, while
        // the checks further down start one pixel beyond it.
        for (auto [x, y] : {std::pair{0u, 0u}, {c.fitted_w - 1, c.fitted_h - 1}}) {
            EXPECT_EQ(at(0, x, y), 30.0f);
            EXPECT_EQ(at(1, x, y), 20.0f);
            EXPECT_EQ(at(2, x, y), 10.0f);
        }
        for (int p = 0; p < 3; ++p) {
            // A photo 640 wide leaves no column to its right. Without this condition, x = 640
            // would index the first pixel of the next row, which is photo and not black. Both
            // fitted heights are below 640, so the row below needs no such condition.
            if (c.fitted_w < 640) {
                EXPECT_EQ(at(p, c.fitted_w, 0), 0.0f);
            }
            EXPECT_EQ(at(p, 0, c.fitted_h), 0.0f);
            EXPECT_EQ(at(p, 639, 639), 0.0f);
        }
    }
}

// A 20 × 10 grey photo of one level.
DecodedImage grey_photo(std::uint8_t level) {
    DecodedImage grey;
    grey.width = 20;
    grey.height = 10;
    grey.layout = PixelLayout::Grey8;
    // One byte per pixel: 20 × 10 = 200.
    grey.pixels.assign(200, level);
    return grey;
}

TEST(DetectorInput, GreyPhotosBecomeThreeEqualPlanes) {
    const DetectorInput in = prepare_detector_input(grey_photo(77));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(in.tensor[static_cast<std::size_t>(p) * 640 * 640 + 5 * 640 + 7], 77.0f);
    // The pre-scaled photo is already RGB: 20 × 10 × 3 = 600 bytes from the 200 grey ones.
    EXPECT_EQ(in.prescaled.pixels.size(), 600u);
}

// A photo handed over that needs no pre-scale becomes the pre-scaled photo
// as it is; the others are pre-scaled or made RGB as when they are lent.
TEST(DetectorInput, APhotoHandedOverIsKeptWithoutACopy) {
    struct Case {
        const char* what;
        DecodedImage photo;
        bool kept;
    };
    Case cases[] = {
        {"small RGB", test::solid_rgb(300, 200, 10, 20, 30), true},
        {"at the pre-scale size", test::solid_rgb(1280, 960, 10, 20, 30), true},
        {"larger", test::solid_rgb(1600, 1200, 10, 20, 30), false},
        {"grey", grey_photo(30), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Passed as an lvalue, so the photo is left intact for the second call and this result can
        // serve as the reference.
        const DetectorInput lent = prepare_detector_input(c.photo);
        // Taken before the move: a moved vector hands over its storage, so the same address
        // afterwards shows that the pixels weren't copied. The pointer is compared but never read
        // through, as the storage may be gone by then.
        const std::uint8_t* pixels = c.photo.pixels.data();
        const DetectorInput given = prepare_detector_input(std::move(c.photo));
        EXPECT_EQ(given.prescaled.pixels.data() == pixels, c.kept);
        EXPECT_EQ(given.prescaled.pixels, lent.prescaled.pixels);
        EXPECT_EQ(given.tensor, lent.tensor);
        EXPECT_EQ(given.tensor[0], 30.0f);
    }
}

// One analyser's buffers kept from photo to photo, whatever the order of
// their sizes and layouts: every input is that of a photo prepared alone,
// and the canvas around a smaller photo is black again.
TEST(DetectorInput, BuffersOfEarlierPhotosGiveTheSameInput) {
    // Sizes go up and down, wide follows tall, and a grey photo sits between RGB ones, so pixels
    // left from a larger photo would show up around or inside the next. The first size returns at
    // the end, when the buffers have been through the others.
    const std::vector<DecodedImage> photos = {
        test::pattern_rgb(1350, 1350), test::pattern_rgb(600, 900),
        test::pattern_rgb(2000, 1000), grey_photo(90),
        test::pattern_rgb(300, 200),   test::pattern_rgb(1280, 1280),
        test::pattern_rgb(1000, 2000), test::pattern_rgb(640, 480),
        test::pattern_rgb(1350, 1350),
    };
    // Declared outside the loop so that its storage lasts from one photo to the next; a fresh one
    // each time would test nothing about reuse.
    DetectorBuffers buffers;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "photo " << i << ": " << photos[i].width << "x" << photos[i].height);
        const DetectorInput alone = prepare_detector_input(photos[i]);
        // The call takes its photo by move, so it gets a copy and photos[i] stays whole. The full
        // size passed beside it is read from photos[i], not from the copy being moved.
        DecodedImage copy = photos[i];
        DetectorInput in =
            prepare_detector_input(std::move(copy), {photos[i].width, photos[i].height}, buffers);
        EXPECT_EQ(in.prescaled.width, alone.prescaled.width);
        EXPECT_EQ(in.prescaled.height, alone.prescaled.height);
        EXPECT_EQ(in.prescaled.pixels, alone.prescaled.pixels);
        EXPECT_EQ(in.resized, alone.resized);
        EXPECT_EQ(in.tensor, alone.tensor);
        // Given back as the analyser does after the run and the faces.
        DetectorBuffers::keep(buffers.tensor, std::move(in.tensor));
        // Both buffers go back only after the comparisons, since the moves leave `in` without its
        // tensor and pixels.
        DetectorBuffers::keep(buffers.prescaled, std::move(in.prescaled.pixels));
    }
}

TEST(DecodeYunet, ScoreThresholdsAndClamping) {
    struct Case {
        const char* name;
        float cls, obj;
        bool kept;
    };
    // The score is the square root of cls × obj, each clamped to 0..1 first. So 1 × 0.36 gives
    // 0.6, which is just enough, and cls 1.5 gives 0.6 as well, where the unclamped product 0.54
    // would give about 0.73.
    const Case cases[] = {
        {"score 0.6", 1.0f, 0.36f, true},
        {"score 0.59", 1.0f, 0.59f * 0.59f, false},
        {"cls above 1 counts as 1", 1.5f, 0.36f, true},
        {"negative cls counts as 0", -1.0f, 1.0f, false},
        {"obj not a number", 1.0f, std::nanf(""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OutputTensor> outs = zero_outputs();
        set_anchor(outs, 8, 3, 4, c.cls, c.obj);
        const std::vector<FaceDetection> faces = decoded(outs);
        ASSERT_EQ(faces.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // Exact on purpose: both kept cases must give the same 0.6, which also tells a clamped
            // cls from one that merely passed the threshold.
            EXPECT_EQ(faces[0].score, 0.6f);
        }
    }
}

TEST(DecodeYunet, BoxAndLandmarksFromTheAnchorsCell) {
    std::vector<OutputTensor> outs = zero_outputs();
    const std::array<float, 10> kps = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    // Offsets count in cells from the anchor's column and row, and sizes are exponents: the centre
    // is (3.5 × 16, 2.25 × 16) = (56, 36), the width e^ln 2 × 16 = 32 and the height e^0 × 16 =
    // 16. That puts the box's corner at (40, 28).
    set_anchor(outs, 16, 2, 3, 1.0f, 1.0f, {0.5f, 0.25f, std::log(2.0f), 0.0f}, kps);
    const std::vector<FaceDetection> faces = decoded(outs);
    ASSERT_EQ(faces.size(), 1u);
    const FaceDetection& f = faces[0];
    EXPECT_FLOAT_EQ(f.width, 32.0f);
    EXPECT_FLOAT_EQ(f.height, 16.0f);
    EXPECT_FLOAT_EQ(f.x, (0.5f + 3) * 16 - 16);
    EXPECT_FLOAT_EQ(f.y, (0.25f + 2) * 16 - 8);
    for (int i = 0; i < 5; ++i) {
        // Landmarks use the cell offset and the stride but no exponent: the first x is (0.1 + 3) ×
        // 16 = 49.6.
        EXPECT_FLOAT_EQ(f.landmarks[2 * i], (kps[2 * i] + 3) * 16);
        EXPECT_FLOAT_EQ(f.landmarks[2 * i + 1], (kps[2 * i + 1] + 2) * 16);
    }
}

// The three layouts give the same candidates, in descending score; equal
// scores keep the order of their anchors (strides 8, 16, 32, row by row).
TEST(DecodeYunet, TheThreeLayoutsGiveTheSameCandidates) {
    std::vector<OutputTensor> outs = zero_outputs();
    // The scores are 0.8, 0.9, 0.8 and 0.8, and the boxes lie far apart, so suppression removes
    // none. The anchor at row 0 is set last on purpose: its place in the result must come from its
    // position, not from the order of these calls.
    set_anchor(outs, 8, 10, 70, 1.0f, 0.64f, {0.1f, 0.2f, 0.3f, 0.4f}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    set_anchor(outs, 16, 30, 5, 1.0f, 0.81f, {-0.1f, 0.0f, 0.5f, 0.5f});
    set_anchor(outs, 32, 19, 19, 1.0f, 0.64f, {0.0f, 0.0f, 0.0f, 0.0f}, {-1, -1, 1, 1, 0, 0, 0, 0, 0, 0});
    set_anchor(outs, 8, 0, 1, 1.0f, 0.64f);
    const std::vector<FaceDetection> expected = decoded(outs);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_FLOAT_EQ(expected[0].score, 0.9f);
    EXPECT_FLOAT_EQ(expected[1].x, (0.0f + 1) * 8 - 4);  // stride 8, row 0 comes before row 10
    EXPECT_FLOAT_EQ(expected[2].x, (0.1f + 70) * 8 - std::exp(0.3f) * 8 / 2);
    EXPECT_FLOAT_EQ(expected[3].x, 19.0f * 32 - 16);
    for (bool nchw : {true, false}) {
        SCOPED_TRACE(nchw ? "[1, C, H, W]" : "[1, H, W, C]");
        const std::vector<FaceDetection> got = decoded(relayout(outs, nchw));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Compared exactly: the three layouts hold the same floats and differ only in where
            // they are read from.
            EXPECT_EQ(got[i].score, expected[i].score);
            EXPECT_EQ(got[i].x, expected[i].x);
            EXPECT_EQ(got[i].y, expected[i].y);
            EXPECT_EQ(got[i].landmarks, expected[i].landmarks);
        }
    }
}

TEST(DecodeYunet, AMissingOutputIsNamed) {
    // The names cover the four kinds of output and the three strides, so a lookup that skips one
    // kind or one stride is noticed.
    for (const char* missing : {"cls_8", "obj_8", "bbox_16", "kps_32"}) {
        SCOPED_TRACE(missing);
        std::vector<OutputTensor> outs = zero_outputs();
        std::erase_if(outs, [&](const OutputTensor& o) { return o.name == missing; });
        EXPECT_EQ(decode_error(outs), std::string("sortie YuNet absente : ") + missing);
    }
    // Names are matched exactly.
    std::vector<OutputTensor> outs = zero_outputs();
    output(outs, "cls_8").name = "CLS_8";
    EXPECT_EQ(decode_error(outs), "sortie YuNet absente : cls_8");
}

TEST(YunetValue, BoundsAndShapesHaveTheirTexts) {
    struct Case {
        std::vector<std::int64_t> shape;
        std::size_t values, anchor, channel, channels;
        const char* error;  // null: readable
    };
    // The shape is checked first against `channels`, then the anchor and channel against the
    // shape, then the index against the values really present. Anchor 6399, channel 9 of [1, 80,
    // 80, 10] is value 63,999, the last one. Anchor 100 of [1, 6400, 1] fits the shape but not a
    // tensor of 100 values. A dimension of -1 leaves no valid anchor.
    const Case cases[] = {
        {{1, 6400}, 6400, 0, 0, 1, "forme YuNet inattendue [1, 6400]"},
        {{1, 6400, 2}, 12800, 0, 0, 1, "forme YuNet inattendue [1, 6400, 2]"},
        {{1, 2, 80, 80}, 12800, 0, 0, 1, "forme YuNet inattendue [1, 2, 80, 80]"},
        {{6400}, 6400, 0, 0, 1, "forme YuNet inattendue [6400]"},
        {{1, 1, 80, 80}, 6400, 6399, 0, 1, nullptr},
        {{1, 1, 80, 80}, 6400, 6400, 0, 1, "index YuNet hors NCHW [1, 1, 80, 80]"},
        {{1, 4, 80, 80}, 25600, 0, 4, 4, "index YuNet hors NCHW [1, 4, 80, 80]"},
        {{1, 80, 80, 10}, 64000, 6400, 0, 10, "index YuNet hors NHWC [1, 80, 80, 10]"},
        {{1, 80, 80, 10}, 64000, 6399, 9, 10, nullptr},
        {{1, 6400, 1}, 6400, 6400, 0, 1, "index YuNet hors ancre [1, 6400, 1]"},
        {{1, -1, 1}, 0, 0, 0, 1, "index YuNet hors ancre [1, -1, 1]"},
        {{1, 6400, 1}, 100, 100, 0, 1, "lecture YuNet hors tenseur [1, 6400, 1]"},
        {{1, 1, 80, 80}, 10, 10, 0, 1, "lecture YuNet hors tenseur [1, 1, 80, 80]"},
    };
    for (const Case& c : cases) {
        OutputTensor o;
        o.name = "cls_8";
        o.shape = c.shape;
        o.values.assign(c.values, 0.5f);
        SCOPED_TRACE(c.error != nullptr ? c.error : "readable");
        Result<float> v = yunet_value(o, c.anchor, c.channel, c.channels);
        if (c.error == nullptr) {
            ASSERT_TRUE(v.ok()) << error_text(v.error());
            EXPECT_EQ(v.value(), 0.5f);
        } else {
            ASSERT_FALSE(v.ok());
            EXPECT_EQ(error_text(v.error()), c.error);
        }
    }
    // The first bound error ends the decoding.
    std::vector<OutputTensor> outs = zero_outputs();
    // Only the shape changes and the values stay, so the error can come from nothing but the
    // shape. It reaches the caller with the text yunet_value gives it.
    output(outs, "cls_8").shape = {1, 6400};
    EXPECT_EQ(decode_error(outs), "forme YuNet inattendue [1, 6400]");
}

TEST(SuppressOverlaps, KeepsUnlessAKeptBoxOverlapsByMoreThanThreeTenths) {
    // 3 × 3 and 2 × 2 sharing 1.5 × 2: intersection 3, union 10.
    const FaceDetection big = test::face_box(0, 0, 3, 3, 0.9f);
    // Intersection over union: 3 / (9 + 4 − 3) = 0.3 exactly. The limit itself is allowed, so both
    // boxes stay in the next check.
    EXPECT_EQ(box_overlap(big, test::face_box(1.5f, 0, 2, 2, 0.8f)), 0.3f);
    EXPECT_EQ(suppress_overlaps({big, test::face_box(1.5f, 0, 2, 2, 0.8f)}).size(), 2u);
    // Sharing 1.55 × 2: intersection 3.1, union 9.9, above 0.31.
    EXPECT_GT(box_overlap(big, test::face_box(1.45f, 0, 2, 2, 0.8f)), 0.31f);
    // Moving the second box by 0.05 is enough: 3.1 / 9.9 is about 0.313, and the box with the
    // lower score goes.
    const std::vector<FaceDetection> kept = suppress_overlaps({big, test::face_box(1.45f, 0, 2, 2, 0.8f)});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].score, 0.9f);
    // A dropped candidate suppresses nothing; only kept boxes count.
    const std::vector<FaceDetection> chain =
        suppress_overlaps({test::face_box(0, 0, 10, 10, 0.9f), test::face_box(2, 0, 10, 10, 0.8f),
                           test::face_box(6, 0, 10, 10, 0.7f)});
    // The second box overlaps the first by 80 / 120 and is dropped. The third overlaps the first
    // by 40 / 160 = 0.25 and stays, although it overlaps the dropped one by 60 / 140, about 0.43,
    // which would remove it if dropped boxes counted.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].score, 0.7f);
    // Boxes without area never suppress, even on top of each other.
    EXPECT_EQ(suppress_overlaps({test::face_box(5, 5, 0, 0, 0.9f), test::face_box(5, 5, 0, 0, 0.8f),
                                 test::face_box(5, 5, -3, 4, 0.7f)})
                  .size(),
              3u);
}

TEST(DecodeYunet, MoreThanEightySurvivorsGiveTheEightyBest) {
    std::vector<OutputTensor> outs = zero_outputs();
    // 100 touching, not overlapping boxes at stride 8 (one cell wide each),
    // with scores rising along the anchors.
    for (int i = 0; i < 100; ++i) {
        // Scores run from 0.6 to 0.897. Anchor 0 sits right at the threshold, but whether rounding
        // lets it through doesn't matter, as it's among the twenty that the limit cuts off.
        const float score = 0.6f + 0.003f * static_cast<float>(i);
        // obj is the square of the wanted score because decoding takes the root of cls × obj, and
        // cls is 1.
        set_anchor(outs, 8, static_cast<std::size_t>(i / 10), static_cast<std::size_t>(i % 10), 1.0f,
                   score * score);
    }
    const std::vector<FaceDetection> faces = decoded(outs);
    ASSERT_EQ(faces.size(), 80u);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // The best is anchor 99 (row 9, column 9); the 80th is anchor 20.
        const int anchor = 99 - static_cast<int>(i);
        // An offset of 0 centres the box on the cell's corner, and its width is 8, hence the − 4:
        // anchor 99 has its corner at (68, 68).
        EXPECT_FLOAT_EQ(faces[i].x, static_cast<float>(anchor % 10) * 8 - 4);
        EXPECT_FLOAT_EQ(faces[i].y, static_cast<float>(anchor / 10) * 8 - 4);
        if (i > 0) {
            // Strictly falling scores leave no ties, so the order checked above comes from the
            // scores and not from the anchors' positions.
            EXPECT_GT(faces[i - 1].score, faces[i].score);
        }
    }
}

// The whole detection through the real runtime: the test model sees a face
// wherever a cell's top-left pixel is blue (255) without red.
TEST(DetectFaces, RunsTheModelOnTheLetterboxedPhoto) {
    ModelSession yunet = test::test_session("yunet.onnx");
    DecodedImage photo = test::solid_rgb(1280, 960, 0, 0, 0);
    // At scale 0.5 the square covers x 150 to 178 and y 70 to 98. Its edges avoid multiples of 8,
    // so the pixels the model looks at lie inside the square, clear of any blending at its border.
    paint(photo, 300, 140, 356, 196, {0, 0, 255});    // blue: faces at cells x 152..176, y 72..96
    paint(photo, 600, 600, 700, 700, {255, 0, 255});  // magenta: red says no
    paint(photo, 900, 100, 1000, 200, {255, 0, 0});   // red: no blue
    Result<DetectionResult> r = detect_faces(photo, yunet);
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    const DetectionResult& d = r.value();
    EXPECT_EQ(d.scale, 0.5f);
    EXPECT_EQ(d.original_width, 1280u);
    EXPECT_EQ(d.prescaled.width, 1280u);
    // Four columns (152, 160, 168, 176) by four rows (72, 80, 88, 96). The magenta and red squares
    // add none.
    ASSERT_EQ(d.faces.size(), 16u);
    for (std::size_t i = 0; i < d.faces.size(); ++i) {
        const FaceDetection& f = d.faces[i];
        // The scores are all 1, so the faces keep their anchors' order, row by row: i % 4 is the
        // column and i / 4 the row.
        const float cx = 152.0f + 8.0f * static_cast<float>(i % 4),
                    cy = 72.0f + 8.0f * static_cast<float>(i / 4);
        EXPECT_EQ(f.score, 1.0f);
        EXPECT_FLOAT_EQ(f.x, cx - 4);
        EXPECT_FLOAT_EQ(f.y, cy - 4);
        EXPECT_FLOAT_EQ(f.width, 8.0f);
        // The landmark lies (38.2946 − 56) / 2, about −8.85 pixels, from the cell's corner, which
        // is outside the 8-pixel box: landmarks aren't clipped to it.
        EXPECT_FLOAT_EQ(f.landmarks[0], cx + (38.2946f - 56.0f) / 2.0f);
    }
}

// A photo decoded shrunk on load is pre-scaled to what its full picture
// gives, and w0 is the full picture's width.
TEST(DetectFaces, APhotoShrunkOnLoadIsPreScaledAsItsFullPicture) {
    ModelSession yunet = test::test_session("yunet.onnx");
    DecodedImage shrunk = test::solid_rgb(2000, 1500, 0, 0, 0);
    paint(shrunk, 600, 300, 700, 400, {0, 0, 255});
    DetectorBuffers buffers;
    // The pixels are 2000 × 1500, but the size passed is the full picture's. It sets both the
    // pre-scaled size and the reported original width, which the pixels alone couldn't tell.
    Result<DetectionResult> r = detect_faces(std::move(shrunk), ImageSize{4000, 3000}, yunet, buffers);
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    const DetectionResult& d = r.value();
    EXPECT_EQ(d.original_width, 4000u);
    EXPECT_EQ(d.prescaled.width, 1280u);
    EXPECT_EQ(d.prescaled.height, 960u);
    // Relates the detector's input to the pre-scaled photo, 640 / 1280. The step from 4000 to 1280
    // isn't part of it and has to be derived from original_width.
    EXPECT_EQ(d.scale, 0.5f);
    ASSERT_FALSE(d.faces.empty());
    // The blue square, 0.32 of its size in the detector's input.
    for (const FaceDetection& f : d.faces) {
        // x + 4 is the cell's corner again. The square's x range 600 to 700 becomes 192 to 224 at
        // 0.32, with one pixel allowed on either side for blending at the edges.
        EXPECT_GE(f.x + 4, 192.0f - 1);
        EXPECT_LE(f.x + 4, 224.0f + 1);
    }
}

TEST(DetectFaces, ModelFailuresEndTheDetection) {
    ModelSession no_cls8 = test::test_session("yunet_no_cls8.onnx");
    Result<DetectionResult> missing = detect_faces(test::solid_rgb(64, 64, 0, 0, 255), no_cls8);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(error_text(missing.error()), "sortie YuNet absente : cls_8");

    // A session whose model has no input "input": the run itself fails.
    ModelSession other = test::test_session("sface.onnx");
    Result<DetectionResult> failed = detect_faces(test::solid_rgb(64, 64, 0, 0, 255), other);
    ASSERT_FALSE(failed.ok());
    const std::string text = error_text(failed.error());
    EXPECT_EQ(text.rfind("YuNet: ", 0), 0u) << text;
    // The prefix "YuNet: " has 7 characters, so a longer text means that the runtime's own message
    // follows it.
    EXPECT_GT(text.size(), 7u);
}

}  // namespace
}  // namespace mirelda
