/*
 * Wraps the ONNX Runtime C interface for loading a model, running it and copying out its results.
 * open_model_session builds the session and reads the output names once; run() uses those names to
 * request all outputs and returns them as owned runtime values; read_output_tensors then turns
 * these into plain float vectors. Raw handles go into an Owned wrapper right after the call that
 * makes them has been checked, so early returns release what exists so far.
 */
#include "faces/model_session.h"

#include <fmt/format.h>

#include "platform/float_mode.h"

namespace mirelda {
namespace {

AppError model_error(const AppError& runtime_text) {
    return AppError::message(fmt::format("modèle visage: {}", error_text(runtime_text)));
}

AppError tensor_error(const std::string& text) {
    return AppError::message(fmt::format("tenseur: {}", text));
}

// The number of values of a shape: 0 when a dimension is negative, and when
// the product would not fit.
std::size_t element_count(const std::vector<std::int64_t>& shape) {
    // An empty shape, a scalar, counts one value; {2, 3, 4} gives 24, and a dimension of 0 gives
    // 0.
    std::size_t count = 1;
    for (std::int64_t d : shape) {
        if (d < 0) return 0;
        if (__builtin_mul_overflow(count, static_cast<std::size_t>(d), &count)) return 0;
    }
    return count;
}

Result<std::vector<std::string>> output_names(const ort::OrtFunctions& api, const ort::OrtSession* session) {
    std::size_t count = 0;
    TRY(ort::check(api, api.SessionGetOutputCount(session, &count)));
    ort::OrtAllocator* allocator = nullptr;
    TRY(ort::check(api, api.GetAllocatorWithDefaultOptions(&allocator)));
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        TRY(ort::check(api, api.SessionGetOutputName(session, i, allocator, &name)));
        // The text is copied before the runtime's buffer is freed just below.
        names.emplace_back(name);
        // Freeing through the default allocator cannot fail for a name it made.
        (void)ort::check(api, api.AllocatorFree(allocator, name));
    }
    return names;
}

}  // namespace

Result<ModelSession> open_model_session(const OnnxRuntime& runtime,
                                        std::span<const std::uint8_t> model_bytes) {
    const ort::OrtFunctions& api = runtime.api();
    ort::OrtSessionOptions* raw_options = nullptr;
    Result<void> made = ort::check(api, api.CreateSessionOptions(&raw_options));
    if (!made.ok()) return model_error(made.error());
    ort::Owned<ort::OrtSessionOptions> options(api, raw_options);
    // run() depends on this single thread: the floating-point mode it sets holds for the calling
    // thread, and further worker threads would compute outside it.
    made = ort::check(api, api.SetIntraOpNumThreads(options.get(), 1));
    if (!made.ok()) return model_error(made.error());

    ort::OrtSession* raw_session = nullptr;
    made = ort::check(api, api.CreateSessionFromArray(runtime.env(), model_bytes.data(), model_bytes.size(),
                                                      options.get(), &raw_session));
    if (!made.ok()) return model_error(made.error());
    ort::Owned<ort::OrtSession> session(api, raw_session);

    ort::OrtMemoryInfo* raw_memory = nullptr;
    made =
        ort::check(api, api.CreateCpuMemoryInfo(ort::OrtArenaAllocator, ort::OrtMemTypeDefault, &raw_memory));
    if (!made.ok()) return model_error(made.error());
    ort::Owned<ort::OrtMemoryInfo> memory(api, raw_memory);

    // The names live as long as the session, so run() can pass pointers into them without asking
    // the runtime again.
    Result<std::vector<std::string>> names = output_names(api, session.get());
    if (!names.ok()) return model_error(names.error());
    return ModelSession(runtime, std::move(session), std::move(memory), std::move(names).release_value());
}

Result<RunOutputs> ModelSession::run(const char* input_name, std::span<float> input,
                                     std::span<const std::int64_t> shape) {
    const ort::OrtFunctions& api = runtime_->api();
    ort::OrtValue* raw_input = nullptr;
    // The tensor wraps the caller's buffer without copying it, so `input` must stay alive and
    // unchanged until the run is over. The buffer size is given in bytes, the shape in elements.
    TRY(ort::check(api, api.CreateTensorWithDataAsOrtValue(
                            memory_.get(), input.data(), input.size_bytes(), shape.data(), shape.size(),
                            ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_input)));
    ort::Owned<ort::OrtValue> input_value(api, raw_input);

    std::vector<const char*> names;
    names.reserve(output_names_.size());
    for (const std::string& n : output_names_) names.push_back(n.c_str());
    // Null slots tell the runtime to allocate the outputs itself, which suits models whose output
    // sizes are not known beforehand.
    std::vector<ort::OrtValue*> raw_outputs(output_names_.size(), nullptr);
    const ort::OrtValue* inputs[] = {input_value.get()};
    const char* input_names[] = {input_name};
    // Kept aside and looked at last: returning on a failed status before the outputs are wrapped
    // would leak any that were made.
    ort::OrtStatus* status = nullptr;
    {
        // One intra-op thread: the whole run is on this thread.
        platform::SubnormalsAsZero subnormals;
        status = api.Run(session_.get(), nullptr, input_names, inputs, 1, names.data(), names.size(),
                         raw_outputs.data());
    }
    RunOutputs out;
    out.names = output_names_;
    // Whatever the run made is owned (and released) even when it failed.
    for (ort::OrtValue* v : raw_outputs) out.values.emplace_back(api, v);
    TRY(ort::check(api, status));
    return out;
}

// Checks run from the general to the particular: a value is present, it is a tensor, its elements
// are floats, and then its shape and data are read. The name stays empty here and is filled in by
// read_output_tensors.
Result<OutputTensor> read_output_tensor(const OnnxRuntime& runtime, const ort::OrtValue* value) {
    const ort::OrtFunctions& api = runtime.api();
    if (value == nullptr) return tensor_error("sortie vide");
    int is_tensor = 0;
    Result<void> step = ort::check(api, api.IsTensor(value, &is_tensor));
    if (!step.ok()) return tensor_error(error_text(step.error()));
    if (is_tensor == 0) return tensor_error("la sortie n'est pas un tenseur");

    ort::OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    step = ort::check(api, api.GetTensorTypeAndShape(value, &raw_info));
    if (!step.ok()) return tensor_error(error_text(step.error()));
    ort::Owned<ort::OrtTensorTypeAndShapeInfo> info(api, raw_info);
    ort::ONNXTensorElementDataType type{};
    step = ort::check(api, api.GetTensorElementType(info.get(), &type));
    if (!step.ok()) return tensor_error(error_text(step.error()));
    // The data is later read through a float pointer, so any other element type, doubles and
    // integers included, has to stop here.
    if (type != ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return tensor_error(
            fmt::format("le tenseur n'est pas en flottants 32 bits (type {})", static_cast<int>(type)));
    std::size_t dims = 0;
    step = ort::check(api, api.GetDimensionsCount(info.get(), &dims));
    if (!step.ok()) return tensor_error(error_text(step.error()));
    OutputTensor out;
    // GetDimensions writes into this buffer, so it must have its full length beforehand.
    out.shape.resize(dims);
    step = ort::check(api, api.GetDimensions(info.get(), out.shape.data(), dims));
    if (!step.ok()) return tensor_error(error_text(step.error()));

    // With no elements the data pointer is not even requested; the result keeps its shape and has
    // empty values.
    const std::size_t count = element_count(out.shape);
    if (count > 0) {
        void* data = nullptr;
        // The runtime's accessor takes a mutable value; nothing is written through it.
        step = ort::check(api, api.GetTensorMutableData(const_cast<ort::OrtValue*>(value), &data));
        if (!step.ok()) return tensor_error(error_text(step.error()));
        const float* first = static_cast<const float*>(data);
        // Copied, so the tensor remains usable after the RunOutputs that owned the data is gone.
        out.values.assign(first, first + count);
    }
    return out;
}

Result<std::vector<OutputTensor>> read_output_tensors(const OnnxRuntime& runtime, const RunOutputs& outputs) {
    std::vector<OutputTensor> tensors;
    tensors.reserve(outputs.values.size());
    for (std::size_t i = 0; i < outputs.values.size(); ++i) {
        OutputTensor t = TRY(read_output_tensor(runtime, outputs.values[i].get()));
        // Names and values match by position, because run() fills both in the order of the
        // session's output names.
        t.name = outputs.names[i];
        tensors.push_back(std::move(t));
    }
    return tensors;
}

}  // namespace mirelda
