#include "sampler/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "fit/compute_plugin_log_likelihoods.h"
#include "numeric/random_stream.h"
#include "sampler/apply_identification_constraints.h"
#include "sampler/compute_item_log_likelihoods_binary.h"
#include "sampler/decode_options.h"
#include "sampler/draw_item_parameters_binary.h"
#include "sampler/draw_item_slopes_ordinal.h"
#include "sampler/draw_person_traits.h"
#include "sampler/draw_testlet_effects.h"
#include "sampler/draw_true_and_latent_responses_binary.h"
#include "sampler/draw_true_and_latent_responses_ordinal.h"
#include "sampler/record_measurement_state.h"
#include "sampler/update_item_thresholds.h"
#include "structural/build_level2_design.h"
#include "structural/record_structural_state.h"
#include "structural/update_structural_model.h"
#include "tests/support/argument_arrays.h"
#include "tests/support/host_problem.h"
#include "tests/support/run_fixture.h"
#include "tests/support/simulate_binary.h"
#include "tests/support/simulate_ordinal.h"

namespace vk {
namespace {

using testing::BinarySimulation;
using testing::expect_same_arrays;
using testing::HostProblem;
using testing::OrdinalSimulation;
using testing::ProblemSizes;
using testing::RunFixture;

ProblemSizes binary_sizes() {
  ProblemSizes s;
  s.n_persons = 12;
  s.n_items = 5;
  s.n_iterations = 6;
  return s;
}

// A small binary data set with a few missing responses.
void fill_binary_responses(HostProblem& p) {
  MatrixView y = p.responses_view();
  for (index_t j = 1; j <= y.cols(); ++j)
    for (index_t i = 1; i <= y.rows(); ++i) y(i, j) = static_cast<double>((i * 7 + j * 3) % 5 < 2);
  y(2, 1) = 9.0;
  y(5, 3) = 9.0;
  y(12, 5) = 9.0;
}

TEST(Driver, ResponsesComeBackAsPassedAfterImputation) {
  HostProblem p(binary_sizes());
  fill_binary_responses(p);
  p.run_record_view()(1, 6) = 0.0;  // impute missing responses
  const std::vector<double> before = p.responses;
  p.call();
  EXPECT_EQ(p.responses, before);
}

TEST(Driver, StartUpMasksMissingCodeByLow16BitsOfTheHostResponse) {
  RunFixture f(binary_sizes());
  fill_binary_responses(f.host);
  f.host.responses_view()(3, 2) = 65545.0;  // low 16 bits of the truncation: 9
  f.host.responses_view()(4, 2) = 9.9;
  RunState& s = f.start();
  for (index_t j = 1; j <= 5; ++j)
    for (index_t i = 1; i <= 12; ++i) {
      const double y = f.host.responses_view()(i, j);
      const bool missing = y == 9.0 || y == 9.9 || y == 65545.0;
      EXPECT_EQ(s.data.observed_mask(i, j), missing ? 0.0 : 1.0) << i << "," << j;
      EXPECT_EQ(s.measurement.true_responses(i, j), y);
    }
}

TEST(Driver, StartValuesOfTheWorkStorage) {
  ProblemSizes sizes = binary_sizes();
  sizes.n_categories = 3;
  sizes.n_items = 2;  // J < 3: column 3 of fit_trace belongs to the host
  sizes.n_groups = 2;
  RunFixture f(sizes);
  for (double& x : f.host.fit_trace) x = -5.0;
  for (std::size_t k = 0; k < f.host.item_thresholds.size(); ++k)
    f.host.item_thresholds[k] = 0.5 * static_cast<double>(k);
  RunState& s = f.start();
  const MatrixView fit = f.host.fit_trace_view();
  for (index_t t = 1; t <= 6; ++t) {
    EXPECT_EQ(fit(t, 1), 0.0);
    EXPECT_EQ(fit(t, 2), 0.0);
    EXPECT_EQ(fit(t, 3), -5.0);
  }
  // Group 1's intercepts and the threshold hypermeans come from item_thresholds.
  EXPECT_EQ(s.items.item_intercepts(1, 2), 0.5);
  EXPECT_EQ(s.items.item_intercepts(2, 2), 0.0);
  EXPECT_EQ(s.items.threshold_hypermean(2, 4), 0.5 * 7);
  EXPECT_EQ(s.items.threshold_hypervariance(1, 1), 0.20000000298023224);
  EXPECT_EQ(s.items.threshold_proposal_scale(2, 1), 0.05000000074505806);
  EXPECT_EQ(s.records.residual_variance_mean(1), 1.0);
  EXPECT_EQ(s.measurement.trait_prior_precision(12), 1.0);
  EXPECT_EQ(*s.records.kept_draws, 1);
  EXPECT_EQ(random_stream_state(), rng_seed);
}

TEST(Driver, TwoCallsOnEqualArgumentsGiveIdenticalResults) {
  HostProblem first(binary_sizes());
  fill_binary_responses(first);
  first.run_record_view()(1, 6) = 0.0;
  HostProblem second = first;
  first.call();
  second.call();
  EXPECT_EQ(first.item_slopes, second.item_slopes);
  EXPECT_EQ(first.item_thresholds, second.item_thresholds);
  EXPECT_EQ(first.person_traits, second.person_traits);
  EXPECT_EQ(first.fit_trace, second.fit_trace);
  EXPECT_EQ(first.item_trace, second.item_trace);
  EXPECT_EQ(first.run_record, second.run_record);
}

TEST(Driver, ConcurrentCallsOnTwoThreadsDoNotInterfere) {
  HostProblem reference_a(binary_sizes());
  fill_binary_responses(reference_a);
  HostProblem reference_b = reference_a;
  reference_b.run_record_view()(1, 6) = 0.0;
  HostProblem a = reference_a, b = reference_b;
  reference_a.call();
  reference_b.call();
  // The main thread's stream is disturbed meanwhile; the workers' are their own.
  std::thread ta([&] { for (int k = 0; k < 3; ++k) { HostProblem c = a; c.call(); if (k == 2) a = c; } });
  std::thread tb([&] { for (int k = 0; k < 3; ++k) { HostProblem c = b; c.call(); if (k == 2) b = c; } });
  RNSET(99);
  for (int k = 0; k < 100000; ++k) uniform_deviate();
  ta.join();
  tb.join();
  EXPECT_EQ(a.person_traits, reference_a.person_traits);
  EXPECT_EQ(a.item_trace, reference_a.item_trace);
  EXPECT_EQ(b.person_traits, reference_b.person_traits);
  EXPECT_EQ(b.item_trace, reference_b.item_trace);
}

TEST(Driver, RunRecordEchoAndColumnEight) {
  struct Case { int categories; double expected_1_8; };
  for (const Case c : {Case{1, 3.5}, Case{4, 0.05000000074505806}}) {
    ProblemSizes sizes = binary_sizes();
    sizes.n_categories = c.categories;
    HostProblem p(sizes);
    MatrixView rr = p.run_record_view();
    rr(1, 3) = 2.6;
    rr(1, 7) = 255.0;
    rr(1, 8) = 3.5;
    rr(2, 1) = 1.5;  // plug-in fit on
    p.call();
    EXPECT_EQ(rr(1, 3), 2.0);
    EXPECT_EQ(rr(1, 7), -1.0);
    EXPECT_EQ(rr(1, 8), c.expected_1_8) << "K = " << c.categories;
    EXPECT_EQ(rr(2, 1), 1.0);
  }
}

// With the plug-in fit off, cell (2,1) returns the structural column-1 record
// of iteration 2, whatever option value the host put there.
TEST(Driver, CellTwoOneHoldsTheSecondStructuralRecordWhenThePluginFitIsOff) {
  ProblemSizes sizes = binary_sizes();
  sizes.n_clusters = 3;
  std::vector<double> cells;
  for (const double option : {0.99, 0.0, 2.0}) {  // each truncates to something other than 1
    HostProblem p(sizes);
    fill_binary_responses(p);
    p.run_record_view()(2, 1) = option;
    p.call();
    cells.push_back(p.run_record_view()(2, 1));
    EXPECT_TRUE(std::isfinite(cells.back()));
    EXPECT_NE(cells.back(), option);
  }
  EXPECT_EQ(cells[0], cells[1]);
  EXPECT_EQ(cells[0], cells[2]);
}

// fix_slopes: every slope the records see is 1.0, so the slope means are 1.0
// once they have started; the ordinal model never writes testlet_record.
TEST(Driver, FixedSlopesAndTheOrdinalTestletRecord) {
  HostProblem binary(binary_sizes());
  fill_binary_responses(binary);
  binary.run_record_view()(1, 8) = 257.0;  // low 8 bits 1: on
  binary.call();
  for (const double mean : binary.item_slopes_mean) EXPECT_EQ(mean, 1.0);

  ProblemSizes sizes = binary_sizes();
  sizes.n_categories = 3;
  sizes.n_testlets = 2;
  HostProblem ordinal(sizes);
  ordinal.set_testlet_sizes({2, 3});
  for (std::size_t k = 2; k < ordinal.testlet_record.size(); ++k)
    ordinal.testlet_record[k] = 0.5 + static_cast<double>(k);
  const std::vector<double> before = ordinal.testlet_record;
  ordinal.call();
  EXPECT_EQ(ordinal.testlet_record, before);
}

TEST(Driver, PluginFitColumnsAreWrittenOnlyAfterABurnInAboveFifty) {
  struct Case { double burn_in; double enabled; int first_row; };
  for (const Case c : {Case{51.0, 1.0, 52}, Case{50.0, 1.0, 0}, Case{51.0, 0.0, 0}}) {
    ProblemSizes sizes = binary_sizes();
    sizes.n_iterations = 55;
    HostProblem p(sizes);
    MatrixView rr = p.run_record_view();
    for (index_t t = 1; t <= 55; ++t)
      for (index_t k = 5; k <= 7; ++k) rr(t, k) = t == 1 && k != 5 ? rr(t, k) : -7.0;
    rr(1, 5) = c.burn_in;
    rr(2, 1) = c.enabled;
    p.call();
    for (index_t t = 2; t <= 55; ++t) {
      const bool written = c.first_row > 0 && t >= c.first_row;
      for (index_t k = 5; k <= 7; ++k)
        EXPECT_EQ(rr(t, k) != -7.0, written) << "burn_in " << c.burn_in << " row " << t;
    }
  }
}

// Testlets of 2 and 3 items on 5 items, 4 persons with mixed answers on the
// second testlet.  The binary iterations are replayed on a fixture with every
// step that draws or writes what a later draw reads, in the driver's order
// (the log-likelihoods, the measurement records and the running means draw
// nothing and feed no draw, so they are left out).  Column 1 of
// testlet_record must hold the variance after every iteration; with N < T the
// effects start from the host's columns 2..G+1, which come back holding the
// average of the effects over all iterations; with N >= T the effects start
// at 0 and those columns keep the host's values.
TEST(Driver, TestletRecordHoldsTheVarianceTraceAndTheMeanEffectsWhenNBelowT) {
  for (const bool persons_below_iterations : {true, false}) {
    SCOPED_TRACE(persons_below_iterations ? "N < T" : "N >= T");
    ProblemSizes sizes = binary_sizes();
    sizes.n_testlets = 2;
    sizes.n_persons = 4;
    sizes.n_iterations = persons_below_iterations ? 6 : 4;
    const index_t N = sizes.n_persons, T = sizes.n_iterations;
    const auto prepare = [&](HostProblem& p) {
      MatrixView y = p.responses_view();
      const double answers[4][5] = {
          {1, 0, 1, 0, 1}, {0, 1, 0, 0, 0}, {1, 1, 1, 1, 0}, {0, 0, 1, 1, 1}};
      for (index_t i = 1; i <= N; ++i)
        for (index_t j = 1; j <= 5; ++j) y(i, j) = answers[i - 1][j - 1];
      p.set_testlet_sizes({2, 3});
      MatrixView tr = p.testlet_record_view();
      for (index_t g = 2; g <= 3; ++g)
        for (index_t i = 1; i <= N; ++i) tr(i, g) = 0.25 * static_cast<double>(i + g);
    };

    RunFixture f(sizes);
    prepare(f.host);
    RunState& s = f.start();
    const Sizes& z = s.sizes;
    const Options& o = s.options;
    std::vector<double> variance(T), effect_sum(N * 2, 0.0);
    std::int16_t phase = 1;
    for (std::int16_t t = 1; t <= T; ++t) {
      draw_true_and_latent_responses_binary(z, o, s.data, s.items, s.measurement);
      draw_person_traits_binary(z, o, s.data, s.items, s.measurement);
      apply_identification_constraints(t, phase, z, o, s.measurement, s.items);
      draw_item_parameters_binary(z, o, s.data, s.measurement, s.items);
      apply_identification_constraints(t, phase, z, o, s.measurement, s.items);
      for (index_t j = 1; j <= z.n_items; ++j)
        s.items.item_thresholds.data()[j - 1] = s.items.item_intercepts(1, j);
      draw_testlet_effects(z, o, s.data, s.items, s.measurement);
      variance[t - 1] = *s.measurement.testlet_variance;
      for (index_t g = 1; g <= 2; ++g)
        for (index_t i = 1; i <= N; ++i)
          effect_sum[(i - 1) + N * (g - 1)] += s.measurement.testlet_effects(i, g);
      phase = 1;
      if (t == 1) {
        build_level2_design(z, s.data, s.structural);
      } else {
        update_structural_model(z, o, s.data, s.measurement, s.structural);
        record_structural_state(t, z, s.data, s.structural, s.records);
      }
    }

    HostProblem p(sizes);
    prepare(p);
    const std::vector<double> before = p.testlet_record;
    p.call();
    MatrixView tr = p.testlet_record_view();
    for (index_t t = 1; t <= T; ++t)
      EXPECT_DOUBLE_EQ(tr(t, 1), variance[t - 1]) << "iteration " << t;
    double spread = 0.0;
    for (index_t g = 1; g <= 2; ++g)
      for (index_t i = 1; i <= N; ++i) {
        const double mean = effect_sum[(i - 1) + N * (g - 1)] / static_cast<double>(T);
        spread += std::abs(mean);
        if (persons_below_iterations)
          EXPECT_NEAR(tr(i, g + 1), mean, 1e-12) << "person " << i << ", testlet " << g;
        else
          EXPECT_EQ(tr(i, g + 1), before[(i - 1) + g * T]) << "person " << i << ", testlet " << g;
      }
    EXPECT_GT(spread, 0.0);  // effects were drawn, so the averages are not all 0
  }
}

// The entry point rejects a one-group size other than N; the driver itself
// still sets it to N.
TEST(Driver, OneGroupSizeComesBackAsNAndTheClusterMeanKeepsItsSeedWithOneCluster) {
  HostProblem p(binary_sizes());
  fill_binary_responses(p);
  p.group_sizes = {7.0};
  p.cluster_coefficients = {0.75};
  run_sampler(p.arguments());
  EXPECT_EQ(p.group_sizes[0], 12.0);
  EXPECT_EQ(p.cluster_coefficients_mean[0], 0.75);
}

// The driver's structural means start at the first iteration >= burn_in and
// weigh by m - 1 and m with m = trunc((1 - burn_in) + iteration).
TEST(Driver, StructuralMeansFollowTheBurnIn) {
  struct Case { double burn_in; double expected; };
  // Draws of residual_variance(1) at iterations 1..4: 2, 4, 6, 8; start value 1.
  const Case cases[] = {
      {1.0, (2 + 4 + 6 + 8) / 4.0},
      {3.0, (6 + 8) / 2.0},
      {2.5, 7.0},                              // starts at 3 with m = 1, then m = 2
      {0.0, (1.0 + 2 + 4 + 6 + 8) / 5.0},      // the start value enters with weight 1
      {5.0, 1.0},                              // never reached
      {std::nan(""), 1.0},
  };
  for (const Case& c : cases) {
    RunFixture f(binary_sizes());
    f.host.run_record_view()(1, 5) = c.burn_in;
    RunState& s = f.start();
    for (std::int16_t t = 1; t <= 4; ++t) {
      s.structural.residual_variance(1) = 2.0 * t;
      update_structural_means(t, s);
    }
    EXPECT_DOUBLE_EQ(s.records.residual_variance_mean(1), c.expected) << "burn_in " << c.burn_in;
  }
}

// ---------------------------------------------------------------------------
// Whole-call replay.  A call of the entry point must equal, bit for bit in
// every argument array, the steps called one by one in this order on a run
// that start_up has prepared:
//   binary:  responses, traits, constraints 1, item parameters, fix_slopes,
//            constraints 2, group 1's intercepts into item_thresholds,
//            testlet effects and their records, item log-likelihoods;
//   ordinal: responses, traits, constraints 1, slopes, fix_slopes,
//            constraints 2, thresholds, constraints 3 (tuning), column 8;
//   then:    measurement records, level-2 design and the cluster-mean seeds
//            (iteration 1) or the structural sweep and its records (from 2),
//            the structural burn-in means, the plug-in fit;
//   end:     testlet mean effects (N < T), responses restored, options echoed.

void set_slopes_to_one(MatrixView slopes) {
  std::fill(slopes.data(), slopes.data() + slopes.size(), 1.0);
}

void replay_binary_steps(std::int16_t t, std::int16_t& phase, RunState& s) {
  const Sizes& z = s.sizes;
  const Options& o = s.options;
  draw_true_and_latent_responses_binary(z, o, s.data, s.items, s.measurement);
  draw_person_traits_binary(z, o, s.data, s.items, s.measurement);
  apply_identification_constraints(t, phase, z, o, s.measurement, s.items);
  draw_item_parameters_binary(z, o, s.data, s.measurement, s.items);
  if (o.fix_slopes) set_slopes_to_one(s.items.item_slopes);
  apply_identification_constraints(t, phase, z, o, s.measurement, s.items);
  for (index_t j = 1; j <= z.n_items; ++j)
    s.items.item_thresholds.data()[j - 1] = s.items.item_intercepts(1, j);
  if (z.n_testlets > 1) {
    draw_testlet_effects(z, o, s.data, s.items, s.measurement);
    s.records.testlet_record(t, 1) = *s.measurement.testlet_variance;
    const double previous = t - 1.0, count = t;
    MatrixView mean = s.records.testlet_effects_mean;
    for (index_t g = 1; g <= z.n_testlets; ++g)
      for (index_t i = 1; i <= z.n_persons; ++i)
        mean(i, g) = (mean(i, g) * previous + s.measurement.testlet_effects(i, g)) / count;
  }
  compute_item_log_likelihoods_binary(z, o, s.data, s.measurement, s.items, s.structural,
                                      s.records);
}

void replay_ordinal_steps(std::int16_t t, std::int16_t& phase, RunState& s) {
  const Sizes& z = s.sizes;
  const Options& o = s.options;
  draw_true_and_latent_responses_ordinal(z, s.data, s.items, s.measurement);
  draw_person_traits_ordinal(z, s.data, s.items, s.measurement);
  apply_identification_constraints(t, phase, z, o, s.measurement, s.items);
  draw_item_slopes_ordinal(z, s.data, s.measurement, s.items);
  if (o.fix_slopes) set_slopes_to_one(s.items.item_slopes);
  apply_identification_constraints(t, phase, z, o, s.measurement, s.items);
  update_item_thresholds(z, s.data, s.measurement, s.items, s.records);
  apply_identification_constraints(t, phase, z, o, s.measurement, s.items);
  s.records.run_record(t, 8) = s.items.threshold_proposal_scale(1, 2);
}

// Runs the call on f.host through the steps; f.state stays readable after.
void replay_call(RunFixture& f) {
  RunState& s = f.start();
  const Sizes& z = s.sizes;
  const Options& o = s.options;
  Records& r = s.records;
  std::int16_t phase = 1;
  for (std::int16_t t = 1; t <= z.n_iterations; ++t) {
    if (is_binary_model(z))
      replay_binary_steps(t, phase, s);
    else
      replay_ordinal_steps(t, phase, s);
    phase = 1;
    record_measurement_state(t, z, o, s.measurement, s.items, r);
    if (t == 1) {
      if (z.n_varying_coefficients > 0) {
        build_level2_design(z, s.data, s.structural);
        const ConstMatrixView precision = s.structural.cluster_precision;
        std::copy(precision.data(), precision.data() + precision.size(),
                  r.cluster_covariance_mean.data());
        const ConstMatrixView coefficients = s.structural.cluster_coefficients;
        std::copy(coefficients.data(), coefficients.data() + coefficients.size(),
                  r.cluster_coefficients_mean.data());
      }
    } else {
      update_structural_model(z, o, s.data, s.measurement, s.structural);
      record_structural_state(t, z, s.data, s.structural, r);
    }
    update_structural_means(t, s);
    if (t > o.burn_in && o.burn_in > 50.0 && o.plugin_fit_enabled) {
      compute_plugin_log_likelihoods(z, o, s.data, s.measurement, s.items, s.structural, r);
      for (index_t k = 1; k <= 3; ++k) r.run_record(t, 4 + k) = r.plugin_fit_totals(k);
    }
  }
  if (is_binary_model(z) && z.n_testlets > 1 && z.n_persons < z.n_iterations)
    for (index_t g = 1; g <= z.n_testlets; ++g)
      for (index_t i = 1; i <= z.n_persons; ++i)
        r.testlet_record(i, g + 1) = r.testlet_effects_mean(i, g);
  std::copy(f.storage->saved_responses.begin(), f.storage->saved_responses.end(),
            s.data.responses.data());
  echo_options(o, r.run_record);
}

// Two groups, four clusters of four persons with a varying intercept, one
// varying and one common covariate and one level-2 covariate (Q = 2, M = 3),
// a burn-in of 51 with the plug-in fit on, so that the plug-in totals of
// iterations 52 and 53 read the driver's structural means.
ProblemSizes replay_sizes(std::int32_t n_categories, std::int32_t n_persons) {
  ProblemSizes s = testing::sizes_of(n_persons, 6, 2);
  s.n_categories = n_categories;
  s.n_iterations = 53;
  s.n_clusters = 4;
  s.regression_layout = {1, 1, 1, 3};
  return s;
}

void prepare_replay_problem(HostProblem& p) {
  for (index_t i = 1; i <= p.n_persons; ++i) {
    p.varying_covariates[i - 1] = std::sin(0.7 * static_cast<double>(i));
    p.common_covariates[i - 1] = std::cos(1.3 * static_cast<double>(i));
  }
  for (index_t c = 1; c <= p.n_clusters; ++c) p.level2_covariates[c - 1] = 0.5 * c - 1.25;
  p.level2_inclusion = {1, 0};  // the level-2 covariate enters the intercept equation
  MatrixView rr = p.run_record_view();
  rr(1, 5) = 51.0;  // burn_in
  rr(1, 6) = 0.0;   // impute missing responses
  rr(2, 1) = 1.0;   // plug-in fit
}

void check_binary_replay(double identification_mode) {
  SCOPED_TRACE(identification_mode);
  ProblemSizes sizes = replay_sizes(1, 48);
  sizes.n_testlets = 2;
  RunFixture f(sizes);
  HostProblem& host = f.host;
  prepare_replay_problem(host);
  host.run_record_view()(1, 3) = identification_mode;
  BinarySimulation simulation;
  simulation.seed = 17;
  simulation.missing_fraction = 0.1;
  simulation.testlet_sizes = {2, 3};
  simulate_binary_data(simulation, host);
  host.set_testlet_sizes(simulation.testlet_sizes);
  MatrixView tr = host.testlet_record_view();
  for (index_t g = 2; g <= 3; ++g)  // start effects, read since N < T
    for (index_t i = 1; i <= host.n_persons; ++i) tr(i, g) = 0.1 * static_cast<double>(i - g);
  for (index_t j = 1; j <= host.n_items; ++j) host.item_thresholds[j - 1] = 0.2 * (j - 3.5);

  HostProblem called = host;
  called.call();
  replay_call(f);
  expect_same_arrays(host, called, "steps replayed against the call");
}

// Identification mode 1, and mode 3, whose second call maps the traits and
// carries the item parameters and testlet effects with them.
TEST(Driver, BinaryCallEqualsItsStepsInOrderWithTestletsAndTwoGroups) {
  check_binary_replay(1.0);
  check_binary_replay(3.0);
}

// 50 persons per group give acceptance rates that fall into different tuning
// bands for items 1 and 2 of group 1.
void check_ordinal_replay(double common_variance) {
  SCOPED_TRACE(common_variance);
  RunFixture f(replay_sizes(4, 100));
  HostProblem& host = f.host;
  prepare_replay_problem(host);
  host.run_record_view()(1, 7) = common_variance;
  OrdinalSimulation simulation;
  simulation.seed = 1;
  simulation.missing_fraction = 0.1;
  simulate_ordinal_data(simulation, host);

  HostProblem called = host;
  called.call();
  replay_call(f);
  expect_same_arrays(host, called, "steps replayed against the call");
  // Column 8 records item 2: the tuning has moved the scales of items 1 and 2
  // apart by the last iteration, so a record of another item would show.
  const ConstMatrixView scale = f.state.items.threshold_proposal_scale;
  EXPECT_NE(scale(1, 1), scale(1, 2));
}

// Without common_variance, and with it (the second call then rescales the
// traits and the slopes with them).
TEST(Driver, OrdinalCallEqualsItsStepsInOrderWithTwoGroups) {
  check_ordinal_replay(0.0);
  check_ordinal_replay(1.0);
}

}  // namespace
}  // namespace vk
