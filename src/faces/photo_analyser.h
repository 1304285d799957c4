// What a face worker asks of one photo: the analysed faces it holds.  The
// worker knows only this interface, so that the rounds, the pause and stop,
// the storing and the progress can run on a stand-in that needs no runtime;
// the program's analyser runs the embedded models with the worker's own
// sessions.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "faces/face_analysis.h"
#include "faces/face_detection.h"
#include "faces/face_models.h"
#include "platform/result.h"

namespace mirelda {

class PhotoAnalyser {
  public:
    virtual ~PhotoAnalyser() = default;
    // The faces of the photo at `file`, in the order of the detections; an
    // empty list for a photo without faces, one that cannot be read or
    // decoded, a video, or one whose analysis failed part way.
    virtual std::vector<AnalysedFace> analyse(const std::filesystem::path& file) = 0;
};

// Decoding, detection, alignment and features with a worker's two sessions.
// A photo it cannot decode is written as "visages: {file} : {why}" on the
// standard error stream.
class ModelPhotoAnalyser final : public PhotoAnalyser {
  public:
    explicit ModelPhotoAnalyser(FaceModels models) : models_(std::move(models)) {}
    std::vector<AnalysedFace> analyse(const std::filesystem::path& file) override;

  private:
    FaceModels models_;
    DetectorBuffers buffers_;
};

// The faces of one upright photo; the first error of a model run or an
// output ends the analysis of the photo.  With buffers, the detection's
// large buffers are taken from them and given back; `full` is the size of
// the full picture of a photo decoded shrunk on load.
Result<std::vector<AnalysedFace>> analyse_photo_faces(DecodedImage photo, FaceModels& models);
Result<std::vector<AnalysedFace>> analyse_photo_faces(DecodedImage photo, ImageSize full, FaceModels& models,
                                                      DetectorBuffers& buffers);

// A worker's analyser on the process's runtime: "Le moteur de visages n'est
// pas prêt." while no runtime is loaded, else the sessions' error ("modèle
// visage: {}").
Result<std::unique_ptr<PhotoAnalyser>> open_model_analyser();

}  // namespace mirelda
