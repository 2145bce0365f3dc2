// Several groups: the identification modes whose second constraint call maps
// the traits after the slope draw (binary modes 3 and 5, and mode 1 under
// common_variance in both models) must recover the slopes as well as a mode
// with the geometric mean per group, and their chains must settle.
//
// Data: N = 1000 persons in two groups of 500, J = 12 items, the same true
// slopes in both groups (log-normal, sd of the log 0.5, geometric mean 1:
// about 0.4 to 2.6, binary and ordinal K = 4 alike), traits N(-0.25, 1) and
// N(0.25, 1), one cluster.  The chain runs 4T iterations (T = 800) and is
// read in two windows, the posterior means "at T" (iterations T/4 + 1 .. T)
// and "at 4T" (T + 1 .. 4T), each slope's with its Monte Carlo error from 16
// batch means.
//
// Checks, per mode:
// - corr(slope means at 4T, truth) at least that of a mode with the
//   geometric mean per group (binary mode 1 without common_variance,
//   ordinal mode 2) on the same data at T, less 0.015: both fits
//   see the same data, so their correlations differ by Monte Carlo error
//   and the scale convention only (expected within about 0.006);
// - no slope mean above 3.5 (the cap is 5; the truth's largest is 2.6 on
//   traits of sd 1, and the traits end every iteration with sd 1);
// - every slope's two means differ by less than 4.5 times the Monte Carlo
//   error of their difference (24 slopes, errors from 16 batches: a settled
//   chain stays below 4.5 with probability near 0.99; here 3.2-3.5 binary,
//   1.7 ordinal).
// A chain whose item parameters stay put while the traits are mapped feeds
// the map back into the next slope draw: its steepest item climbs towards
// the cap (3.9 at 4T here, binary and ordinal) or the slopes shrink
// unevenly, and the correlation falls by 0.02-0.03.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sampler/driver.h"
#include "tests/support/run_fixture.h"
#include "tests/support/simulate_binary.h"
#include "tests/support/simulate_ordinal.h"
#include "tests/support/statistics.h"

namespace vk {
namespace {

using testing::BinarySimulation;
using testing::correlation;
using testing::HostProblem;
using testing::OrdinalSimulation;
using testing::ProblemSizes;
using testing::RunFixture;

constexpr std::int32_t n_persons = 1000, n_items = 12, n_groups = 2;
constexpr std::int32_t short_length = 800;  // T; the chain runs 4T
constexpr int n_batches = 16;
constexpr double correlation_margin = 0.015;
constexpr double max_slope_mean = 3.5;
constexpr double max_standardised_difference = 4.5;

struct Identification {
  std::int16_t mode;
  bool common_variance;
};

ProblemSizes problem_sizes(std::int32_t n_categories, std::int32_t n_iterations) {
  ProblemSizes s = testing::sizes_of(n_persons, n_items, n_groups);
  s.n_categories = n_categories;
  s.n_iterations = n_iterations;
  return s;
}

void set_options(HostProblem& p, Identification o, double burn_in) {
  MatrixView rr = p.run_record_view();
  rr(1, 3) = o.mode;
  rr(1, 5) = burn_in;
  rr(1, 7) = o.common_variance ? 1.0 : 0.0;
}

// Simulated data on a host of the sizes above; returns the true slopes (D x J).
struct Problem {
  std::int32_t n_categories;
  std::vector<double> (*simulate)(HostProblem&);
};

template <typename Simulation>
Simulation steep_slopes() {
  Simulation s;
  s.seed = 1;
  s.log_slope_sd = 0.5;
  s.group_slope_sd = 0.0;
  s.group_trait_means = {-0.25, 0.25};
  return s;
}

std::vector<double> simulate_binary(HostProblem& p) {
  return simulate_binary_data(steep_slopes<BinarySimulation>(), p).item_slopes;
}

std::vector<double> simulate_ordinal(HostProblem& p) {
  return simulate_ordinal_data(steep_slopes<OrdinalSimulation>(), p).item_slopes;
}

const Problem binary{1, simulate_binary}, ordinal{4, simulate_ordinal};

// Posterior means of the slopes over one window of a chain, with their
// Monte Carlo errors from batch means.
struct Window {
  std::int32_t first, last;  // iterations, inclusive
  std::vector<double> batch_sums;  // n_batches x (D J)
  std::vector<double> means, errors;

  // Batch b holds the iterations t with (t - first) n_batches / length = b.
  int batch_of(std::int32_t t) const { return (t - first) * n_batches / (last - first + 1); }

  void add(std::int32_t t, ConstMatrixView slopes) {
    if (t < first || t > last) return;
    const index_t n = slopes.size();
    if (batch_sums.empty()) batch_sums.assign(n_batches * n, 0.0);
    for (index_t k = 0; k < n; ++k) batch_sums[batch_of(t) * n + k] += slopes.data()[k];
  }

  void finish() {
    const index_t n = static_cast<index_t>(batch_sums.size()) / n_batches;
    std::vector<double> batch_lengths(n_batches, 0.0);
    for (std::int32_t t = first; t <= last; ++t) batch_lengths[batch_of(t)] += 1.0;
    means.assign(n, 0.0);
    errors.assign(n, 0.0);
    for (index_t k = 0; k < n; ++k) {
      double sum = 0.0, squares = 0.0;
      for (int b = 0; b < n_batches; ++b) {
        const double m = batch_sums[b * n + k] / batch_lengths[b];
        sum += m;
        squares += m * m;
      }
      means[k] = sum / n_batches;
      const double variance = (squares - n_batches * means[k] * means[k]) / (n_batches - 1);
      errors[k] = std::sqrt(std::max(variance, 0.0) / n_batches);
    }
  }
};

struct Chain {
  std::vector<double> true_slopes;
  Window at_t, at_4t;
};

// Runs 4T iterations of the sampler on the simulated data, step by step.
Chain run_chain(const Problem& problem, Identification o) {
  RunFixture f(problem_sizes(problem.n_categories, 4 * short_length));
  Chain c{problem.simulate(f.host),
          {short_length / 4 + 1, short_length, {}, {}, {}},
          {short_length + 1, 4 * short_length, {}, {}, {}}};
  set_options(f.host, o, 4 * short_length);  // the sampler's own means are not read
  RunState& s = f.start();
  std::int16_t phase = 1;
  for (std::int32_t t = 1; t <= 4 * short_length; ++t) {
    run_iteration(static_cast<std::int16_t>(t), phase, s);
    c.at_t.add(t, s.items.item_slopes);
    c.at_4t.add(t, s.items.item_slopes);
  }
  c.at_t.finish();
  c.at_4t.finish();
  return c;
}

// corr(slope means, truth) through the entry point, T iterations, burn-in T/4.
double reference_correlation(const Problem& problem, Identification o) {
  HostProblem p(problem_sizes(problem.n_categories, short_length));
  const std::vector<double> true_slopes = problem.simulate(p);
  set_options(p, o, short_length / 4);
  p.call();
  return correlation(p.item_slopes_mean, true_slopes);
}

void check_mode_settles(const char* name, const Problem& problem, Identification mended,
                        Identification reference) {
  const auto start = std::chrono::steady_clock::now();
  const Chain c = run_chain(problem, mended);
  const double target = reference_correlation(problem, reference);
  const double r = correlation(c.at_4t.means, c.true_slopes);
  double largest = 0.0, worst = 0.0;
  for (std::size_t k = 0; k < c.at_4t.means.size(); ++k) {
    largest = std::max({largest, c.at_t.means[k], c.at_4t.means[k]});
    const double error = std::hypot(c.at_t.errors[k], c.at_4t.errors[k]);
    worst = std::max(worst, std::abs(c.at_t.means[k] - c.at_4t.means[k]) / error);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: corr %.4f (geometric-mean mode %.4f), largest slope mean %.2f, largest "
              "|difference| / error %.2f (%.1f s)\n",
              name, r, target, largest, worst, seconds);
  EXPECT_GE(r, target - correlation_margin);
  EXPECT_LT(largest, max_slope_mean);
  EXPECT_LT(worst, max_standardised_difference);
}

TEST(IdentificationRecovery, BinaryStandardisationAfterTheItemDrawSettles) {
  check_mode_settles("binary, mode 3", binary, {3, false}, {1, false});
}

TEST(IdentificationRecovery, BinaryRescalingAfterTheItemDrawSettles) {
  check_mode_settles("binary, mode 5", binary, {5, false}, {1, false});
}

TEST(IdentificationRecovery, BinaryRescalingUnderCommonVarianceSettles) {
  check_mode_settles("binary, mode 1, common_variance", binary, {1, true}, {1, false});
}

TEST(IdentificationRecovery, OrdinalRescalingUnderCommonVarianceSettles) {
  check_mode_settles("ordinal, mode 1, common_variance", ordinal, {1, true}, {2, false});
}

}  // namespace
}  // namespace vk
