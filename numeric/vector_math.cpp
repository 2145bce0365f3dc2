#include "numeric/vector_math.h"

#include "numeric/binary_steps.h"
#include "numeric/elementary_functions.h"
#include "numeric/fatal_error.h"
#include "numeric/normal_distribution.h"
#include "numeric/ordinal_steps.h"
#include "numeric/uniform_steps.h"
#include "numeric/vector_dispatch.h"

namespace vk {

namespace {

template <double (*f)(double)>
void scalar_loop(const double* x, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out[k] = f(x[k]);
}

const VectorKernels scalar_kernels = {VectorPath::scalar, scalar_loop<normal_cdf>,
                                      scalar_loop<DNORIN>, scalar_loop<vk::log>,
                                      {scalar_steps::binary_log_likelihood_sum,
                                       scalar_steps::binary_cells_are_plain,
                                       scalar_steps::binary_plain_latent_draw,
                                       park_miller::scalar_steps::uniform_lane_steps},
                                      {scalar_steps::threshold_ratio_terms,
                                       scalar_steps::ordinary_cell_bounds,
                                       scalar_steps::threshold_ratio_arguments}};

// No path forced on this thread.
constexpr int no_forced_path = -1;

// The test hook's state (ForcedVectorPath); untouched by the library itself.
thread_local int forced_path = no_forced_path;

const VectorKernels& kernels_of(VectorPath path) {
  switch (path) {
    case VectorPath::avx512f:
      return avx512f_kernels;
    case VectorPath::avx:
      return avx_kernels;
    case VectorPath::sse2:
      return sse2_kernels;
    case VectorPath::scalar:
      break;
  }
  return scalar_kernels;
}

}  // namespace

const VectorKernels& active_vector_kernels() { return kernels_of(active_vector_path()); }

const char* vector_path_name(VectorPath path) {
  switch (path) {
    case VectorPath::avx512f:
      return "avx512f";
    case VectorPath::avx:
      return "avx";
    case VectorPath::sse2:
      return "sse2";
    case VectorPath::scalar:
      break;
  }
  return "scalar";
}

// __builtin_cpu_supports reports AVX and AVX-512F only when the operating
// system also saves the wider registers (XCR0), so a path it names can run.
bool vector_path_available(VectorPath path) {
  __builtin_cpu_init();
  switch (path) {
    case VectorPath::avx512f:
      return __builtin_cpu_supports("avx512f");
    case VectorPath::avx:
      return __builtin_cpu_supports("avx");
    case VectorPath::sse2:
    case VectorPath::scalar:
      break;
  }
  return true;  // SSE2 is part of x86-64
}

VectorPath detected_vector_path() {
  static const VectorPath detected = vector_path_available(VectorPath::avx512f) ? VectorPath::avx512f
                                     : vector_path_available(VectorPath::avx)   ? VectorPath::avx
                                                                                : VectorPath::sse2;
  return detected;
}

VectorPath active_vector_path() {
  if (forced_path != no_forced_path) return static_cast<VectorPath>(forced_path);
  return detected_vector_path();
}

ForcedVectorPath::ForcedVectorPath(VectorPath path) : previous_(forced_path) {
  if (!vector_path_available(path))
    fatal_error("ForcedVectorPath: this processor cannot run the %s path", vector_path_name(path));
  forced_path = static_cast<int>(path);
}

ForcedVectorPath::~ForcedVectorPath() { forced_path = previous_; }

void normal_cdf_n(const double* x, double* out, std::size_t n) {
  active_vector_kernels().normal_cdf_n(x, out, n);
}

void DNORIN_n(const double* p, double* out, std::size_t n) {
  active_vector_kernels().DNORIN_n(p, out, n);
}

void log_n(const double* x, double* out, std::size_t n) {
  active_vector_kernels().log_n(x, out, n);
}

}  // namespace vk
