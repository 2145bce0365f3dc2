#include <sleef.h>

#include "bench/fma_kernels.h"
#include "numeric/vector_kernels.h"

namespace vk {

namespace {

struct FmaAvx512fLanes : Avx512fRegisters {
  static constexpr bool fused = true;
  static V fma(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
  static V log(V x) { return Sleef_finz_logd8_u10avx512f(x); }
  static V exp(V x) { return Sleef_finz_expd8_u10avx512f(x); }
  static V erfc(V x) { return Sleef_finz_erfcd8_u15avx512f(x); }
};

using K = Kernels<FmaAvx512fLanes>;

}  // namespace

const VectorKernels bench::fma_avx512f_kernels = {K::normal_cdf_n, K::DNORDF_n, K::DNORIN_n,
                                                  K::log_n, K::exp_n};

}  // namespace vk
