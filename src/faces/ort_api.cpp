/*
 * Turns the runtime's table of function pointers into a typed OrtFunctions: the table is read as a
 * plain array, and each listed position is cast to the signature declared for it. Position and
 * type on a line must belong together, since the casts keep the compiler from noticing a mismatch.
 */
#include "faces/ort_api.h"

namespace mirelda::ort {
namespace {

// The table is an array of function pointers; `slot` is a function's position.
template <typename Fn>
Fn* at(const OrtApi* table, std::size_t slot) {
    // OrtApi is declared but never defined, so its entries are reached only by viewing it as an
    // array. With 8-byte pointers, slot 8 is the ninth entry, 64 bytes from the start.
    void* const* slots = reinterpret_cast<void* const*>(table);
    return reinterpret_cast<Fn*>(slots[slot]);
}

}  // namespace

// The result holds copies of the pointers, usable only while the library that gave the table stays
// loaded.
OrtFunctions bind_functions(const OrtApi* table) {
    OrtFunctions f;
    f.CreateStatus = at<CreateStatusFn>(table, 0);
    f.GetErrorCode = at<GetErrorCodeFn>(table, 1);
    f.GetErrorMessage = at<GetErrorMessageFn>(table, 2);
    f.CreateEnv = at<CreateEnvFn>(table, 3);
    // The numbers are positions in the whole table, not a running count: they jump wherever
    // functions in between are not bound.
    f.CreateSessionFromArray = at<CreateSessionFromArrayFn>(table, 8);
    f.Run = at<RunFn>(table, 9);
    f.CreateSessionOptions = at<CreateSessionOptionsFn>(table, 10);
    f.SetIntraOpNumThreads = at<SetIntraOpNumThreadsFn>(table, 24);
    f.SessionGetOutputCount = at<SessionGetOutputCountFn>(table, 31);
    f.SessionGetOutputName = at<SessionGetOutputNameFn>(table, 37);
    f.CreateTensorWithDataAsOrtValue = at<CreateTensorWithDataAsOrtValueFn>(table, 49);
    f.IsTensor = at<IsTensorFn>(table, 50);
    f.GetTensorMutableData = at<GetTensorMutableDataFn>(table, 51);
    f.GetTensorElementType = at<GetTensorElementTypeFn>(table, 60);
    f.GetDimensionsCount = at<GetDimensionsCountFn>(table, 61);
    f.GetDimensions = at<GetDimensionsFn>(table, 62);
    f.GetTensorTypeAndShape = at<GetTensorTypeAndShapeFn>(table, 65);
    f.CreateCpuMemoryInfo = at<CreateCpuMemoryInfoFn>(table, 69);
    f.AllocatorFree = at<AllocatorFreeFn>(table, 76);
    f.GetAllocatorWithDefaultOptions = at<GetAllocatorWithDefaultOptionsFn>(table, 78);
    // The release functions return nothing, so no status has to be checked after them.
    f.ReleaseEnv = at<ReleaseEnvFn>(table, 92);
    f.ReleaseStatus = at<ReleaseStatusFn>(table, 93);
    f.ReleaseMemoryInfo = at<ReleaseMemoryInfoFn>(table, 94);
    f.ReleaseSession = at<ReleaseSessionFn>(table, 95);
    f.ReleaseValue = at<ReleaseValueFn>(table, 96);
    f.ReleaseTensorTypeAndShapeInfo = at<ReleaseTensorTypeAndShapeInfoFn>(table, 99);
    f.ReleaseSessionOptions = at<ReleaseSessionOptionsFn>(table, 100);
    return f;
}

}  // namespace mirelda::ort
