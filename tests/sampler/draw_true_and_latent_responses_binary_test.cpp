#include "sampler/draw_true_and_latent_responses_binary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/normal_distribution.h"
#include "numeric/random_stream.h"
#include "sampler/cell_blocks.h"
#include "sampler/truncated_normal.h"
#include "tests/support/host_problem.h"
#include "tests/support/run_fixture.h"

namespace vk {
namespace {

using testing::ProblemSizes;
using testing::sizes_of;
using testing::RunFixture;

void draw(RunState& s) {
  draw_true_and_latent_responses_binary(s.sizes, s.options, s.data, s.items, s.measurement);
}

double eta_of(const RunState& s, index_t i, index_t j, index_t g) {
  return s.items.item_slopes(g, j) * (s.measurement.person_traits(i) - s.measurement.testlet_offsets(i, j)) -
         s.items.item_intercepts(g, j);
}

// Items outermost, then groups, then rows; one uniform per observed ordinary
// cell, inverted through Phi on the true response's side of 0; rows in no
// group (row 5 here) are not visited.
TEST(DrawTrueAndLatentResponsesBinary, VisitsItemsThenGroupsThenRowsWithOneUniformPerCell) {
  RunFixture f(sizes_of(5, 2, 2));
  f.host.group_sizes = {2.0, 2.0};
  f.host.item_slopes = {0.8, 1.3, 0.5, 2.0};  // (g, j) column-major
  f.host.person_traits = {-1.0, 0.2, 0.9, 1.7, 0.0};
  f.host.responses = {1, 0, 0, 1, 1, 0, 1, 1, 0, 0};
  RunState& s = f.start();
  s.items.item_intercepts(1, 1) = 0.3;
  s.items.item_intercepts(2, 1) = -0.4;
  s.items.item_intercepts(1, 2) = 0.1;
  s.items.item_intercepts(2, 2) = 0.6;
  s.measurement.latent_responses(5, 1) = s.measurement.latent_responses(5, 2) = -7.0;
  draw(s);
  EXPECT_EQ(uniforms_drawn(), 8u);

  RNSET(rng_seed);
  for (index_t j = 1; j <= 2; ++j)
    for (index_t g = 1; g <= 2; ++g)
      for (index_t i = 2 * g - 1; i <= 2 * g; ++i) {
        const double eta = eta_of(s, i, j, g);
        const double Pr = normal_cdf(eta), R = 1.0 - Pr;
        const double u = uniform_deviate();
        const double p = f.host.responses_view()(i, j) == 1.0 ? R + Pr * u : R * u;
        EXPECT_EQ(s.measurement.latent_responses(i, j), eta + DNORIN(p)) << i << "," << j;
        EXPECT_EQ(s.measurement.true_responses(i, j), f.host.responses_view()(i, j));
      }
  EXPECT_EQ(s.measurement.latent_responses(5, 1), -7.0);
  EXPECT_EQ(s.measurement.latent_responses(5, 2), -7.0);
}

// Row 1 observed, row 2 missing, row 3 observed design cell, row 4 missing
// design cell.  Masked, missing cells draw nothing and get Z = 0; imputed,
// they draw one normal at iteration 1 (their true code is still 9) and from
// then on enter as answered cells (one uniform, two for a design cell) before
// their normal; the imputed response is 1 exactly when Z > 0.  Row 2's trait
// is minus the normal it draws at iteration 1 (after row 1's uniform), so
// with slope 1, intercept 0 and no offset its Z is exactly 0 there, and it
// imputes 0.
TEST(DrawTrueAndLatentResponsesBinary, MissingCellsAreMaskedOrImputedWithTheirDraws) {
  RNSET(rng_seed);
  uniform_deviate();
  const double first_missing_normal = normal_deviate();
  struct Case { bool impute; int calls; std::uint64_t uniforms_last_call; };
  for (const Case c : {Case{false, 1, 3}, Case{false, 2, 3}, Case{true, 1, 5}, Case{true, 2, 8}}) {
    SCOPED_TRACE(::testing::Message() << "impute " << c.impute << ", call " << c.calls);
    RunFixture f(sizes_of(4, 1, 1));
    f.host.responses = {1, 9, 0, 9};
    MatrixView design = f.host.design_view();
    design(3, 1) = design(4, 1) = 1.0;
    design(5, 1) = 0.0;  // symmetric
    design(6, 1) = 0.7;
    f.host.person_traits = {0.4, -first_missing_normal, 0.1, 0.8};
    f.host.run_record_view()(1, 6) = c.impute ? 0.0 : 1.0;
    RunState& s = f.start();
    std::uint64_t before = 0;
    for (int call = 1; call <= c.calls; ++call) {
      before = uniforms_drawn();
      draw(s);
    }
    EXPECT_EQ(uniforms_drawn() - before, c.uniforms_last_call);
    if (c.impute && c.calls == 1) {
      EXPECT_EQ(s.measurement.latent_responses(2, 1), 0.0);
    }
    for (const index_t i : {2, 4}) {
      const double z = s.measurement.latent_responses(i, 1);
      if (c.impute) {
        const double imputed = z > 0.0 ? 1.0 : 0.0;
        EXPECT_EQ(s.data.responses(i, 1), imputed);
        EXPECT_EQ(s.measurement.true_responses(i, 1), imputed);
      } else {
        EXPECT_EQ(z, 0.0);
        EXPECT_EQ(s.data.responses(i, 1), 9.0);
        EXPECT_EQ(s.measurement.true_responses(i, 1), 9.0);
      }
    }
  }
}

// At eta = 0 (Pr = 0.5) with truth_probability 0.7 and forced_answer_probability
// 0.4 the true response behind an answer is 1 with probability: symmetric,
// answer 1: 0.7, answer 0: 0.3; forced, answer 1: 0.41 / 0.47, answer 0:
// 1 - 0.44 / 0.53.  20000 cells per case: sd of the fraction below 0.0036;
// tolerance 4.5 sds.  Every latent response lies on its true response's side.
TEST(DrawTrueAndLatentResponsesBinary, DesignCellsDrawTheTrueResponseFromItsPosterior) {
  struct Case { int mode; double answer; double p_true_one; };
  const Case cases[] = {{0, 1.0, 0.7}, {0, 0.0, 0.3}, {1, 1.0, 0.41 / 0.47},
                        {1, 0.0, 1.0 - 0.44 / 0.53}};
  const std::int32_t N = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", answer " << c.answer);
    RunFixture f(sizes_of(N, 1, 1));
    f.host.item_slopes = {1.0};
    MatrixView design = f.host.design_view();
    for (index_t i = 1; i <= N; ++i) {
      design(i, 1) = 1.0;
      f.host.responses_view()(i, 1) = c.answer;
    }
    design(N + 1, 1) = c.mode;
    design(N + 2, 1) = 0.7;
    design(N + 3, 1) = 0.4;
    RunState& s = f.start();
    draw(s);
    EXPECT_EQ(uniforms_drawn(), 2u * N);
    double ones = 0.0;
    for (index_t i = 1; i <= N; ++i) {
      const double t = s.measurement.true_responses(i, 1);
      ones += t;
      EXPECT_TRUE(t == 1.0 ? s.measurement.latent_responses(i, 1) > 0.0
                           : s.measurement.latent_responses(i, 1) < 0.0);
    }
    const double sd = std::sqrt(c.p_true_one * (1.0 - c.p_true_one) / N);
    EXPECT_NEAR(ones / N, c.p_true_one, 4.5 * sd);
  }
}

// An exact replay of design cells away from eta = 0 (Pr from about 0.1 to 0.9,
// so R and Pr differ), both designs, both answers, among ordinary and missing
// cells, imputing.  Per design cell the first uniform decides the true
// response and the second sets the truncation; a missing cell at the first
// call (true code 9) takes just its imputation normal, Z = eta + N.
TEST(DrawTrueAndLatentResponsesBinary, DesignCellsReplayTheirTwoUniformsAwayFromEtaZero) {
  const double pt = 0.7, pf = 0.4, l = 1.0 - pt, m = pf * l, o = (1.0 - pf) * l;
  const double d = pt - l, u = pt + o, v = pt + m;
  // Rows 1..4 group 1, 5..8 group 2.  Item 1: design cells but row 8; item 2:
  // design cells in rows 1..3 and 6; 9 marks a missing response.
  const std::vector<double> responses = {1, 0, 1, 0, 1, 0, 9, 1, 0, 1, 9, 1, 0, 1, 0, 9};
  const std::vector<double> flags = {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0};
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    RunFixture f(sizes_of(8, 2, 2));
    f.host.group_sizes = {4.0, 4.0};
    f.host.item_slopes = {1.0, 1.2, 0.8, 1.5};
    f.host.person_traits = {0.84, -0.84, 1.5, -1.2, 0.3, 2.0, -0.5, 0.1};
    f.host.responses = responses;
    MatrixView design = f.host.design_view();
    for (index_t j = 1; j <= 2; ++j)
      for (index_t i = 1; i <= 8; ++i) design(i, j) = flags[static_cast<std::size_t>(8 * (j - 1) + i - 1)];
    design(9, 1) = mode;
    design(10, 1) = pt;
    design(11, 1) = pf;
    f.host.run_record_view()(1, 6) = 0.0;  // impute
    RunState& s = f.start();
    s.items.item_intercepts(1, 1) = -0.2;
    s.items.item_intercepts(2, 1) = 0.4;
    s.items.item_intercepts(1, 2) = 0.3;
    s.items.item_intercepts(2, 2) = -0.5;
    for (index_t i = 1; i <= 8; ++i)
      for (index_t j = 1; j <= 2; ++j)
        s.measurement.testlet_offsets(i, j) = 0.05 * static_cast<double>(i) - 0.1 * static_cast<double>(j);
    draw(s);
    const std::int32_t after = random_stream_state();

    RNSET(rng_seed);
    int decided_by_the_posterior = 0;  // cells where swapping R and Pr flips the outcome
    for (index_t j = 1; j <= 2; ++j)
      for (index_t i = 1; i <= 8; ++i) {
        const index_t g = i <= 4 ? 1 : 2;
        const double y = responses[static_cast<std::size_t>(8 * (j - 1) + i - 1)];
        const bool design_cell = flags[static_cast<std::size_t>(8 * (j - 1) + i - 1)] == 1.0;
        const double eta = eta_of(s, i, j, g);
        const double Pr = normal_cdf(eta), R = 1.0 - Pr;
        double truth = y;
        if (design_cell && y != 9.0) {
          // P(true = answer | answer): symmetric (R pt)/(R pt + Pr l),
          // (Pr pt)/(Pr pt + R l); forced (R u)/(R u + Pr o), (Pr v)/(Pr v + R m).
          const auto kept = [&](double pr, double r) {
            if (mode == 0) return y == 0.0 ? (r * pt) / (pt - pr * d) : (pr * pt) / (pr * d + l);
            return y == 0.0 ? (r * u) / (r * pt + o) : (pr * v) / (pr * pt + m);
          };
          const double U = uniform_deviate();
          truth = U < kept(Pr, R) ? y : 1.0 - y;
          if ((U < kept(Pr, R)) != (U < kept(R, Pr))) ++decided_by_the_posterior;
        }
        if (y != 9.0) {
          const double U = uniform_deviate();
          const double p = truth == 1.0 ? R + Pr * U : R * U;
          EXPECT_EQ(s.measurement.true_responses(i, j), truth) << i << "," << j;
          EXPECT_EQ(s.measurement.latent_responses(i, j), eta + DNORIN(p)) << i << "," << j;
          EXPECT_EQ(s.data.responses(i, j), y);
        } else {
          const double z = eta + normal_deviate();
          EXPECT_EQ(s.measurement.latent_responses(i, j), z) << i << "," << j;
          EXPECT_EQ(s.data.responses(i, j), z > 0.0 ? 1.0 : 0.0);
          EXPECT_EQ(s.measurement.true_responses(i, j), z > 0.0 ? 1.0 : 0.0);
        }
      }
    EXPECT_EQ(random_stream_state(), after);  // no draw left over
    EXPECT_GT(decided_by_the_posterior, 0);
  }
}

// truth_probability 1 reproduces every answer in both designs; a mode other
// than 0 and 1 draws nothing at design cells and keeps the true response.
TEST(DrawTrueAndLatentResponsesBinary, CertainTruthAndUnknownModesKeepTheAnswers) {
  struct Case { double mode; double truth_probability; std::uint64_t uniforms; };
  for (const Case c : {Case{0, 1.0, 16}, Case{1, 1.0, 16}, Case{2, 0.7, 8}}) {
    RunFixture f(sizes_of(8, 1, 1));
    f.host.responses = {1, 0, 1, 1, 0, 0, 1, 0};
    f.host.person_traits = {-2, -1, -0.5, 0, 0.5, 1, 2, 3};
    MatrixView design = f.host.design_view();
    for (index_t i = 1; i <= 8; ++i) design(i, 1) = 1.0;
    design(9, 1) = c.mode;
    design(10, 1) = c.truth_probability;
    design(11, 1) = 0.4;
    RunState& s = f.start();
    draw(s);
    EXPECT_EQ(uniforms_drawn(), c.uniforms) << "mode " << c.mode;
    for (index_t i = 1; i <= 8; ++i)
      EXPECT_EQ(s.measurement.true_responses(i, 1), f.host.responses_view()(i, 1)) << i;
  }
}

// A true 1 far below its linear predictor (eta = -12, -40) and a true 0 far
// above it (eta = 12, 40): the probability of the truncation region rounds to
// 0 next to 1, yet the latent responses come out finite on the right side of
// 0, from one uniform each as everywhere else.
TEST(DrawTrueAndLatentResponsesBinary, FarTailCellsGetFiniteLatentResponsesOnTheirSide) {
  RunFixture f(sizes_of(4, 1, 1));
  f.host.responses = {1, 0, 1, 0};
  f.host.person_traits = {-12.0, 12.0, -40.0, 40.0};
  RunState& s = f.start();
  draw(s);
  EXPECT_EQ(uniforms_drawn(), 4u);
  const VectorView z = s.measurement.latent_responses.column(1);
  for (index_t i = 1; i <= 4; ++i) ASSERT_TRUE(std::isfinite(z(i))) << i;
  EXPECT_GT(z(1), 0.0);
  EXPECT_LT(z(2), 0.0);
  EXPECT_GT(z(3), 0.0);
  EXPECT_LT(z(4), 0.0);
  // The overshoot beyond 0 is about 1/|eta| (the tail's exponential scale).
  EXPECT_LT(z(1), 1.0);
  EXPECT_GT(z(2), -1.0);

  // And a whole run that starts there goes on to finite draws.
  testing::HostProblem p(sizes_of(4, 1, 1));
  p.responses = {1, 0, 1, 0};
  p.person_traits = {-12.0, 12.0, -40.0, 40.0};
  p.call();
  for (const double x : p.person_traits) EXPECT_TRUE(std::isfinite(x));
  EXPECT_TRUE(std::isfinite(p.item_slopes[0]) && std::isfinite(p.item_thresholds[0]));
}

// Groups larger than a block of rows for the distribution functions, with
// every kind of cell mixed in: ordinary and design cells under both designs,
// missing cells imputed, far-tail cells on both sides (traits of +-40 at the
// rows that end and start blocks and groups), a first block of complete data
// and ordinary cells only, and over
// two calls, so that imputed cells enter the second as answered ones.  Each
// call is replayed cell by cell, items, groups, rows, from the stream state it
// started from: every value written and the stream state after it agree
// exactly.
TEST(DrawTrueAndLatentResponsesBinary, LargeGroupsReplayCellByCellOverTwoCalls) {
  // Group 1 fills one block and part of a second, group 2 starts inside its
  // own first block.
  const std::int32_t B = static_cast<std::int32_t>(cells_per_block);
  const std::int32_t N1 = B + 200, N = N1 + B + 100, J = 3;
  const double pt = 0.7, pf = 0.4;
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    RunFixture f(sizes_of(N, J, 2));
    f.host.group_sizes = {static_cast<double>(N1), static_cast<double>(N - N1)};
    f.host.item_slopes = {1.0, 0.7, 1.3, 1.1, 0.9, 1.6};
    MatrixView design = f.host.design_view();
    MatrixView y = f.host.responses_view();
    for (index_t i = 1; i <= N; ++i) {
      f.host.person_traits[static_cast<std::size_t>(i - 1)] = std::sin(0.37 * static_cast<double>(i)) * 2.0;
      for (index_t j = 1; j <= J; ++j) {
        const index_t k = i * 7 + j * 3;
        // Group 1's first block complete and without design cells.
        const bool plain = i <= B;
        y(i, j) = k % 11 == 0 && !plain ? 9.0 : static_cast<double>(k % 2);
        design(i, j) = k % 5 == 0 && !plain ? 1.0 : 0.0;
      }
    }
    for (const index_t i : {1, B - 1, B, B + 1, N1, N1 + 1, N1 + B, N1 + B + 1, N})
      f.host.person_traits[static_cast<std::size_t>(i - 1)] = i % 2 == 0 ? 40.0 : -40.0;
    design(N + 1, 1) = mode;
    design(N + 2, 1) = pt;
    design(N + 3, 1) = pf;
    f.host.run_record_view()(1, 6) = 0.0;  // impute
    RunState& s = f.start();
    for (index_t j = 1; j <= J; ++j) {
      s.items.item_intercepts(1, j) = 0.2 * static_cast<double>(j) - 0.3;
      s.items.item_intercepts(2, j) = -0.1 * static_cast<double>(j);
      for (index_t i = 1; i <= N; ++i)
        s.measurement.testlet_offsets(i, j) = 0.01 * static_cast<double>((i + j) % 7);
    }
    const ConstMatrixView mask = s.data.observed_mask;
    const double l = 1.0 - pt, m = pf * l, o = (1.0 - pf) * l, d = pt - l, u = pt + o, v = pt + m;

    int far_tail_cells = 0;
    for (int call = 1; call <= 2; ++call) {
      SCOPED_TRACE(::testing::Message() << "call " << call);
      const std::int32_t start = random_stream_state();
      std::vector<double> responses(s.data.responses.data(), s.data.responses.data() + N * J);
      std::vector<double> truth(s.measurement.true_responses.data(),
                                s.measurement.true_responses.data() + N * J);
      draw(s);
      const std::int32_t after = random_stream_state();

      RNSET(start);
      for (index_t j = 1; j <= J; ++j)
        for (index_t i = 1; i <= N; ++i) {
          const index_t g = i <= N1 ? 1 : 2;
          const std::size_t at = static_cast<std::size_t>((i - 1) + N * (j - 1));
          const double eta = eta_of(s, i, j, g);
          const double Pr = normal_cdf(eta), R = 1.0 - Pr;
          if (design(i, j) != 1.0) {
            truth[at] = responses[at];
          } else if (responses[at] == 0.0 || responses[at] == 1.0) {
            const double a = responses[at];
            const double kept = mode == 0 ? (a == 0.0 ? (R * pt) / (pt - Pr * d) : (Pr * pt) / (Pr * d + l))
                                          : (a == 0.0 ? (R * u) / (R * pt + o) : (Pr * v) / (Pr * pt + m));
            truth[at] = uniform_deviate() < kept ? a : 1.0 - a;
          }
          double p = 0.5, U = 0.5;
          if (truth[at] == 0.0 || truth[at] == 1.0) {
            U = uniform_deviate();
            p = truth[at] == 1.0 ? R + Pr * U : R * U;
          }
          double z;
          if (mask(i, j) == 1.0) {
            if (p == 0.0 || p == 1.0) ++far_tail_cells;
            z = eta + (truth[at] == 1.0 ? normal_above_by_inversion(p, -eta, U)
                                        : normal_below_by_inversion(p, -eta, U));
          } else {
            z = eta + normal_deviate();
            responses[at] = truth[at] = z > 0.0 ? 1.0 : 0.0;
          }
          ASSERT_EQ(s.measurement.latent_responses(i, j), z) << i << "," << j;
          ASSERT_EQ(s.measurement.true_responses(i, j), truth[at]) << i << "," << j;
          ASSERT_EQ(s.data.responses(i, j), responses[at]) << i << "," << j;
        }
      EXPECT_EQ(random_stream_state(), after);
      RNSET(after);
    }
    EXPECT_GT(far_tail_cells, 8);
  }
}


// An observed cell whose true code is neither 0 nor 1 (outside well-formed
// data: here a design cell under an unknown mode keeping a true code of 9)
// draws nothing and takes no new truncation: it inverts the p of the last
// cell that drew one, on that cell's side, also when that cell ended a block
// of ordinary cells, the previous item's column.  Rows 1-3 of item 1 are
// ordinary; (1, 2) is the odd cell, (2, 2) and (3, 2) ordinary again.
TEST(DrawTrueAndLatentResponsesBinary, ObservedCellWithoutATrueCodeInvertsTheLastTruncation) {
  RunFixture f(sizes_of(3, 2, 1));
  f.host.responses = {1, 0, 1, 1, 0, 1};
  f.host.person_traits = {-0.7, 0.4, 1.2};
  f.host.item_slopes = {0.9, 1.4};
  MatrixView design = f.host.design_view();
  design(1, 2) = 1.0;
  design(4, 1) = 2.0;  // mode: no design draws
  RunState& s = f.start();
  s.measurement.true_responses(1, 2) = 9.0;
  draw(s);
  EXPECT_EQ(uniforms_drawn(), 5u);

  RNSET(rng_seed);
  double last_p = 0.0;
  for (index_t i = 1; i <= 3; ++i) {
    const double eta = eta_of(s, i, 1, 1), Pr = normal_cdf(eta), R = 1.0 - Pr;
    const double u = uniform_deviate();
    last_p = f.host.responses_view()(i, 1) == 1.0 ? R + Pr * u : R * u;
  }
  EXPECT_EQ(s.measurement.latent_responses(1, 2), eta_of(s, 1, 2, 1) + DNORIN(last_p));
  EXPECT_EQ(s.measurement.true_responses(1, 2), 9.0);
}

}  // namespace
}  // namespace vk
