// Face detection per photo of ../shared/corpus/faces: the time of decoding,
// pre-scale, letterbox and tensor fill, of the YuNet run alone (one
// intra-op thread, as a face worker runs it) and of reading the outputs,
// decoding and overlap suppression, side by side (with, in brackets, the
// decoding and turning of the photo alone), the buffers kept from one photo
// to the next as a face worker keeps them.  The preparation is also split
// into its stages: the decode, the pre-scale to 1280, the resize into the
// detector's input, and the rest (the letterbox and the tensor fill).
// Everything around the model should cost at most half of the model's own
// run.  The best of the rounds counts for each step; files are read once
// before timing.  Last, the preparation of large photos (one of the corpus
// enlarged into 22- and 29-megapixel JPEGs) decoded whole and decoded shrunk
// on load, as the analysis decodes them.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "catalog/decode/decode.h"
#include "catalog/decode/resize.h"
#include "catalog/thumbs.h"
#include "faces/face_detection.h"
#include "faces/face_models.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirelda;

namespace {

constexpr int kRounds = 5;
constexpr std::int64_t kInputShape[] = {1, 3, 640, 640};

double best_ms(const std::function<void()>& step) {
    double best = 1e30;
    for (int i = 0; i < kRounds; ++i) {
        const Clock::time_point start = Clock::now();
        step();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// One photo decoded (shrunk on load for `side`, 0 for none) and prepared
// with an analyser's buffers, the last input's buffers given back first as
// the analyser gives them back; the full picture's size.
ImageSize prepare_kept(const fs::path& file, std::uint32_t side, DetectorBuffers& buffers,
                       DetectorInput& in) {
    DetectorBuffers::keep(buffers.tensor, std::move(in.tensor));
    DetectorBuffers::keep(buffers.prescaled, std::move(in.prescaled.pixels));
    Result<PhotoForBox> photo = open_photo_upright_within(file, side, std::move(buffers.photo));
    if (!photo) bench::fail("cannot decode " + file.string());
    const ImageSize full{photo->full_width, photo->full_height};
    in = prepare_detector_input(std::move(photo->image), full, buffers);
    return full;
}

}  // namespace

int main() {
    const fs::path corpus = fs::path(MIRELDA_CORPUS) / "faces";
    if (!fs::is_directory(corpus)) bench::fail(corpus.string() + " is absent");
    setenv("MIRELDA_ORT_DLL", MIRELDA_ORT_BESIDE_PROGRAM, 0);  // unless one is named already
    bench::check(load_onnx_runtime(), "ONNX Runtime");
    ModelSession yunet = bench::check(open_model_session(*onnx_runtime(), yunet_model_bytes()), "YuNet");

    std::vector<fs::path> photos;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && e.path().extension() == ".jpg") photos.push_back(e.path());
    std::sort(photos.begin(), photos.end());

    std::printf("%-44s %10s %9s %9s %9s %9s %6s %7s\n", "photo", "size", "prep ms", "(photo)", "model ms",
                "decode ms", "faces", "around");
    double prep_total = 0, photo_total = 0, model_total = 0, decode_total = 0;
    double prescale_total = 0, fit_total = 0;
    // Kept from photo to photo, as a worker's analyser keeps them.
    DetectorBuffers buffers;
    for (const fs::path& p : photos) {
        (void)open_photo_upright(p);  // into the page cache
        DetectorInput in;
        ImageSize full;
        const double prep = best_ms([&] { full = prepare_kept(p, 0, buffers, in); });
        const std::uint32_t w = full.width, h = full.height;
        // Of the preparation, the decoding and turning of the photo alone,
        // then the two resizes on their own.
        const double photo = best_ms([&] { (void)open_photo_upright(p); });
        const DecodedImage decoded = MUST(open_photo_upright(p));
        const ImageSize pre = prescaled_size(w, h);
        DecodedImage prescaled;
        const double prescale = best_ms([&] {
            prescaled = pre == ImageSize{decoded.width, decoded.height}
                            ? decoded
                            : resize_triangle(decoded, pre.width, pre.height);
        });
        const ImageSize fitted = detector_size(pre.width, pre.height);
        const double fit =
            fitted == pre ? 0.0
                          : best_ms([&] { (void)resize_triangle(prescaled, fitted.width, fitted.height); });
        RunOutputs outputs;
        const double model =
            best_ms([&] { outputs = bench::check(yunet.run("input", in.tensor, kInputShape), "run"); });
        std::vector<FaceDetection> faces;
        const double decode = best_ms([&] {
            const std::vector<OutputTensor> tensors =
                bench::check(read_output_tensors(*onnx_runtime(), outputs), "outputs");
            faces = bench::check(decode_yunet(tensors), "decode");
        });
        prep_total += prep;
        photo_total += photo;
        model_total += model;
        decode_total += decode;
        prescale_total += prescale;
        fit_total += fit;
        const std::string name = p.lexically_relative(corpus).string();
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        std::printf("%-44s %10s %9.2f %9.2f %9.2f %9.2f %6zu %6.0f%%\n", name.c_str(), size.c_str(), prep,
                    photo, model, decode, faces.size(), 100.0 * (prep + decode) / model);
    }
    const double around = prep_total + decode_total;
    std::printf("%-44s %10s %9.2f %9.2f %9.2f %9.2f %6s %6.0f%%\n", "all photos", "", prep_total, photo_total,
                model_total, decode_total, "", 100.0 * around / model_total);
    std::printf(
        "preparation by stage: decode %.1f ms, pre-scale %.1f ms, resize for the detector %.1f ms, "
        "letterbox and tensor %.1f ms\n",
        photo_total, prescale_total, fit_total, prep_total - photo_total - prescale_total - fit_total);
    std::printf("around the model: %.1f ms for %.1f ms of model runs (goal: at most half): %s\n", around,
                model_total, around <= model_total / 2 ? "met" : "NOT met");

    const fs::path work = fs::temp_directory_path() / ("mirelda-faces-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const DecodedImage source = MUST(open_photo_upright(corpus / "identities" / "002_neutral.jpg"));
    for (const ImageSize large : {ImageSize{5760, 3840}, ImageSize{5400, 5400}}) {
        const fs::path file = work / "large.jpg";
        if (!write_jpeg(resize_triangle(source, large.width, large.height), file, 92))
            bench::fail("cannot write " + file.string());
        DetectorBuffers buffers;
        DetectorInput in;
        const double whole = best_ms([&] { (void)prepare_kept(file, 0, buffers, in); });
        const double shrunk = best_ms([&] { (void)prepare_kept(file, kPrescaleSide, buffers, in); });
        std::printf(
            "%u x %u JPEG, decode and preparation: %.1f ms decoded whole, %.1f ms shrunk on load (%.2f x)\n",
            large.width, large.height, whole, shrunk, whole / shrunk);
    }
    fs::remove_all(work);
    return 0;
}
