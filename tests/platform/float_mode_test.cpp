/*
 * Checks a guard that makes the processor treat subnormal floats as zero while it lives. The same
 * sum and product are computed before, during and after it, with a second guard nested inside.
 */
#include "platform/float_mode.h"

#include <gtest/gtest.h>

#include <limits>

namespace mirelda::platform {
namespace {

// Volatile: every sum and product below is computed at run time, in the
// thread's mode of the moment.
volatile float g_subnormal = std::numeric_limits<float>::denorm_min() * 64;
volatile float g_smallest_normal = std::numeric_limits<float>::min();
volatile float g_zero = 0.0f;
volatile float g_half = 0.5f;

float subnormal_input() {
    return g_subnormal + g_zero;
}
// Both operands are normal: 2^-126 times one half is 2^-127, which a float holds only as a
// subnormal.
float subnormal_result() {
    return g_smallest_normal * g_half;
}

TEST(SubnormalsAsZero, ReadAndWrittenAsZeroWhileItLivesThenTheThreadsModeComesBack) {
#if !defined(__SSE2__)
    GTEST_SKIP() << "subnormals are left as they are on this processor";
#endif
    // A thread already in this mode would make the zeros expected below prove nothing.
    ASSERT_NE(subnormal_input(), 0.0f);
    ASSERT_NE(subnormal_result(), 0.0f);
    {
        SubnormalsAsZero outer;
        EXPECT_EQ(subnormal_input(), 0.0f);
        EXPECT_EQ(subnormal_result(), 0.0f);
        { SubnormalsAsZero inner; }
        EXPECT_EQ(subnormal_result(), 0.0f) << "an inner guard gives back the outer one's mode";
    }
    EXPECT_NE(subnormal_input(), 0.0f);
    EXPECT_GT(subnormal_result(), 0.0f);
}

}  // namespace
}  // namespace mirelda::platform
