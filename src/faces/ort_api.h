// Our own declaration of the part of ONNX Runtime's C interface that the face
// engine calls.  The runtime hands out one table of function pointers per
// interface version; the table only ever grows at its end, so the position of
// each function in it is fixed for good.  Only the positions, types and
// values used here are declared; the runtime's own header is not needed.
// tests/faces/onnx_runtime_test.cpp checks them against the real library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirelda::ort {

// The interface version asked for: ONNX Runtime 1.31 gives exactly this one.
inline constexpr std::uint32_t kApiVersion = 31;

// The runtime's objects, only ever handled through pointers.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtMemoryInfo;
struct OrtValue;
struct OrtTensorTypeAndShapeInfo;
struct OrtRunOptions;
struct OrtAllocator;
struct OrtApi;  // the table of function pointers

enum OrtErrorCode : int { ORT_OK = 0, ORT_FAIL = 1, ORT_INVALID_ARGUMENT = 2 };
enum OrtLoggingLevel : int { ORT_LOGGING_LEVEL_WARNING = 2 };
enum OrtAllocatorType : int { OrtArenaAllocator = 1 };
enum OrtMemType : int { OrtMemTypeDefault = 0 };
enum ONNXTensorElementDataType : int {
    ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1,
    ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 = 7,
};

extern "C" {
struct OrtApiBase {
    const OrtApi* (*GetApi)(std::uint32_t version) noexcept;
    const char* (*GetVersionString)() noexcept;
};
using OrtGetApiBaseFn = const OrtApiBase*() noexcept;

using CreateStatusFn = OrtStatus*(OrtErrorCode code, const char* message) noexcept;
using GetErrorCodeFn = OrtErrorCode(const OrtStatus* status) noexcept;
using GetErrorMessageFn = const char*(const OrtStatus* status) noexcept;
using CreateEnvFn = OrtStatus*(OrtLoggingLevel level, const char* log_id, OrtEnv** out) noexcept;
using CreateSessionFromArrayFn = OrtStatus*(const OrtEnv* env, const void* model, std::size_t model_bytes,
                                            const OrtSessionOptions* options, OrtSession** out) noexcept;
using RunFn = OrtStatus*(OrtSession* session, const OrtRunOptions* run_options,
                         const char* const* input_names, const OrtValue* const* inputs,
                         std::size_t input_count, const char* const* output_names, std::size_t output_count,
                         OrtValue** outputs) noexcept;
using CreateSessionOptionsFn = OrtStatus*(OrtSessionOptions** out) noexcept;
using SetIntraOpNumThreadsFn = OrtStatus*(OrtSessionOptions* options, int threads) noexcept;
using SessionGetOutputCountFn = OrtStatus*(const OrtSession* session, std::size_t* out) noexcept;
using SessionGetOutputNameFn = OrtStatus*(const OrtSession* session, std::size_t index,
                                          OrtAllocator* allocator, char** out) noexcept;
using CreateTensorWithDataAsOrtValueFn = OrtStatus*(const OrtMemoryInfo* info, void* data,
                                                    std::size_t data_bytes, const std::int64_t* shape,
                                                    std::size_t shape_len, ONNXTensorElementDataType type,
                                                    OrtValue** out) noexcept;
using IsTensorFn = OrtStatus*(const OrtValue* value, int* out) noexcept;
using GetTensorMutableDataFn = OrtStatus*(OrtValue* value, void** out) noexcept;
using GetTensorElementTypeFn = OrtStatus*(const OrtTensorTypeAndShapeInfo* info,
                                          ONNXTensorElementDataType* out) noexcept;
using GetDimensionsCountFn = OrtStatus*(const OrtTensorTypeAndShapeInfo* info, std::size_t* out) noexcept;
using GetDimensionsFn = OrtStatus*(const OrtTensorTypeAndShapeInfo* info, std::int64_t* dims,
                                   std::size_t count) noexcept;
using GetTensorTypeAndShapeFn = OrtStatus*(const OrtValue* value, OrtTensorTypeAndShapeInfo** out) noexcept;
using CreateCpuMemoryInfoFn = OrtStatus*(OrtAllocatorType type, OrtMemType mem_type,
                                         OrtMemoryInfo** out) noexcept;
using AllocatorFreeFn = OrtStatus*(OrtAllocator* allocator, void* p) noexcept;
using GetAllocatorWithDefaultOptionsFn = OrtStatus*(OrtAllocator** out) noexcept;
using ReleaseEnvFn = void(OrtEnv*) noexcept;
using ReleaseStatusFn = void(OrtStatus*) noexcept;
using ReleaseMemoryInfoFn = void(OrtMemoryInfo*) noexcept;
using ReleaseSessionFn = void(OrtSession*) noexcept;
using ReleaseValueFn = void(OrtValue*) noexcept;
using ReleaseTensorTypeAndShapeInfoFn = void(OrtTensorTypeAndShapeInfo*) noexcept;
using ReleaseSessionOptionsFn = void(OrtSessionOptions*) noexcept;
}

// The functions we call, taken from their fixed positions in the table.
struct OrtFunctions {
    CreateStatusFn* CreateStatus = nullptr;
    GetErrorCodeFn* GetErrorCode = nullptr;
    GetErrorMessageFn* GetErrorMessage = nullptr;
    CreateEnvFn* CreateEnv = nullptr;
    CreateSessionFromArrayFn* CreateSessionFromArray = nullptr;
    RunFn* Run = nullptr;
    CreateSessionOptionsFn* CreateSessionOptions = nullptr;
    SetIntraOpNumThreadsFn* SetIntraOpNumThreads = nullptr;
    SessionGetOutputCountFn* SessionGetOutputCount = nullptr;
    SessionGetOutputNameFn* SessionGetOutputName = nullptr;
    CreateTensorWithDataAsOrtValueFn* CreateTensorWithDataAsOrtValue = nullptr;
    IsTensorFn* IsTensor = nullptr;
    GetTensorMutableDataFn* GetTensorMutableData = nullptr;
    GetTensorElementTypeFn* GetTensorElementType = nullptr;
    GetDimensionsCountFn* GetDimensionsCount = nullptr;
    GetDimensionsFn* GetDimensions = nullptr;
    GetTensorTypeAndShapeFn* GetTensorTypeAndShape = nullptr;
    CreateCpuMemoryInfoFn* CreateCpuMemoryInfo = nullptr;
    AllocatorFreeFn* AllocatorFree = nullptr;
    GetAllocatorWithDefaultOptionsFn* GetAllocatorWithDefaultOptions = nullptr;
    ReleaseEnvFn* ReleaseEnv = nullptr;
    ReleaseStatusFn* ReleaseStatus = nullptr;
    ReleaseMemoryInfoFn* ReleaseMemoryInfo = nullptr;
    ReleaseSessionFn* ReleaseSession = nullptr;
    ReleaseValueFn* ReleaseValue = nullptr;
    ReleaseTensorTypeAndShapeInfoFn* ReleaseTensorTypeAndShapeInfo = nullptr;
    ReleaseSessionOptionsFn* ReleaseSessionOptions = nullptr;
};

// Reads the functions out of the table GetApi returned (not null).
OrtFunctions bind_functions(const OrtApi* table);

}  // namespace mirelda::ort
