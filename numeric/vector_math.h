// Elementwise evaluation of the normal distribution functions and of the
// logarithm over a block of contiguous values.  Each routine
// gives, for every element, exactly the bits of its scalar counterpart,
// whatever instruction set the processor offers, so that a block pass and a
// cell-by-cell loop are interchangeable.  `out` may be the same array as the
// input.
//
// The work is done in SIMD registers, 8, 4 or 2 lanes wide by processor
// (numeric/vector_dispatch.h); every lane computes the scalar routine's
// operations in the scalar routine's order, without fused multiply-add.
#pragma once

#include <cstddef>

namespace vk {

// out[k] = normal_cdf(x[k]).
void normal_cdf_n(const double* x, double* out, std::size_t n);

// out[k] = DNORIN(p[k]); a p outside (0, 1) is fatal, reported for the first
// such element in order, with the scalar routine's message.
void DNORIN_n(const double* p, double* out, std::size_t n);

// out[k] = log(x[k]), the library's logarithm (numeric/elementary_functions.h).
void log_n(const double* x, double* out, std::size_t n);

}  // namespace vk
