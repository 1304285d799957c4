// A model session of one face worker: built from model bytes held in memory
// with one intra-op thread, run with one input of 32-bit floats, its outputs
// read by name and shape.  Sessions are not shared between threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "faces/onnx_runtime.h"
#include "platform/result.h"

namespace mirelda {

// One output of a run, read as 32-bit floats.
struct OutputTensor {
    std::string name;
    std::vector<std::int64_t> shape;
    std::vector<float> values;  // as many as the product of the dimensions (0 when one is negative)
};

// The outputs of one run, in the model's order, not read yet.
struct RunOutputs {
    std::vector<std::string> names;
    std::vector<ort::Owned<ort::OrtValue>> values;
};

class ModelSession {
  public:
    ModelSession(const OnnxRuntime& runtime, ort::Owned<ort::OrtSession> session,
                 ort::Owned<ort::OrtMemoryInfo> memory, std::vector<std::string> output_names)
        : runtime_(&runtime),
          session_(std::move(session)),
          memory_(std::move(memory)),
          output_names_(std::move(output_names)) {}

    // Runs the model with `input` (values of `shape`, row-major) as its one
    // input of that name, asking for every output; the runtime's text on failure.
    Result<RunOutputs> run(const char* input_name, std::span<float> input,
                           std::span<const std::int64_t> shape);

    const OnnxRuntime& runtime() const { return *runtime_; }
    const std::vector<std::string>& output_names() const { return output_names_; }

  private:
    const OnnxRuntime* runtime_;
    ort::Owned<ort::OrtSession> session_;
    ort::Owned<ort::OrtMemoryInfo> memory_;
    std::vector<std::string> output_names_;
};

// "modèle visage: {}" with the runtime's text on any failure (the bytes are
// not a model the runtime can load, among others).
Result<ModelSession> open_model_session(const OnnxRuntime& runtime,
                                        std::span<const std::uint8_t> model_bytes);

// The shape and a copy of the values of one output: "tenseur: {}" when it is
// not a tensor of 32-bit floats or the runtime cannot read it.
Result<OutputTensor> read_output_tensor(const OnnxRuntime& runtime, const ort::OrtValue* value);

// Reads every output of a run in its order; the first failure ends it.
Result<std::vector<OutputTensor>> read_output_tensors(const OnnxRuntime& runtime, const RunOutputs& outputs);

}  // namespace mirelda
