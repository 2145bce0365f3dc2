#include <sleef.h>

#include "bench/fma_kernels.h"
#include "numeric/vector_kernels.h"
#include "numeric/step_kernels.h"
#include "numeric/ordinal_kernels.h"

namespace vk {

namespace {

struct FmaAvx512fLanes : Avx512fRegisters {
  static V log(V x) { return Sleef_finz_logd8_u10avx512f(x); }
  static V exp(V x) { return Sleef_finz_expd8_u10avx512f(x); }
};

using K = Kernels<FmaAvx512fLanes>;
using S = StepKernels<FmaAvx512fLanes>;
using O = OrdinalKernels<FmaAvx512fLanes>;

}  // namespace

// Tagged with the path of its width; it is no path of the library.
const VectorKernels bench::fma_avx512f_kernels = {VectorPath::avx512f,
                                                  K::normal_cdf_n, K::DNORIN_n, K::log_n,
                                                  S::table, O::table};

}  // namespace vk
