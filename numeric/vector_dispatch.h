// Choice of the instruction set for the block routines of
// numeric/vector_math.h.
//
// Each path lives in a translation unit of its own, compiled for its
// instruction set (numeric/vector_math_<path>.cpp); the rest of the library
// is baseline x86-64.  The path is chosen once per process from what the
// processor (and the operating system's register state) offers: AVX-512F,
// else AVX (AVX2 processors too: nothing of AVX2 is needed), else the SSE2
// baseline.  All paths give the same bits, so the choice changes speed only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/binary_steps.h"
#include "numeric/ordinal_steps.h"

namespace vk {

enum class VectorPath {
  scalar,   // one element at a time through the scalar routines
  sse2,     // 2 lanes
  avx,      // 4 lanes
  avx512f,  // 8 lanes
};

inline constexpr VectorPath all_vector_paths[] = {VectorPath::scalar, VectorPath::sse2,
                                                  VectorPath::avx, VectorPath::avx512f};

const char* vector_path_name(VectorPath path);

// Whether this processor can run `path`.
bool vector_path_available(VectorPath path);

// The widest path this processor offers.
VectorPath detected_vector_path();

// The path the block routines take on the calling thread.
VectorPath active_vector_path();

// Test hook, for the tests and benchmarks only (nothing of it is reachable
// through the entry point): while an object lives, the block routines on the
// constructing thread take `path` instead of the detected one.  A path the
// processor cannot run is fatal.  Objects nest; each restores what it found.
class ForcedVectorPath {
 public:
  explicit ForcedVectorPath(VectorPath path);
  ~ForcedVectorPath();
  ForcedVectorPath(const ForcedVectorPath&) = delete;
  ForcedVectorPath& operator=(const ForcedVectorPath&) = delete;

 private:
  int previous_;
};

// The block routines of one path.  Each table names the path whose
// translation unit compiled it, so that a test can tell which routines run.
struct VectorKernels {
  VectorPath path;
  void (*normal_cdf_n)(const double*, double*, std::size_t);
  void (*DNORIN_n)(const double*, double*, std::size_t);
  void (*log_n)(const double*, double*, std::size_t);
  // The step kernels of the binary model and of the uniform stream
  // (numeric/binary_steps.h, numeric/uniform_steps.h).
  struct Steps {
    double (*binary_log_likelihood_sum)(const BinaryLikelihoodCells&, double);
    bool (*binary_cells_are_plain)(const BinaryDrawCells&);
    std::size_t (*binary_plain_latent_draw)(const BinaryPlainDraw&);
    void (*uniform_lane_steps)(std::uint32_t*, double*, std::size_t);
  } steps;
  // The step kernels of the ordinal model (numeric/ordinal_steps.h).
  struct OrdinalSteps {
    void (*threshold_ratio_terms)(const ThresholdRatioTerms&);
    OrdinaryCellCounts (*ordinary_cell_bounds)(const OrdinaryCellBounds&);
    void (*threshold_ratio_arguments)(const ThresholdRatioArguments&);
  } ordinal;
};

extern const VectorKernels sse2_kernels;
extern const VectorKernels avx_kernels;
extern const VectorKernels avx512f_kernels;

// The table the block routines take on the calling thread.
const VectorKernels& active_vector_kernels();

}  // namespace vk
