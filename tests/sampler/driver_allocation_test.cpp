// Whole calls, counted by a replacement of the global operator new in this
// test executable of its own: after the start-up a call allocates nothing of
// the size of an item row, a person column or a cluster-by-coefficient array,
// whatever its length.  The small squares of the structural steps and of the
// dense-matrix routines (Q x Q, Kc x Kc, M x M: at most 4 M^2 = 36 doubles
// here) still come and go per iteration and stay below the bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "tests/support/host_problem.h"
#include "tests/support/simulate_binary.h"
#include "tests/support/simulate_ordinal.h"

namespace {

// While `counting`, the allocations of at least `large_bytes`.
bool counting = false;
std::size_t large_bytes = 0;
std::size_t large_allocations = 0;

void* counted_allocation(std::size_t bytes) {
  if (counting && bytes >= large_bytes) ++large_allocations;
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t bytes) { return counted_allocation(bytes); }
void* operator new[](std::size_t bytes) { return counted_allocation(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vk {
namespace {

using testing::HostProblem;
using testing::ProblemSizes;

enum class Model { binary, testlets, ordinal };

struct Case {
  const char* name;
  Model model;
  std::int32_t n_groups;
};

// J and P Q at least the bound below, well above the small squares.
constexpr std::int32_t n_persons = 240, n_items = 40, n_clusters = 24;

// A run of T iterations with the two-level regression (two varying
// coefficients, one common, one level-2 covariate), imputation and the
// plug-in fit from iteration 52 on.
HostProblem make_problem(const Case& c, std::int32_t T) {
  ProblemSizes s = testing::sizes_of(n_persons, n_items, c.n_groups);
  s.n_iterations = T;
  s.n_clusters = n_clusters;
  s.regression_layout = {1, 1, 1, 3};
  if (c.model == Model::testlets) s.n_testlets = 4;
  if (c.model == Model::ordinal) s.n_categories = 4;
  HostProblem p(s);
  if (c.model == Model::ordinal) {
    testing::OrdinalSimulation simulation;
    simulation.seed = 5;
    testing::simulate_ordinal_data(simulation, p);
  } else {
    testing::BinarySimulation simulation;
    simulation.seed = 5;
    if (c.model == Model::testlets) {
      simulation.testlet_sizes.assign(4, 10);
      p.set_testlet_sizes(simulation.testlet_sizes);
    }
    testing::simulate_binary_data(simulation, p);
  }
  std::mt19937_64 rng(9);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (double& x : p.varying_covariates) x = normal(rng);
  for (double& f : p.common_covariates) f = normal(rng);
  for (double& w : p.level2_covariates) w = normal(rng);
  p.level2_inclusion = {1, 0};
  MatrixView rr = p.run_record_view();
  rr(1, 5) = 51.0;  // burn-in
  rr(1, 6) = 0.0;   // impute missing responses
  rr(2, 1) = 1.0;   // plug-in fit on
  return p;
}

std::size_t large_allocations_of_call(const Case& c, std::int32_t T) {
  HostProblem p = make_problem(c, T);
  large_allocations = 0;
  counting = true;
  p.call();
  counting = false;
  const double observed_fit = p.run_record_view()(T, 5);
  EXPECT_TRUE(observed_fit != 0.0 && std::isfinite(observed_fit)) << "the plug-in fit ran";
  return large_allocations;
}

// Twenty more iterations, each past the burn-in, add no large allocation.
TEST(DriverAllocations, NoItemOrPersonSizedAllocationPerIteration) {
  large_bytes = sizeof(double) * n_items;
  const Case cases[] = {
      {"binary, one group", Model::binary, 1},
      {"binary, two groups", Model::binary, 2},
      {"binary, testlets", Model::testlets, 1},
      {"ordinal, one group", Model::ordinal, 1},
      {"ordinal, two groups", Model::ordinal, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(large_allocations_of_call(c, 80), large_allocations_of_call(c, 60));
  }
}

}  // namespace
}  // namespace vk
