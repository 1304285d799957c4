#include "faces/photo_analyser.h"

#include <optional>
#include <utility>

#include "catalog/decode/decode.h"
#include "catalog/decode/decode_error.h"
#include "faces/face_detection.h"
#include "faces/face_round.h"
#include "faces/onnx_runtime.h"

namespace mirelda {

Result<std::vector<AnalysedFace>> analyse_photo_faces(DecodedImage photo, FaceModels& models) {
    DetectorBuffers buffers;
    const ImageSize full{photo.width, photo.height};
    return analyse_photo_faces(std::move(photo), full, models, buffers);
}

Result<std::vector<AnalysedFace>> analyse_photo_faces(DecodedImage photo, ImageSize full, FaceModels& models,
                                                      DetectorBuffers& buffers) {
    DetectionResult detection = TRY(detect_faces(std::move(photo), full, models.yunet, buffers));
    std::vector<AnalysedFace> faces;
    for (const FaceDetection& candidate : detection.faces) {
        std::optional<AnalysedFace> face = TRY(analyse_face(candidate, detection, models.sface));
        if (face) faces.push_back(std::move(*face));
    }
    DetectorBuffers::keep(buffers.prescaled, std::move(detection.prescaled.pixels));
    return faces;
}

std::vector<AnalysedFace> ModelPhotoAnalyser::analyse(const std::filesystem::path& file) {
    // A JPEG of four times the pre-scale or more is decoded shrunk on load,
    // the triangle pre-scale still making at least half of the reduction.
    Result<PhotoForBox> photo = open_photo_upright_within(file, kPrescaleSide, std::move(buffers_.photo));
    if (!photo.ok()) {
        // Stored as a photo without faces; the log says why.
        if (auto why = undecodable_photo_text(file, photo.error())) report_face_problem(*why);
        return {};
    }
    Result<std::vector<AnalysedFace>> faces = analyse_photo_faces(
        std::move(photo->image), ImageSize{photo->full_width, photo->full_height}, models_, buffers_);
    // A failed run says nothing about the photo that the user could act on:
    // it is stored as a photo without faces, as an unreadable one is.
    if (!faces.ok()) return {};
    return std::move(faces).release_value();
}

Result<std::unique_ptr<PhotoAnalyser>> open_model_analyser() {
    const OnnxRuntime* runtime = onnx_runtime();
    if (runtime == nullptr) return AppError::message("Le moteur de visages n'est pas prêt.");
    FaceModels models = TRY(open_face_models(*runtime));
    return std::unique_ptr<PhotoAnalyser>(std::make_unique<ModelPhotoAnalyser>(std::move(models)));
}

}  // namespace mirelda
