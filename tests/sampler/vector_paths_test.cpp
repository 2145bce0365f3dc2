// A whole call of the entry point gives the same bits on every instruction
// set the block routines can take: the chain of draws must not depend on the
// processor it runs on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numeric/vector_dispatch.h"
#include "tests/support/argument_arrays.h"
#include "tests/support/host_problem.h"

namespace vk {
namespace {

using testing::expect_same_arrays;
using testing::HostProblem;
using testing::ProblemSizes;

// Random-looking 0/1 answers with a few missing (9).
void fill_responses(HostProblem& p, double low, double high) {
  MatrixView y = p.responses_view();
  for (index_t j = 1; j <= y.cols(); ++j)
    for (index_t i = 1; i <= y.rows(); ++i) {
      const int h = (i * 37 + j * 11 + i * j) % 13;
      y(i, j) = h == 0 ? 9.0 : h < 6 ? low : high;
    }
}

// Two groups, two clusters, imputation and the plug-in fit after a burn-in
// of 51: every step of the three subsystems runs.
HostProblem binary_problem() {
  // Groups of 18 and 19 rows: no block width divides them.
  ProblemSizes s = testing::sizes_of(37, 6, 2);
  s.n_clusters = 2;
  s.n_iterations = 60;
  HostProblem p(s);
  p.split_groups_evenly();
  p.split_clusters_evenly();
  fill_responses(p, 0.0, 1.0);
  MatrixView rr = p.run_record_view();
  rr(1, 5) = 51.0;  // burn-in
  rr(1, 6) = 0.0;   // impute missing responses
  rr(2, 1) = 1.0;   // plug-in fit
  return p;
}

HostProblem ordinal_problem() {
  ProblemSizes s = testing::sizes_of(21, 4);
  s.n_categories = 3;
  s.n_iterations = 30;
  HostProblem p(s);
  MatrixView y = p.responses_view();
  for (index_t j = 1; j <= y.cols(); ++j)
    for (index_t i = 1; i <= y.rows(); ++i) y(i, j) = static_cast<double>(1 + (i * 5 + j * 7) % 3);
  y(4, 2) = 9.0;
  return p;
}

// Blocks of whole length and a remainder, over a few iterations: binary
// with groups of 2200 and 401 rows, missing responses masked; ordinal with
// four categories and groups of 1500 and 701 persons.
HostProblem long_groups_problem(std::int32_t n_categories, double first_group, double second_group) {
  ProblemSizes s = testing::sizes_of(static_cast<std::int32_t>(first_group + second_group),
                                     n_categories == 1 ? 5 : 3, 2);
  s.n_categories = n_categories;
  s.n_iterations = 6;
  HostProblem p(s);
  p.group_sizes = {first_group, second_group};
  if (n_categories == 1) {
    fill_responses(p, 0.0, 1.0);
    p.run_record_view()(1, 6) = 1.0;  // mask missing responses
  } else {
    fill_responses(p, 1.0, 4.0);
    MatrixView y = p.responses_view();
    for (index_t i = 3; i <= y.rows(); i += 7) y(i, 2) = 2.0;
  }
  return p;
}

HostProblem large_binary_problem() { return long_groups_problem(1, 2200.0, 401.0); }
HostProblem large_ordinal_problem() { return long_groups_problem(4, 1500.0, 701.0); }

TEST(VectorPaths, WholeCallGivesTheSameBitsOnEveryPath) {
  struct Problem {
    const char* name;
    HostProblem (*make)();
  };
  for (const Problem& problem :
       {Problem{"binary", binary_problem}, Problem{"ordinal", ordinal_problem},
        Problem{"large binary", large_binary_problem}, Problem{"large ordinal", large_ordinal_problem}}) {
    const auto make = problem.make;
    HostProblem reference = make();
    {
      const ForcedVectorPath forced(VectorPath::scalar);
      ASSERT_STREQ(vector_path_name(active_vector_kernels().path), "scalar");
      reference.call();
    }
    for (VectorPath path : all_vector_paths) {
      if (path == VectorPath::scalar || !vector_path_available(path)) continue;
      HostProblem p = make();
      {
        // The routines in use are this path's own, not another path's that
        // happens to run here too.
        const ForcedVectorPath forced(path);
        ASSERT_STREQ(vector_path_name(active_vector_kernels().path), vector_path_name(path));
        p.call();
      }
      expect_same_arrays(reference, p, std::string(problem.name) + " on " + vector_path_name(path));
    }
  }
}

}  // namespace
}  // namespace vk
