// The block routines in AVX, 4 lanes; compiled with -mavx (nothing of AVX2).
#include <sleef.h>

#include "numeric/vector_dispatch.h"
#include "numeric/vector_kernels.h"
#include "numeric/step_kernels.h"
#include "numeric/ordinal_kernels.h"

#ifndef __AVX__
#error "this translation unit must be compiled for AVX"
#endif

namespace vk {

namespace {

struct AvxLanes : AvxRegisters {
  static V log(V x) { return Sleef_cinz_logd4_u10avx(x); }
  static V exp(V x) { return Sleef_cinz_expd4_u10avx(x); }
};

using K = Kernels<AvxLanes>;
using S = StepKernels<AvxLanes>;
using O = OrdinalKernels<AvxLanes>;

}  // namespace

const VectorKernels avx_kernels = {VectorPath::avx, K::normal_cdf_n, K::DNORIN_n, K::log_n,
                                   S::table, O::table};

}  // namespace vk
