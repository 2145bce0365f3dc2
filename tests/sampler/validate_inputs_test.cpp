#include "sampler/validate_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/host_problem.h"

namespace vk {
namespace {

using testing::HostProblem;
using testing::ProblemSizes;

ProblemSizes small_sizes() {
  ProblemSizes s = testing::sizes_of(6, 3, 2);
  s.n_clusters = 3;
  s.n_iterations = 5;
  return s;
}

struct InvalidCase {
  const char* name;
  ProblemSizes sizes;
  std::function<void(HostProblem&)> spoil;
  const char* message;  // regular expression for the one line on stderr
};

void run_validation(HostProblem& p) {
  validate_inputs(p.arguments());
  std::exit(0);
}

TEST(ValidateInputsDeathTest, EachViolationIsFatalAndNamesArgumentAndValue) {
  const ProblemSizes base = small_sizes();
  ProblemSizes ordinal = base;
  ordinal.n_categories = 3;
  ProblemSizes testlets = base;
  testlets.n_testlets = 2;
  ProblemSizes long_test = testlets;
  long_test.n_items = 129;
  ProblemSizes three_groups = base;
  three_groups.n_groups = 3;
  ProblemSizes one_group_ordinal = testing::sizes_of(2, 2);
  one_group_ordinal.n_categories = 2;
  ProblemSizes two_varying = base;
  two_varying.regression_layout = {1, 1, 0, 2};

  const InvalidCase cases[] = {
      {"no persons", base, [](HostProblem& p) { p.n_persons = 0; }, "n_persons = 0"},
      {"too many items", base, [](HostProblem& p) { p.n_items = 32768; }, "n_items = 32768"},
      {"no groups", base, [](HostProblem& p) { p.n_groups = 0; }, "n_groups = 0"},
      {"too many clusters", base, [](HostProblem& p) { p.n_clusters = 40000; },
       "n_clusters = 40000"},
      {"one iteration", base, [](HostProblem& p) { p.n_iterations = 1; }, "n_iterations = 1"},
      {"too many testlets", base, [](HostProblem& p) { p.n_testlets = 32768; },
       "n_testlets = 32768: must be at most 32767 \\(1 or less: no testlets\\)\n$"},
      {"no categories", ordinal, [](HostProblem& p) { p.n_categories = 0; },
       "n_categories = 0: must be 1 \\(binary items\\) or from 2 to 32767 \\(ordinal items\\)\n$"},
      {"too many categories", ordinal, [](HostProblem& p) { p.n_categories = 32768; },
       "n_categories = 32768: must be 1 \\(binary items\\) or from 2 to 32767"},
      {"ordinal with one item", ordinal, [](HostProblem& p) { p.n_items = 1; },
       "n_items \\(ordinal model\\) = 1"},
      {"varying intercept 2", base, [](HostProblem& p) { p.regression_layout.varying_intercept = 2; },
       "varying_intercept = 2"},
      {"negative varying covariates", base,
       [](HostProblem& p) { p.regression_layout.n_varying_covariates = -1; },
       "n_varying_covariates = -1"},
      {"negative common covariates", base,
       [](HostProblem& p) { p.regression_layout.n_common_covariates = -2; },
       "n_common_covariates = -2"},
      {"level-2 coefficients below Q", base,
       [](HostProblem& p) { p.regression_layout = {1, 1, 0, 1}; },
       "n_level2_coefficients = 1: must be at least Q = varying_intercept \\+ "
       "n_varying_covariates = 2\n$"},
      {"groups past the last row", base, [](HostProblem& p) { p.group_sizes = {4, 3}; },
       "group_sizes\\(2\\) = 3: running sum 7 lies outside 0..6"},
      {"negative group running sum", base, [](HostProblem& p) { p.group_sizes = {-1, 3}; },
       "group_sizes\\(1\\) = -1: running sum -1"},
      {"NaN cluster size", base,
       [](HostProblem& p) { p.cluster_sizes = {2, std::nan(""), 2}; }, "cluster_sizes\\(2\\) = nan"},
      {"clusters past the last row", base, [](HostProblem& p) { p.cluster_sizes = {2, 2, 2.5}; },
       "cluster_sizes\\(3\\) = 2.5"},
      {"negative group inside the running range", three_groups,
       [](HostProblem& p) { p.group_sizes = {4, -1, 3}; },
       "group_sizes\\(2\\) = -1: must be a whole number of persons, at least 0\n$"},
      {"fractional group sizes", base, [](HostProblem& p) { p.group_sizes = {2.5, 3.5}; },
       "group_sizes\\(1\\) = 2.5: must be a whole number of persons"},
      {"groups covering fewer rows than N", base, [](HostProblem& p) { p.group_sizes = {2, 3}; },
       "group_sizes: sizes sum to 5, must sum to n_persons = 6\n$"},
      // Rows past the one group kept a missing code the one-group threshold
      // update then read as a threshold slot.
      {"one group smaller than N", one_group_ordinal,
       [](HostProblem& p) {
         p.group_sizes = {1.0};
         p.responses_view()(2, 1) = 9.0;
       },
       "group_sizes: sizes sum to 1, must sum to n_persons = 2\n$"},
      {"negative cluster inside the running range", base,
       [](HostProblem& p) { p.cluster_sizes = {4, -1, 3}; },
       "cluster_sizes\\(2\\) = -1: must be a whole number of persons, at least 0\n$"},
      {"fractional cluster sizes", base, [](HostProblem& p) { p.cluster_sizes = {1.5, 2.5, 2}; },
       "cluster_sizes\\(1\\) = 1.5: must be a whole number of persons"},
      {"clusters covering fewer rows than N", base,
       [](HostProblem& p) { p.cluster_sizes = {2, 2, 1}; },
       "cluster_sizes: sizes sum to 5, must sum to n_persons = 6\n$"},
      {"empty cluster with its own residual variance", base,
       [](HostProblem& p) { p.cluster_sizes = {3, 0, 3}; },
       "cluster_sizes\\(2\\) = 0: must be at least 1, since each cluster has its own residual "
       "variance \\(common_variance off\\)\n$"},
      {"common variance with uncovered rows", base,
       [](HostProblem& p) {
         p.cluster_sizes = {2, 2, 1};
         p.run_record_view()(1, 7) = 1.0;
       },
       "cluster_sizes: sizes sum to 5, must sum to n_persons = 6"},
      {"binary response 2", base, [](HostProblem& p) { p.responses_view()(4, 2) = 2.0; },
       "responses\\(4, 2\\) = 2: binary responses must be 0, 1 or 9"},
      {"ordinal response above K", ordinal, [](HostProblem& p) { p.responses_view()(1, 3) = 4.0; },
       "responses\\(1, 3\\) = 4: ordinal responses must be 1..3"},
      {"ordinal response 0", ordinal, [](HostProblem& p) { p.responses_view()(6, 1) = 0.0; },
       "responses\\(6, 1\\) = 0"},
      {"testlet of size 0", testlets, [](HostProblem& p) { p.set_testlet_sizes({2, 0}); },
       "testlet_record\\(2, 1\\) = 0: testlet size must be 1..127"},
      {"testlet size 128 wraps negative", testlets,
       [](HostProblem& p) { p.set_testlet_sizes({128, 1}); },
       "testlet_record\\(1, 1\\) = 128"},
      {"testlets longer than the test", testlets,
       [](HostProblem& p) { p.set_testlet_sizes({2, 2}); },
       "testlet sizes sum to 4, more than n_items = 3"},
      {"more testlets than iterations", testlets, [](HostProblem& p) { p.n_testlets = 6; },
       "n_testlets \\(at most n_iterations\\) = 6"},
      {"testlet of 128 items in a longer test", long_test,
       [](HostProblem& p) { p.set_testlet_sizes({128, 1}); },
       "testlet_record\\(1, 1\\) = 128: testlet size must be 1..127\n$"},
      {"zero start precision, one coefficient", base,
       [](HostProblem& p) { p.cluster_precision = {0.0}; },
       "cluster_precision\\(1, 1\\) = 0: the start value is not positive definite \\(pivot 1 "
       "of the Cholesky factor of its symmetric part is 0\\)\n$"},
      {"indefinite start precision, first pivot", two_varying,
       [](HostProblem& p) { p.cluster_precision = {-2.38, 0.0, 0.0, 1.0}; },
       "cluster_precision\\(1, 1\\) = -2.38: .*\\(pivot 1 .* is -2.38\\)\n$"},
      {"indefinite start precision, second pivot", two_varying,
       [](HostProblem& p) { p.cluster_precision = {1.0, 2.0, 2.0, 1.0}; },
       "cluster_precision\\(2, 2\\) = 1: .*\\(pivot 2 .* is -3\\)\n$"},
      // Symmetric part [[1, 0.5], [0.5, 0]]: its second pivot is -0.25.
      {"asymmetric start precision with indefinite symmetric part", two_varying,
       [](HostProblem& p) { p.cluster_precision = {1.0, 2.0, -1.0, 0.0}; },
       "cluster_precision\\(2, 2\\) = 0: .*\\(pivot 2 .* is -0.25\\)\n$"},
      {"NaN in the start precision", two_varying,
       [](HostProblem& p) { p.cluster_precision = {1.0, std::nan(""), std::nan(""), 1.0}; },
       "cluster_precision\\(2, 2\\) = 1: .*\\(pivot 2 .* is nan\\)\n$"},
      {"infinite start precision", base,
       [](HostProblem& p) { p.cluster_precision = {INFINITY}; },
       "cluster_precision\\(1, 1\\) = inf: .*\\(pivot 1 .* is inf\\)\n$"},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostProblem p(c.sizes);
    if (c.sizes.n_testlets > 1) p.set_testlet_sizes({1, 2});
    c.spoil(p);
    EXPECT_EXIT(run_validation(p), ::testing::ExitedWithCode(1),
                std::string("^vekoda: invalid argument .*") + c.message);
  }
}

// The standardisation and the rescaling of the traits divide by N - 1; every
// other identification rule works with a single person.
TEST(ValidateInputsDeathTest, OnePersonIsFatalExactlyWhereTheTraitsAreStandardised) {
  struct OnePersonCase {
    std::int32_t n_categories, n_groups, identification_mode;
    bool common_variance, rejected;
  };
  const OnePersonCase cases[] = {
      {1, 1, 1, false, true},  {1, 2, 3, false, true},  {1, 2, 5, false, true},
      {1, 2, 1, true, true},   {3, 1, 1, false, true},  {3, 2, 1, true, true},
      {1, 1, 2, false, false}, {1, 1, 3, true, false},  {1, 2, 1, false, false},
      {1, 2, 2, true, false},  {1, 2, 4, false, false}, {3, 1, 2, false, false},
      {3, 1, 3, true, false},  {3, 2, 1, false, false}, {3, 2, 3, true, false},
      {3, 2, 5, false, false},
  };
  for (const OnePersonCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "K = " << c.n_categories << ", D = " << c.n_groups
                                      << ", mode " << c.identification_mode
                                      << (c.common_variance ? ", common variance" : ""));
    ProblemSizes sizes = testing::sizes_of(1, 2, c.n_groups);
    sizes.n_categories = c.n_categories;
    HostProblem p(sizes);
    p.run_record_view()(1, 3) = c.identification_mode;
    p.run_record_view()(1, 7) = c.common_variance ? 1.0 : 0.0;
    if (c.rejected) {
      EXPECT_EXIT(run_validation(p), ::testing::ExitedWithCode(1),
                  "^vekoda: invalid argument n_persons = 1: standardising the traits "
                  "\\(identification_mode " + std::to_string(c.identification_mode) +
                      " with n_groups = " + std::to_string(c.n_groups) +
                      "\\) needs at least 2 persons\n$");
    } else {
      EXPECT_EXIT(run_validation(p), ::testing::ExitedWithCode(0), "");
    }
  }
}

TEST(ValidateInputs, AcceptsWellFormedEdgeInputs) {
  struct ValidCase {
    const char* name;
    ProblemSizes sizes;
    std::function<void(HostProblem&)> adjust;
  };
  ProblemSizes ordinal = small_sizes();
  ordinal.n_categories = 4;
  ProblemSizes longest_testlet = small_sizes();
  longest_testlet.n_items = 128;
  longest_testlet.n_testlets = 2;
  ProblemSizes two_varying = small_sizes();
  two_varying.regression_layout = {1, 1, 0, 2};
  ProblemSizes no_varying = small_sizes();
  no_varying.regression_layout = {0, 0, 0, 0};
  const ValidCase cases[] = {
      {"defaults", small_sizes(), [](HostProblem&) {}},
      {"empty groups", small_sizes(), [](HostProblem& p) { p.group_sizes = {0, 6}; }},
      {"empty cluster under common variance", small_sizes(),
       [](HostProblem& p) {
         p.cluster_sizes = {3, 0, 3};
         p.run_record_view()(1, 7) = 1.0;
       }},
      {"testlet of 127 items", longest_testlet,
       [](HostProblem& p) { p.set_testlet_sizes({127, 1}); }},
      // Only the symmetric part of the start precision reaches a factorisation.
      {"asymmetric start precision with a positive definite symmetric part", two_varying,
       [](HostProblem& p) { p.cluster_precision = {2.0, 0.5, 1.5, 1.0}; }},
      {"no varying coefficients: the precision cell is not read", no_varying,
       [](HostProblem& p) { p.cluster_precision = {-1.0}; }},
      {"missing and ordinal categories", ordinal,
       [](HostProblem& p) {
         p.responses_view()(1, 1) = 9.0;
         p.responses_view()(2, 1) = 4.0;
         p.responses_view()(3, 1) = 1.5;
       }},
      {"binary responses with fractions", small_sizes(),
       [](HostProblem& p) { p.responses_view()(2, 2) = 1.7; }},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostProblem p(c.sizes);
    c.adjust(p);
    EXPECT_EXIT(run_validation(p), ::testing::ExitedWithCode(0), "");
  }
}

// The entry point checks before it samples: the smallest one-group case
// whose uncovered row would send the threshold update past its work arrays.
TEST(ValidateInputsDeathTest, EntryPointRejectsBeforeSampling) {
  ProblemSizes sizes = testing::sizes_of(2, 2);
  sizes.n_categories = 2;
  HostProblem p(sizes);
  p.group_sizes = {1.0};
  p.responses_view()(2, 1) = 9.0;
  EXPECT_EXIT(p.call(), ::testing::ExitedWithCode(1),
              "^vekoda: invalid argument group_sizes: sizes sum to 1, must sum to n_persons = "
              "2\n$");
}

// What the precision check accepts runs to the end: an asymmetric start
// whose symmetric part is positive definite, here with an empty cluster (no
// data term in its coefficient draw) under common_variance.
TEST(ValidateInputsDeathTest, AcceptedStartPrecisionRunsThroughTheSweep) {
  ProblemSizes sizes = small_sizes();
  sizes.regression_layout = {1, 1, 0, 2};
  HostProblem p(sizes);
  p.cluster_sizes = {3, 0, 3};
  p.run_record_view()(1, 7) = 1.0;
  p.cluster_precision = {2.0, 0.5, 1.5, 1.0};
  const auto run = [&p] {
    p.call();
    for (double x : p.cluster_precision)
      if (!std::isfinite(x)) std::exit(2);
    std::exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vk
