// The ordinal draw takes the bounds of ordinary observed cells from the
// threshold step of the iteration before where nothing has changed the traits,
// slopes or thresholds since (one group, identification modes other than 2
// and 3).  Whole calls with the carry and with every bound formed anew give
// the same bits, on every configuration where the carry applies and on those
// where it must not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sampler/draw_true_and_latent_responses_ordinal.h"
#include "tests/support/argument_arrays.h"
#include "tests/support/host_problem.h"
#include "tests/support/simulate_ordinal.h"

namespace vk {
namespace {

using testing::expect_same_arrays;
using testing::HostProblem;
using testing::OrdinalSimulation;
using testing::ProblemSizes;

struct CarryCase {
  const char* name;
  std::int32_t n_persons, n_categories, n_groups, n_iterations;
  double mode;
  double missing_fraction, randomized_fraction;
  bool impute, fix_slopes, clamp, fit;
  bool carries;  // whether any bound may be carried
};

HostProblem problem(const CarryCase& c) {
  ProblemSizes s = testing::sizes_of(c.n_persons, 5, c.n_groups);
  s.n_categories = c.n_categories;
  s.n_iterations = c.n_iterations;
  HostProblem p(s);
  OrdinalSimulation sim;
  sim.seed = 23;
  sim.missing_fraction = c.missing_fraction;
  sim.randomized_fraction = c.randomized_fraction;
  if (c.n_groups == 2) sim.group_trait_means = {0.0, -0.4};
  testing::simulate_ordinal_data(sim, p);
  MatrixView rr = p.run_record_view();
  rr(1, 3) = c.mode;
  if (c.clamp) rr(1, 4) = 1.0;
  if (c.impute) rr(1, 6) = 0.0;
  if (c.fix_slopes) rr(1, 8) = 1.0;
  if (c.fit) {
    rr(1, 5) = 51.0;
    rr(2, 1) = 1.0;
  }
  return p;
}

TEST(CarriedBounds, WholeCallsSameBitsWithAndWithoutTheCarry) {
  // name, N, K, D, iterations, mode, missing and randomized fractions,
  // impute, slopes fixed, traits clamped, fit, carries.
  const CarryCase cases[] = {
      {"mode 1, K = 4", 60, 4, 1, 12, 1.0, 0.0, 0.0, false, false, false, false, true},
      {"mode 0, K = 3", 60, 3, 1, 12, 0.0, 0.0, 0.0, false, false, false, false, true},
      {"mode 4, K = 5", 60, 5, 1, 12, 4.0, 0.0, 0.0, false, false, false, false, true},
      {"mode 5, K = 2", 60, 2, 1, 12, 5.0, 0.0, 0.0, false, false, false, false, true},
      {"slopes fixed, traits clamped", 60, 4, 1, 12, 1.0, 0.0, 0.0, false, true, true, false, true},
      {"missing imputed, forced design", 60, 4, 1, 12, 1.0, 0.1, 0.3, true, false, false, false, true},
      {"missing masked", 60, 4, 1, 12, 1.0, 0.1, 0.0, false, false, false, false, true},
      {"plug-in fit", 40, 3, 1, 60, 1.0, 0.0, 0.0, false, false, false, true, true},
      {"several blocks of persons", 2600, 4, 1, 3, 1.0, 0.05, 0.0, true, false, false, false, true},
      {"mode 2: a threshold fixed after the update", 60, 4, 1, 12, 2.0, 0.0, 0.0, false, false, false, false, false},
      {"mode 3: thresholds centred after the update", 60, 4, 1, 12, 3.0, 0.0, 0.0, false, false, false, false, false},
      {"two groups", 60, 4, 2, 12, 1.0, 0.0, 0.0, false, false, false, false, false},
  };
  for (const CarryCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostProblem carried = problem(c), formed = carried;
    std::size_t carried_cells = 0;
    {
      const CarriedBoundsProbe probe(true);
      carried.call();
      carried_cells = probe.carried_cells();
    }
    {
      const CarriedBoundsProbe probe(false);
      formed.call();
      EXPECT_EQ(probe.carried_cells(), 0u);
    }
    expect_same_arrays(carried, formed, c.name);
    if (c.carries)
      EXPECT_GT(carried_cells, 0u);
    else
      EXPECT_EQ(carried_cells, 0u);
  }
}

}  // namespace
}  // namespace vk
