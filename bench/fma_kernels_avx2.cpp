#include <sleef.h>

#include "bench/fma_kernels.h"
#include "numeric/vector_kernels.h"
#include "numeric/step_kernels.h"
#include "numeric/ordinal_kernels.h"

namespace vk {

namespace {

struct FmaAvx2Lanes : AvxRegisters {
  static V log(V x) { return Sleef_finz_logd4_u10avx2(x); }
  static V exp(V x) { return Sleef_finz_expd4_u10avx2(x); }
};

using K = Kernels<FmaAvx2Lanes>;
using S = StepKernels<FmaAvx2Lanes>;
using O = OrdinalKernels<FmaAvx2Lanes>;

}  // namespace

// Tagged with the path of its width; it is no path of the library.
const VectorKernels bench::fma_avx2_kernels = {VectorPath::avx,
                                               K::normal_cdf_n, K::DNORIN_n, K::log_n,
                                               S::table, O::table};

}  // namespace vk
