// Cost of the sampler per person-item cell and iteration.
//
// Each case is one call of the entry point for `bench_iterations` iterations
// on data simulated from the model; only the call is timed (the copy of the
// start arrays is not).  Counters:
//   per_cell    seconds per cell per iteration (shown in ns), N x J x T cells;
//   vs_scalar   that cost over the cost of the scalar kernel at the same N x J,
//               measured in the same run.
// The scalar kernel is the least an iteration can do per cell with the scalar
// routines: one uniform deviate, one normal_cdf and one DNORIN (a truncated
// normal draw by inversion), cell by cell in column-major order.  Its own rows
// (BM_ScalarKernel) show its cost directly.
//
// The structural cases give the traits the two-level regression with one
// cluster-varying covariate, one common covariate and one level-2 covariate,
// in clusters of `persons_per_cluster`; the others have the minimal layout
// (one cluster, intercept only).
//
// Every whole-call case runs once per instruction-set path that the processor
// offers (the test hook forces it for the timed call), named by the path:
// BM_Binary/one_group/avx512f/500/20.  All paths give the same bits, so the
// rows differ in speed only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "numeric/normal_distribution.h"
#include "numeric/random_stream.h"
#include "numeric/vector_dispatch.h"
#include "tests/support/host_problem.h"
#include "tests/support/simulate_binary.h"
#include "tests/support/simulate_ordinal.h"

namespace {

using vk::index_t;
using vk::testing::BinarySimulation;
using vk::testing::HostProblem;
using vk::testing::OrdinalSimulation;
using vk::testing::ProblemSizes;

constexpr std::int32_t bench_iterations = 20;
constexpr std::int32_t persons_per_cluster = 25;
constexpr std::int32_t testlet_size = 4;
constexpr std::int32_t ordinal_categories = 4;

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The scalar kernel.

struct KernelData {
  std::vector<double> eta, latent;
};

KernelData kernel_data(index_t n_cells) {
  KernelData d;
  d.eta.resize(static_cast<std::size_t>(n_cells));
  d.latent.resize(d.eta.size());
  std::mt19937_64 rng(11);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (double& x : d.eta) x = normal(rng);
  return d;
}

// One pass over the cells: p = R + Pr U, the upper truncation at 0 of
// N(eta, 1), and Z = eta + DNORIN(p).
void scalar_kernel(KernelData& d) {
  const std::size_t n = d.eta.size();
  for (std::size_t k = 0; k < n; ++k) {
    const double eta = d.eta[k];
    const double Pr = vk::normal_cdf(eta);
    const double U = vk::uniform_deviate();
    d.latent[k] = eta + vk::DNORIN((1.0 - Pr) + Pr * U);
  }
  benchmark::DoNotOptimize(d.latent.data());
  benchmark::ClobberMemory();
}

// Seconds per cell of the scalar kernel over N x J cells: the fastest of a few
// timed repetitions, each of enough passes to last about 20 ms.  Cached per
// size, so every case at a size is compared with the same measurement.
double scalar_kernel_seconds_per_cell(index_t N, index_t J) {
  static std::map<std::pair<index_t, index_t>, double> cache;
  const auto key = std::make_pair(N, J);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  constexpr int repetitions = 5;
  constexpr double cells_per_repetition = 5e5;
  KernelData d = kernel_data(N * J);
  vk::RNSET(vk::rng_seed);
  const int passes = std::max(1, static_cast<int>(cells_per_repetition / static_cast<double>(N * J)));
  scalar_kernel(d);  // warm the caches
  double best = 0.0;
  for (int r = 0; r < repetitions; ++r) {
    const auto start = Clock::now();
    for (int k = 0; k < passes; ++k) scalar_kernel(d);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double per_cell = seconds / (static_cast<double>(passes) * static_cast<double>(N * J));
    if (r == 0 || per_cell < best) best = per_cell;
  }
  cache.emplace(key, best);
  return best;
}

void BM_ScalarKernel(benchmark::State& state) {
  const index_t N = state.range(0), J = state.range(1);
  const double reference = scalar_kernel_seconds_per_cell(N, J);
  KernelData d = kernel_data(N * J);
  vk::RNSET(vk::rng_seed);
  for (auto _ : state) scalar_kernel(d);
  const double cells = static_cast<double>(N * J);
  state.counters["per_cell"] = benchmark::Counter(
      cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["reference_per_cell"] = reference;
}

// ---------------------------------------------------------------------------
// Whole calls.

enum class Model { binary, binary_testlets, ordinal };

struct Case {
  Model model;
  std::int32_t n_groups;
  bool structural;
  vk::VectorPath path = vk::VectorPath::scalar;
};

// The regression of the traits on one cluster-varying covariate x (with a
// cluster-varying intercept), one common covariate f and, for the intercept,
// one level-2 covariate w; all covariates standard normal.
void add_structural_model(HostProblem& p) {
  std::mt19937_64 rng(13);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (double& n : p.cluster_sizes) n = persons_per_cluster;
  for (double& x : p.varying_covariates) x = normal(rng);
  for (double& f : p.common_covariates) f = normal(rng);
  for (double& w : p.level2_covariates) w = normal(rng);
  p.level2_inclusion = {1, 0};
}

HostProblem make_problem(const Case& c, std::int32_t N, std::int32_t J) {
  ProblemSizes s = vk::testing::sizes_of(N, J, c.n_groups);
  s.n_iterations = bench_iterations;
  if (c.structural) {
    s.n_clusters = N / persons_per_cluster;
    s.regression_layout = {1, 1, 1, 3};
  }
  if (c.model == Model::binary_testlets) s.n_testlets = J / testlet_size;
  if (c.model == Model::ordinal) s.n_categories = ordinal_categories;
  HostProblem p(s);
  std::vector<double> trait_means;
  for (std::int32_t g = 0; g < c.n_groups; ++g)
    trait_means.push_back(c.n_groups == 1 ? 0.0 : -0.3 + 0.6 * g / (c.n_groups - 1));
  if (c.model == Model::ordinal) {
    OrdinalSimulation simulation;
    simulation.seed = 17;
    simulation.group_trait_means = trait_means;
    vk::testing::simulate_ordinal_data(simulation, p);
  } else {
    BinarySimulation simulation;
    simulation.seed = 17;
    simulation.group_trait_means = trait_means;
    if (c.model == Model::binary_testlets) {
      simulation.testlet_sizes.assign(static_cast<std::size_t>(s.n_testlets), testlet_size);
      vk::MatrixView record = p.testlet_record_view();
      for (index_t t = 1; t <= s.n_testlets; ++t) record(t, 1) = testlet_size;
    }
    vk::testing::simulate_binary_data(simulation, p);
  }
  if (c.structural) add_structural_model(p);
  return p;
}

void BM_Call(benchmark::State& state, Case c) {
  const auto N = static_cast<std::int32_t>(state.range(0));
  const auto J = static_cast<std::int32_t>(state.range(1));
  const double reference = scalar_kernel_seconds_per_cell(N, J);
  const HostProblem start = make_problem(c, N, J);
  double total_seconds = 0.0;
  const vk::ForcedVectorPath forced(c.path);
  for (auto _ : state) {
    HostProblem p = start;
    const auto begin = Clock::now();
    p.call();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    benchmark::DoNotOptimize(p.person_traits.data());
    state.SetIterationTime(seconds);
    total_seconds += seconds;
  }
  const double cells = static_cast<double>(N) * J * bench_iterations;
  state.counters["per_cell"] = benchmark::Counter(
      cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  const double per_cell = total_seconds / static_cast<double>(state.iterations()) / cells;
  state.counters["vs_scalar"] = per_cell / reference;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({500, 20})->Args({2000, 40})->Args({5000, 40});
}

void register_cases() {
  struct Named {
    const char* name;
    Case c;
  };
  const Named cases[] = {
      {"BM_Binary/one_group", {Model::binary, 1, false}},
      {"BM_Binary/two_groups", {Model::binary, 2, false}},
      {"BM_Binary/one_group_structural", {Model::binary, 1, true}},
      {"BM_Binary/two_groups_structural", {Model::binary, 2, true}},
      {"BM_Binary/testlets", {Model::binary_testlets, 1, false}},
      {"BM_Ordinal4/one_group", {Model::ordinal, 1, false}},
      {"BM_Ordinal4/two_groups", {Model::ordinal, 2, false}},
  };
  benchmark::RegisterBenchmark("BM_ScalarKernel", BM_ScalarKernel)
      ->Apply(sizes)
      ->Unit(benchmark::kMillisecond);
  for (const Named& n : cases)
    for (const vk::VectorPath path : vk::all_vector_paths) {
      if (path == vk::VectorPath::scalar || !vk::vector_path_available(path)) continue;
      Case c = n.c;
      c.path = path;
      const std::string name = std::string(n.name) + "/" + vk::vector_path_name(path);
      benchmark::RegisterBenchmark(name.c_str(), BM_Call, c)
          ->Apply(sizes)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
}

const int registered = (register_cases(), 0);

}  // namespace
