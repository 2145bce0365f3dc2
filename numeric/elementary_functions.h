// The library's elementary functions.
//
// Every logarithm, exponential and power of the library goes through these,
// not through the C library: the C library picks its code by processor (with
// or without fused multiply-add), so its results, and with them a whole
// chain of draws, could differ from machine to machine.  These are portable
// C code without fused multiply-add, the same bits on every x86-64 processor,
// and the very same bits as the block routines of numeric/vector_math.h at
// every vector width.  Accuracy: within 1 ulp; erfc within 1.5 ulps where
// its result is a normal double and, measured against 200-bit references,
// up to 2.07 ulps where it is subnormal.  Special values (0, infinities, NaN, negative arguments of log) as IEEE-754 and C99
// give them.  sqrt needs no wrapper: IEEE-754 rounds it correctly.
#pragma once

namespace vk {

double log(double x);
double log1p(double x);
double exp(double x);
double pow(double x, double y);
double erfc(double x);

// Single-precision logarithm, for the constants formed in single precision.
float logf(float x);

}  // namespace vk
