// Model sessions from bytes in memory, and the detector built into the
// program (the recogniser has tests of its own, recogniser_test.cpp).
#include "faces/model_session.h"

#include <gtest/gtest.h>

#include "face_test_support.h"
#include "faces/face_models.h"

namespace mirelda {
namespace {

// Opens model sessions on a runtime shared by the tests, first from bytes that must fail, then
// from the built-in detector, which is also run once on a black image. The detector's outputs are
// read back by position, so the order of their names is checked before the run.
TEST(OpenModelSession, BytesThatAreNoModelGiveTheRuntimesText) {
    const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'};
    for (std::span<const std::uint8_t> bytes :
         {std::span<const std::uint8_t>(junk), std::span<const std::uint8_t>()}) {
        Result<ModelSession> s = open_model_session(test::test_runtime(), bytes);
        ASSERT_FALSE(s.ok());
        const std::string text = error_text(s.error());
        // Finding the prefix at position 0 means that the text starts with it; the size check
        // below then demands some detail after it.
        EXPECT_EQ(text.rfind("modèle visage: ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string("modèle visage: ").size()) << text;
    }
}

TEST(EmbeddedDetector, IsTheYunetModelWithItsTwelveOutputs) {
    ASSERT_EQ(yunet_model_bytes().size(), kYunetModelBytes);
    Result<ModelSession> s = open_model_session(test::test_runtime(), yunet_model_bytes());
    ASSERT_TRUE(s.ok()) << error_text(s.error());
    const std::vector<std::string> expected = {"cls_8",  "cls_16",  "cls_32",  "obj_8", "obj_16", "obj_32",
                                               "bbox_8", "bbox_16", "bbox_32", "kps_8", "kps_16", "kps_32"};
    EXPECT_EQ(s.value().output_names(), expected);

    // Three planes of 640 × 640 values, matching the shape given to the run.
    std::vector<float> black(3 * 640 * 640, 0.0f);
    const std::int64_t shape[] = {1, 3, 640, 640};
    Result<RunOutputs> run = s.value().run("input", black, shape);
    ASSERT_TRUE(run.ok()) << error_text(run.error());
    Result<std::vector<OutputTensor>> read = read_output_tensors(test::test_runtime(), run.value());
    ASSERT_TRUE(read.ok()) << error_text(read.error());
    ASSERT_EQ(read.value().size(), 12u);
    const OutputTensor& kps32 = read.value()[11];
    EXPECT_EQ(kps32.name, "kps_32");
    // At stride 32 the image has 20 × 20 = 400 cells, each with five points of two coordinates. At
    // stride 8 it has 80 × 80 = 6400.
    EXPECT_EQ(kps32.shape, (std::vector<std::int64_t>{1, 400, 10}));
    EXPECT_EQ(kps32.values.size(), 4000u);
    EXPECT_EQ(read.value()[0].shape, (std::vector<std::int64_t>{1, 6400, 1}));
}

}  // namespace
}  // namespace mirelda
