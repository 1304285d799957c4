// Loading ONNX Runtime: the library file named by MIRELDA_ORT_DLL, else the
// one beside the program, opened at run time, its C interface of version 31
// and the one environment "mirelda-faces" of the process.  Once loaded, the
// runtime stays until the process ends and is shared by every face worker.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "faces/ort_api.h"
#include "faces/ort_objects.h"
#include "platform/result.h"
#include "platform/shared_library.h"

namespace mirelda {

// The library file's name beside the program.
inline constexpr const char* kOnnxRuntimeFileName = "libonnxruntime.so.1";
inline constexpr const char* kOnnxRuntimeEnvironment = "mirelda-faces";

class OnnxRuntime {
  public:
    OnnxRuntime(platform::SharedLibrary library, ort::OrtFunctions functions, std::string version)
        : library_(std::move(library)), functions_(functions), version_(std::move(version)) {}
    // The environment refers to functions_: the runtime stays where it was made.
    OnnxRuntime(const OnnxRuntime&) = delete;
    OnnxRuntime& operator=(const OnnxRuntime&) = delete;

    const ort::OrtFunctions& api() const { return functions_; }
    ort::OrtEnv* env() const { return env_.get(); }
    // As the library gives it, such as "1.31.1".
    const std::string& version() const { return version_; }
    void set_env(ort::Owned<ort::OrtEnv> env) { env_ = std::move(env); }

  private:
    platform::SharedLibrary library_;  // declared first: released last
    ort::OrtFunctions functions_;
    std::string version_;
    ort::Owned<ort::OrtEnv> env_;
};

// MIRELDA_ORT_DLL trimmed when it is set and not blank; otherwise
// libonnxruntime.so.1 in the folder of the program's own file, or that bare
// name when the program's path is not known.
std::filesystem::path onnx_runtime_library_path();

// Loads the library at `file` and creates an environment, touching nothing
// of the process's own runtime: "Le moteur de visages est absent ({}).
// Réinstallez Mirelda." when the path names no file or a folder, "ONNX
// Runtime: {}" with the loader's or the runtime's text on any other failure.
Result<std::unique_ptr<OnnxRuntime>> open_onnx_runtime(const std::filesystem::path& file);

// The process's runtime: loads it from onnx_runtime_library_path() the first
// time it succeeds; afterwards does nothing.  Safe from any thread.
Result<void> load_onnx_runtime();

// The process's runtime, or null while it is not loaded.
const OnnxRuntime* onnx_runtime();

}  // namespace mirelda
