// What the face engine's tests share: the real ONNX Runtime (the library the
// build put beside the program) loaded as the process's runtime, small
// models of the face models' names and shapes made by make_test_models.py
// with Debian's python3-onnx once per test process, and hand-made candidates.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "faces/face_detection.h"
#include "faces/model_session.h"
#include "faces/onnx_runtime.h"
#include "support/process.h"
#include "support/test_env.h"

namespace mirelda::test {

inline const char* kOrtBesideProgram = MIRELDA_ORT_BESIDE_PROGRAM;

// The process's runtime, loaded from the library beside the program.
inline const OnnxRuntime& test_runtime() {
    if (onnx_runtime() == nullptr) {
        setenv("MIRELDA_ORT_DLL", kOrtBesideProgram, 1);
        Result<void> loaded = load_onnx_runtime();
        unsetenv("MIRELDA_ORT_DLL");
        if (!loaded.ok()) ADD_FAILURE() << "ONNX Runtime: " << error_text(loaded.error());
    }
    const OnnxRuntime* runtime = onnx_runtime();
    if (runtime == nullptr) std::abort();
    return *runtime;
}

// The folder of the small test models, made at the first call.
inline const std::filesystem::path& test_models_dir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path out = fresh_dir("models");
        const std::string script = std::string(MIRELDA_SOURCE_DIR) + "/tests/faces/make_test_models.py";
        // Debian's own interpreter: python3-onnx belongs to it.
        ProcessResult made = run_process({"/usr/bin/python3", script, out.string()}, {}, 120);
        if (made.exit_code != 0) ADD_FAILURE() << "make_test_models.py failed: " << made.err;
        return out;
    }();
    return dir;
}

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
    const std::string bytes = read_file(p);
    return {bytes.begin(), bytes.end()};
}

// A session of one of the test models; a failure fails the test at once.
inline ModelSession test_session(const std::string& model) {
    Result<ModelSession> session = open_model_session(test_runtime(), file_bytes(test_models_dir() / model));
    if (!session.ok()) {
        ADD_FAILURE() << model << ": " << error_text(session.error());
        std::abort();
    }
    return std::move(session).release_value();
}

// A candidate with only its box and score set.
inline FaceDetection face_box(float x, float y, float w, float h, float score = 0.95f) {
    FaceDetection d;
    d.x = x;
    d.y = y;
    d.width = w;
    d.height = h;
    d.score = score;
    return d;
}

}  // namespace mirelda::test
