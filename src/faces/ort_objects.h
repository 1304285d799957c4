// Ownership of ONNX Runtime's objects: each one is released through the
// runtime's own release function when its owner goes, and every status the
// runtime returns becomes a Result whose error holds the runtime's text.
#pragma once

#include <string>
#include <utility>

#include "faces/ort_api.h"
#include "platform/result.h"

namespace mirelda::ort {

inline void release(const OrtFunctions& f, OrtEnv* p) {
    f.ReleaseEnv(p);
}
inline void release(const OrtFunctions& f, OrtStatus* p) {
    f.ReleaseStatus(p);
}
inline void release(const OrtFunctions& f, OrtMemoryInfo* p) {
    f.ReleaseMemoryInfo(p);
}
inline void release(const OrtFunctions& f, OrtSession* p) {
    f.ReleaseSession(p);
}
inline void release(const OrtFunctions& f, OrtValue* p) {
    f.ReleaseValue(p);
}
inline void release(const OrtFunctions& f, OrtTensorTypeAndShapeInfo* p) {
    f.ReleaseTensorTypeAndShapeInfo(p);
}
inline void release(const OrtFunctions& f, OrtSessionOptions* p) {
    f.ReleaseSessionOptions(p);
}

// One runtime object and the functions that release it; move-only.
template <typename T>
class Owned {
  public:
    Owned() = default;
    Owned(const OrtFunctions& f, T* p) : f_(&f), p_(p) {}
    ~Owned() { reset(); }
    Owned(Owned&& other) noexcept : f_(other.f_), p_(std::exchange(other.p_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            f_ = other.f_;
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_ != nullptr) release(*f_, std::exchange(p_, nullptr));
    }

  private:
    const OrtFunctions* f_ = nullptr;
    T* p_ = nullptr;
};

// Null is success; any other status is released and its message becomes a
// Message error holding the runtime's text as it stands.
inline Result<void> check(const OrtFunctions& f, OrtStatus* status) {
    if (status == nullptr) return ok();
    Owned<OrtStatus> owned(f, status);
    const char* text = f.GetErrorMessage(status);
    return AppError::message(text != nullptr ? std::string(text) : std::string());
}

}  // namespace mirelda::ort
