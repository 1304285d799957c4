// The processor's handling of subnormal floats over one stretch of code.
// Some neural networks carry weights, or reach activations, in the
// subnormal range, which many x86 processors compute through a slow
// microcode path: the face recogniser ran nine times slower for it on an
// Intel Xeon.  Read and written as zero, such values move the outputs by
// less than 1e-38.
#pragma once

namespace mirelda::platform {

// While it lives, the calling thread reads subnormal inputs as zero and
// flushes subnormal results to zero; the thread's own mode comes back when
// it ends.  Elsewhere than on x86 it does nothing.
class SubnormalsAsZero {
  public:
    SubnormalsAsZero();
    ~SubnormalsAsZero();
    SubnormalsAsZero(const SubnormalsAsZero&) = delete;
    SubnormalsAsZero& operator=(const SubnormalsAsZero&) = delete;

  private:
    unsigned saved_ = 0;
};

}  // namespace mirelda::platform
