// The block routines in SSE2, 2 lanes: the x86-64 baseline.
#include <sleef.h>

#include "numeric/vector_dispatch.h"
#include "numeric/vector_kernels.h"
#include "numeric/step_kernels.h"
#include "numeric/ordinal_kernels.h"

namespace vk {

namespace {

struct Sse2Lanes : Sse2Registers {
  static V log(V x) { return Sleef_cinz_logd2_u10sse2(x); }
  static V exp(V x) { return Sleef_cinz_expd2_u10sse2(x); }
};

using K = Kernels<Sse2Lanes>;
using S = StepKernels<Sse2Lanes>;
using O = OrdinalKernels<Sse2Lanes>;

}  // namespace

const VectorKernels sse2_kernels = {VectorPath::sse2, K::normal_cdf_n, K::DNORIN_n, K::log_n,
                                    S::table, O::table};

}  // namespace vk
