// The block routines built on SLEEF's fused multiply-add family (finz), for
// comparison only: they are faster where FMA pays but their bits depend on
// the instruction set, so the library does not use them.  Compiled with
// contraction on, so that the polynomials also fuse.
#pragma once

#include "numeric/vector_dispatch.h"

namespace vk::bench {

extern const VectorKernels fma_avx2_kernels;     // 4 lanes, AVX2 + FMA
extern const VectorKernels fma_avx512f_kernels;  // 8 lanes, AVX-512F

}  // namespace vk::bench
