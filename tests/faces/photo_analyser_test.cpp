// The program's analyser of one photo: a photo it cannot decode is a photo
// without faces, and the error stream says why, once, naming the file.
#include "faces/photo_analyser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "catalog/decode/decode.h"
#include "catalog/thumbs.h"
#include "face_test_support.h"
#include "faces/face_models.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

TEST(ModelPhotoAnalyser, APhotoThatCannotBeDecodedHasNoFacesAndTheLogSaysWhy) {
    Result<FaceModels> models = open_face_models(test::test_runtime());
    ASSERT_TRUE(models.ok()) << error_text(models.error());
    ModelPhotoAnalyser analyser(std::move(models).release_value());

    const fs::path dir = test::fresh_dir("photos");
    DecodedImage grey;
    grey.width = 64;
    grey.height = 48;
    grey.layout = PixelLayout::Grey8;
    grey.pixels.assign(64 * 48, 128);
    ASSERT_TRUE(write_jpeg(grey, dir / "grey.jpg", 90));
    const std::string jpeg = test::read_file(dir / "grey.jpg");
    test::write_file(dir / "coupée.jpg", jpeg.substr(0, jpeg.size() / 2));
    struct Case {
        const char* file;
        std::string logged;
    };
    const Case cases[] = {
        {"coupée.jpg", fmt::format("visages: {} : JPEG : fichier tronqué\n", (dir / "coupée.jpg").string())},
        {"absente.png", ""},  // removed meanwhile: the scan's to notice, no decode failure
        {"grey.jpg", ""},     // decoded: a photo without faces, nothing to say
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStderr();
        const std::vector<AnalysedFace> faces = analyser.analyse(dir / c.file);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged);
        EXPECT_TRUE(faces.empty());
    }
}

}  // namespace
}  // namespace mirelda
