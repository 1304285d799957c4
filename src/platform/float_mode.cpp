#include "platform/float_mode.h"

#if defined(__SSE2__)
#include <pmmintrin.h>
#endif

namespace mirelda::platform {

#if defined(__SSE2__)
// The MXCSR flags: flush-to-zero for results, denormals-are-zero for inputs.
SubnormalsAsZero::SubnormalsAsZero() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
}
SubnormalsAsZero::~SubnormalsAsZero() {
    _mm_setcsr(saved_);
}
#else
SubnormalsAsZero::SubnormalsAsZero() = default;
SubnormalsAsZero::~SubnormalsAsZero() = default;
#endif

}  // namespace mirelda::platform
