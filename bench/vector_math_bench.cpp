// Cost per element of the block routines on each instruction-set path, and,
// for comparison, on the scalar loop and on SLEEF's fused multiply-add family
// (bench/fma_kernels.h).  Arguments as the sampler meets them: linear
// predictors around 0 (a few beyond 5), probabilities spread over (0, 1).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/fma_kernels.h"
#include "numeric/vector_dispatch.h"
#include "numeric/vector_math.h"

namespace {

using vk::VectorKernels;
using vk::VectorPath;
using BlockRoutine = void (*)(const double*, double*, std::size_t);

constexpr std::size_t block_length = 4096;  // one item's rows

std::vector<double> linear_predictors() {
  std::mt19937_64 rng(1);
  std::normal_distribution<double> eta(0.0, 1.5);
  std::vector<double> x(block_length);
  for (double& v : x) v = eta(rng);
  return x;
}

std::vector<double> probabilities() {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> p(block_length);
  for (double& v : p) {
    do v = u(rng);
    while (v == 0.0);
  }
  return p;
}

void run(benchmark::State& state, BlockRoutine routine, const std::vector<double>& in) {
  std::vector<double> out(in.size());
  for (auto _ : state) {
    routine(in.data(), out.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["seconds_per_element"] = benchmark::Counter(
      static_cast<double>(in.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Family {
  std::string name;
  const VectorKernels* kernels;  // null: the library's routines on a forced path
  VectorPath path;
  bool available;
};

std::vector<Family> families() {
  __builtin_cpu_init();
  std::vector<Family> f;
  for (VectorPath path : vk::all_vector_paths)
    f.push_back({std::string("cinz/") + vk::vector_path_name(path), nullptr, path,
                 vk::vector_path_available(path)});
  f.push_back({"finz/avx2", &vk::bench::fma_avx2_kernels, VectorPath::scalar,
               __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0});
  f.push_back({"finz/avx512f", &vk::bench::fma_avx512f_kernels, VectorPath::scalar,
               __builtin_cpu_supports("avx512f") != 0});
  return f;
}

struct Routine {
  const char* name;
  BlockRoutine library;
  BlockRoutine VectorKernels::*member;
  const std::vector<double>* input;
};

const int registered = [] {
  static const std::vector<double> x = linear_predictors(), p = probabilities();
  static const Routine routines[] = {
      {"normal_cdf_n", vk::normal_cdf_n, &VectorKernels::normal_cdf_n, &x},
      {"DNORIN_n", vk::DNORIN_n, &VectorKernels::DNORIN_n, &p},
      {"log_n", vk::log_n, &VectorKernels::log_n, &p},
  };
  for (const Routine& r : routines)
    for (const Family& f : families()) {
      if (!f.available) continue;
      const std::string name = std::string(r.name) + "/" + f.name;
      if (f.kernels) {
        benchmark::RegisterBenchmark(name.c_str(), [&r, k = f.kernels](benchmark::State& s) {
          run(s, k->*r.member, *r.input);
        });
      } else {
        benchmark::RegisterBenchmark(name.c_str(), [&r, path = f.path](benchmark::State& s) {
          const vk::ForcedVectorPath forced(path);
          run(s, r.library, *r.input);
        });
      }
    }
  return 0;
}();

}  // namespace
