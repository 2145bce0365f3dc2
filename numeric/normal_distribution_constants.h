// The constants of DNORDF and DNORIN, shared by the scalar routines and their
// block forms (numeric/vector_kernels.h), which must agree to the bit.
#pragma once

namespace vk::normal_constants {

// 1/sqrt(2) as an unevaluated sum hi + lo, and 1/sqrt(pi).
inline constexpr double sqrt_half_hi = 0x1.6a09e667f3bcdp-1;
inline constexpr double sqrt_half_lo = -4.833646656726457e-17;
inline constexpr double inv_sqrt_pi = 0.5641895835477563;

// DNORDF corrects for the rounding of z = -x/sqrt(2) below x = -1.
inline constexpr double tail_correction_start = -1.0;

// Wichura's rational approximations of Phi^{-1} (Applied Statistics
// algorithm AS 241, PPND16), each a ratio of two polynomials of degree 7,
// coefficients from the constant term up.  Measured against 200-bit
// references, DNORIN is within 7 ulps (the largest error at p = 8e-176); in
// the central form within 5.8 ulps, of which the rational function itself
// accounts for 0.67 ulp and the rounding in its evaluation for the rest.
//
// Central region |p - 1/2| <= 0.425, in r = 0.180625 - q^2, q = p - 1/2.
inline constexpr double central_limit = 0.425;
inline constexpr double central_offset = 0.180625;  // 0.425^2
inline constexpr double central_num[8] = {
    3.3871328727963666080e0, 1.3314166789178437745e+2, 1.9715909503065514427e+3,
    1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
    3.3430575583588128105e+4, 2.5090809287301226727e+3};
inline constexpr double central_den[8] = {
    1.0, 4.2313330701600911252e+1, 6.8718700749205790830e+2, 5.3941960214247511077e+3,
    2.1213794301586595867e+4, 3.9307895800092710610e+4, 2.8729085735721942674e+4,
    5.2264952788528545610e+3};
// Intermediate tail, r = sqrt(-log(min(p, 1-p))) <= 5, in r - 1.6.
inline constexpr double near_limit = 5.0;
inline constexpr double near_offset = 1.6;
inline constexpr double near_num[8] = {
    1.42343711074968357734e0, 4.63033784615654529590e0, 5.76949722146069140550e0,
    3.64784832476320460504e0, 1.27045825245236838258e0, 2.41780725177450611770e-1,
    2.27238449892691845833e-2, 7.74545014278341407640e-4};
inline constexpr double near_den[8] = {
    1.0, 2.05319162663775882187e0, 1.67638483018380384940e0, 6.89767334985100004550e-1,
    1.48103976427480074590e-1, 1.51986665636164571966e-2, 5.47593808499534494600e-4,
    1.05075007164441684324e-9};
// Far tail, r > 5 (min(p, 1-p) < 1.4e-11), in r - 5.
inline constexpr double far_offset = 5.0;
inline constexpr double far_num[8] = {
    6.65790464350110377720e0, 5.46378491116411436990e0, 1.78482653991729133580e0,
    2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
    2.71155556874348757815e-5, 2.01033439929228813265e-7};
inline constexpr double far_den[8] = {
    1.0, 5.99832206555887937690e-1, 1.36929880922735805310e-1, 1.48753612908506148525e-2,
    7.86869131145613259100e-4, 1.84631831751005468180e-5, 1.42151175831644588870e-7,
    2.04426310338993978564e-15};

}  // namespace vk::normal_constants
