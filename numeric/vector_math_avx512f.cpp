// The block routines in AVX-512F, 8 lanes; compiled with -mavx512f and, like
// the whole library, without contraction into fused multiply-add.
#include <sleef.h>

#include "numeric/vector_dispatch.h"
#include "numeric/vector_kernels.h"
#include "numeric/step_kernels.h"
#include "numeric/ordinal_kernels.h"

#ifndef __AVX512F__
#error "this translation unit must be compiled for AVX-512F"
#endif

namespace vk {

namespace {

struct Avx512fLanes : Avx512fRegisters {
  // At this width SLEEF's log passes on the sign and payload of a NaN or
  // negative argument; the scalar and narrower forms return the default
  // quiet NaN there, and so does this one.
  static V log(V x) {
    const __mmask8 defined = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_GE_OQ);
    return _mm512_mask_blend_pd(defined, _mm512_set1_pd(__builtin_nan("")),
                                Sleef_cinz_logd8_u10avx512fnofma(x));
  }
  static V exp(V x) { return Sleef_cinz_expd8_u10avx512fnofma(x); }
};

using K = Kernels<Avx512fLanes>;
using S = StepKernels<Avx512fLanes>;
using O = OrdinalKernels<Avx512fLanes>;

}  // namespace

const VectorKernels avx512f_kernels = {VectorPath::avx512f, K::normal_cdf_n, K::DNORIN_n, K::log_n,
                                       S::table, O::table};

}  // namespace vk
