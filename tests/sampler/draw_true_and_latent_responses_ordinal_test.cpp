#include "sampler/draw_true_and_latent_responses_ordinal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/normal_distribution.h"
#include "numeric/random_stream.h"
#include "sampler/cell_blocks.h"
#include "tests/support/run_fixture.h"

namespace vk {
namespace {

using testing::ProblemSizes;
using testing::RunFixture;
using testing::sizes_of;

constexpr double outer_bound = 1e3;

ProblemSizes ordinal_sizes(std::int32_t N, std::int32_t J, std::int32_t K, std::int32_t D = 1) {
  ProblemSizes z = sizes_of(N, J, D);
  z.n_categories = K;
  return z;
}

void draw(RunState& s) { draw_true_and_latent_responses_ordinal(s.sizes, s.data, s.items, s.measurement); }

// Item j of group g gets the finite thresholds `finite` (slots 2..K) between
// the outer bounds -1e3 and 1e3.
void set_thresholds(RunState& s, index_t j, index_t g, const std::vector<double>& finite) {
  const index_t K = s.sizes.n_categories;
  s.items.item_thresholds(j, 1, g) = -outer_bound;
  for (index_t c = 2; c <= K; ++c) s.items.item_thresholds(j, c, g) = finite[c - 2];
  s.items.item_thresholds(j, K + 1, g) = outer_bound;
}

void set_design(RunFixture& f, double mode, double pt, double pf) {
  MatrixView d = f.host.design_view();
  const index_t N = f.host.n_persons;
  d(N + 1, 1) = mode;
  d(N + 2, 1) = pt;
  d(N + 3, 1) = pf;
}

// Two groups of two persons, three items, three categories, with every kind
// of cell: ordinary observed, design observed, observed with a flag other
// than 0.0 and 1.0, missing, and missing with a design flag.  The step is
// replayed cell by cell in the order groups -> persons -> items (not items
// first):
//   observed ordinary: U, Z = mm + DNORIN(L + U (H - L)) in the reported
//     category's interval, the true category copied from the report;
//   observed design, mode 1: U0 first, the true category the first c with
//     U0 < C(c), C(c) = C(c-1) + P(c) w(c) / S, w(y) = pt + gg, w(c) = gg
//     otherwise, gg = (1 - pt) pf, S = P(y) pt + gg; then U and Z in that
//     category's interval;  mode 2: U only, the held true category kept and
//     Z in its interval (cell (3,3) holds 1 against its report 2);
//   observed, flag 0.5 or 2.0: U only, Z in the reported category's
//     interval, and the held true category (set apart from the report) is
//     not written;
//   missing, with or without a design flag: U (unused), then N, Z = mm + N
//     and the imputed category; no U0 under either mode.
// With pt 0.4 and pf 0.3 the design cells under mode 1 take categories other
// than their reports.
TEST(DrawTrueAndLatentResponsesOrdinal, VisitsGroupsPersonsItemsAndDrawsPerCellKind) {
  enum Kind { ordinary, design_cell, other_flag, missing, missing_design };
  struct Cell { index_t i, j; Kind kind; double response, flag, held; };
  // In the expected visiting order.
  const std::vector<Cell> cells = {
      {1, 1, ordinary, 2, 0.0, 0}, {1, 2, design_cell, 3, 1.0, 3},   {1, 3, other_flag, 3, 0.5, 1},
      {2, 1, missing, 9, 0.0, 0},  {2, 2, ordinary, 1, 0.0, 0},      {2, 3, missing_design, 9, 1.0, 0},
      {3, 1, design_cell, 1, 1.0, 1}, {3, 2, ordinary, 3, 0.0, 0},   {3, 3, design_cell, 2, 1.0, 1},
      {4, 1, ordinary, 2, 0.0, 0}, {4, 2, missing, 9, 0.0, 0},       {4, 3, other_flag, 2, 2.0, 3}};
  const double slopes[2][3] = {{0.8, 1.3, 0.9}, {1.1, 0.6, 1.2}};
  const double traits[4] = {0.5, -1.0, 1.5, 0.2};
  const std::vector<double> finite[2] = {{-0.5, 0.4}, {-0.2, 0.7}};
  const double pt = 0.4, pf = 0.3, gg = (1.0 - pt) * pf;

  int changed_by_the_design = 0;
  for (const double mode : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    RunFixture f(ordinal_sizes(4, 3, 3, 2));
    for (const Cell& c : cells) {
      f.host.responses_view()(c.i, c.j) = c.response;
      f.host.design_view()(c.i, c.j) = c.flag;
    }
    set_design(f, mode, pt, pf);
    for (index_t g = 1; g <= 2; ++g)
      for (index_t j = 1; j <= 3; ++j) f.host.item_slopes_view()(g, j) = slopes[g - 1][j - 1];
    f.host.person_traits = {traits[0], traits[1], traits[2], traits[3]};
    RunState& s = f.start();
    for (index_t g = 1; g <= 2; ++g)
      for (index_t j = 1; j <= 3; ++j) set_thresholds(s, j, g, finite[g - 1]);
    for (const Cell& c : cells)
      if (c.held != 0) s.measurement.true_responses(c.i, c.j) = c.held;
    draw(s);
    const std::uint64_t drawn = uniforms_drawn();

    RNSET(rng_seed);
    for (const Cell& c : cells) {
      SCOPED_TRACE(::testing::Message() << "cell (" << c.i << "," << c.j << ")");
      const index_t g = c.i <= 2 ? 1 : 2;
      const double mm = traits[c.i - 1] * slopes[g - 1][c.j - 1];
      std::vector<double> tau = {-outer_bound, finite[g - 1][0], finite[g - 1][1], outer_bound};
      index_t k = static_cast<index_t>(c.response);
      double truth = c.kind == other_flag ? c.held : c.response;
      if (c.kind == design_cell) {
        truth = c.held;
        if (mode == 1.0) {
          const double U0 = uniform_deviate();
          const auto P = [&](index_t m) { return normal_cdf(mm - tau[m - 1]) - normal_cdf(mm - tau[m]); };
          const double S = P(k) * pt + gg;
          double C = 0.0;
          for (index_t m = 1; m <= 3; ++m) {
            C = C + P(m) * (m == k ? pt + gg : gg) / S;
            if (U0 < C) {
              truth = static_cast<double>(m);
              break;
            }
          }
          changed_by_the_design += truth != c.response;
        }
        k = static_cast<index_t>(truth);
      }
      const double U = uniform_deviate();
      if (c.kind == missing || c.kind == missing_design) {
        const double Z = mm + normal_deviate();
        EXPECT_EQ(s.measurement.latent_responses(c.i, c.j), Z);
        const double category = Z < tau[1] ? 1.0 : Z < tau[2] ? 2.0 : 3.0;
        EXPECT_EQ(s.measurement.true_responses(c.i, c.j), category);
        EXPECT_EQ(s.data.responses(c.i, c.j), category);
        continue;
      }
      const double L = k == 1 ? 0.0 : normal_cdf(tau[k - 1] - mm);
      const double H = k == 3 ? 1.0 : normal_cdf(tau[k] - mm);
      EXPECT_EQ(s.measurement.latent_responses(c.i, c.j), mm + DNORIN(L + U * (H - L)));
      EXPECT_EQ(s.measurement.true_responses(c.i, c.j), truth);
      EXPECT_EQ(s.data.responses(c.i, c.j), c.response);  // the report itself is never changed
    }
    EXPECT_EQ(uniforms_drawn(), drawn);
  }
  EXPECT_GT(changed_by_the_design, 0);
}

// The true category of an observed design cell under the forced-response
// design follows Bayes' rule: prior P(c) from the model, probability of
// reporting y given c of pt [c = y] + (1 - pt) pf.  3000 cells with the same
// mm and report per case; every category's frequency within 4.5 binomial
// standard deviations of its posterior probability.  Edge cases: pt = 1 (the
// report is the truth, posterior 1 on y) and pt = 0 (the report carries no
// information, posterior = prior).  Each latent response lies in the interval
// of its drawn category.  Every other cell holds, from before, a true category
// other than its report: the posterior does not depend on the held value.
TEST(DrawTrueAndLatentResponsesOrdinal, ForcedDesignPosteriorOverCategories) {
  struct Case { double pt, pf; double reported; };
  const index_t N = 3000, K = 4;
  const double trait = 0.3;
  const std::vector<double> finite = {-0.8, 0.1, 0.9};
  for (const Case c : {Case{0.6, 0.25, 2.0}, Case{0.3, 0.25, 4.0}, Case{1.0, 0.25, 3.0},
                       Case{0.0, 0.25, 2.0}}) {
    SCOPED_TRACE(::testing::Message() << "pt " << c.pt << ", reported " << c.reported);
    RunFixture f(ordinal_sizes(static_cast<std::int32_t>(N), 1, static_cast<std::int32_t>(K)));
    for (index_t i = 1; i <= N; ++i) {
      f.host.responses_view()(i, 1) = c.reported;
      f.host.design_view()(i, 1) = 1.0;
      f.host.person_traits[i - 1] = trait;
    }
    set_design(f, 1.0, c.pt, c.pf);
    RunState& s = f.start();
    set_thresholds(s, 1, 1, finite);
    const double held_apart = static_cast<double>(static_cast<index_t>(c.reported) % K + 1);
    for (index_t i = 2; i <= N; i += 2) s.measurement.true_responses(i, 1) = held_apart;
    draw(s);

    const std::vector<double> tau = {-outer_bound, finite[0], finite[1], finite[2], outer_bound};
    std::vector<double> posterior(K);
    double total = 0.0;
    for (index_t k = 1; k <= K; ++k) {
      const double prior = normal_cdf(tau[k] - trait) - normal_cdf(tau[k - 1] - trait);
      const double report = c.pt * (k == static_cast<index_t>(c.reported) ? 1.0 : 0.0) + (1.0 - c.pt) * c.pf;
      posterior[k - 1] = prior * report;
      total += posterior[k - 1];
    }
    std::vector<double> counts(K, 0.0);
    for (index_t i = 1; i <= N; ++i) {
      const double t = s.measurement.true_responses(i, 1);
      const index_t k = static_cast<index_t>(t);
      ASSERT_TRUE(t == static_cast<double>(k) && k >= 1 && k <= K) << t;
      counts[k - 1] += 1.0;
      const double z = s.measurement.latent_responses(i, 1);
      EXPECT_TRUE(z >= tau[k - 1] && z < tau[k]) << "person " << i << ": " << z << " in category " << k;
    }
    for (index_t k = 1; k <= K; ++k) {
      const double p = posterior[k - 1] / total;
      EXPECT_NEAR(counts[k - 1] / N, p, 4.5 * std::sqrt(p * (1.0 - p) / N) + 1e-12) << "category " << k;
    }
    EXPECT_EQ(s.data.responses(1, 1), c.reported);  // the report itself is never changed
  }
}

// A category interval so far in a tail that both bounds round to 0 (category
// 1 below -20) or to 1 (category K above 20) hands DNORIN the clamp limits,
// 1e-7f and 0.9999999f widened: Z = mm - 5.199... or mm + 5.166..., outside
// the interval.
TEST(DrawTrueAndLatentResponsesOrdinal, ClampsTheInversionProbability) {
  struct Case { double response; std::vector<double> finite; double limit; };
  for (const Case& c : {Case{1.0, {-20.0, 21.0}, 1.0000000116860974e-07},
                        Case{3.0, {-21.0, 20.0}, 0.9999998807907104}}) {
    RunFixture f(ordinal_sizes(1, 1, 3));
    f.host.responses = {c.response};
    f.host.person_traits = {0.5};
    f.host.item_slopes = {0.4};
    RunState& s = f.start();
    set_thresholds(s, 1, 1, c.finite);
    draw(s);
    EXPECT_EQ(s.measurement.latent_responses(1, 1), 0.2 + DNORIN(c.limit)) << c.response;
  }
}

// A missing cell (trait 0, so Z is the normal deviate itself) imputes c - 1
// for the first slot c = 2..K+1 whose threshold exceeds Z strictly: Z equal
// to the threshold of slot 2 imputes category 2, a threshold just above Z
// category 1.  With every slot, the upper bound included, at or below Z the
// cell keeps its category: 2 from an earlier imputation stays; the 9 of the
// host (no category yet) becomes the top category 3, so that no later step
// looks up a threshold slot of category 9.
TEST(DrawTrueAndLatentResponsesOrdinal, ImputesTheFirstCategoryWhoseUpperThresholdExceedsZ) {
  RNSET(rng_seed);
  uniform_deviate();
  const double Z = normal_deviate();
  struct Case { std::vector<double> slots; double held; double imputed; };
  for (const Case& c : {Case{{-outer_bound, Z, Z + 1.0, outer_bound}, 9.0, 2.0},
                        Case{{-outer_bound, std::nextafter(Z, 10.0), Z + 1.0, outer_bound}, 9.0, 1.0},
                        Case{{-outer_bound, Z - 2.0, Z - 1.0, Z}, 2.0, 2.0},
                        Case{{-outer_bound, Z - 2.0, Z - 1.0, Z}, 9.0, 3.0}}) {
    RunFixture f(ordinal_sizes(1, 1, 3));
    f.host.responses = {9.0};
    RunState& s = f.start();
    s.data.responses(1, 1) = s.measurement.true_responses(1, 1) = c.held;
    for (index_t c2 = 1; c2 <= 4; ++c2) s.items.item_thresholds(1, c2, 1) = c.slots[c2 - 1];
    draw(s);
    EXPECT_EQ(s.measurement.latent_responses(1, 1), Z);
    EXPECT_EQ(s.data.responses(1, 1), c.imputed);
    EXPECT_EQ(s.measurement.true_responses(1, 1), c.imputed);
    EXPECT_EQ(uniforms_drawn(), 2u);
  }
}

// Groups larger than a block of persons (the step goes a block at a time),
// four categories, with ordinary, forced-design and missing cells mixed and
// traits of +-9 that push the inversion probability into its clamp, over two
// calls (imputed cells enter the second as answered ones): each call is
// replayed cell by cell, groups, persons, items, from the stream state it
// started from, and agrees exactly, stream state after it included.
TEST(DrawTrueAndLatentResponsesOrdinal, LargeGroupsReplayCellByCellOverTwoCalls) {
  // Each group is a block of whole persons and part of a second.
  const std::int32_t J = 5, K = 4;
  const std::int32_t P = static_cast<std::int32_t>(cell_block_capacity(J) / J) + 50, N = 2 * P;
  const double pt = 0.6, pf = 0.25, gg = (1.0 - pt) * pf;
  RunFixture f(ordinal_sizes(N, J, K, 2));
  f.host.group_sizes = {static_cast<double>(P), static_cast<double>(P)};
  MatrixView y = f.host.responses_view();
  MatrixView d = f.host.design_view();
  for (index_t i = 1; i <= N; ++i) {
    f.host.person_traits[static_cast<std::size_t>(i - 1)] =
        i % 37 == 0 ? (i % 2 == 0 ? 9.0 : -9.0) : 1.5 * std::sin(0.41 * static_cast<double>(i));
    for (index_t j = 1; j <= J; ++j) {
      const index_t k = 5 * i + 3 * j;
      y(i, j) = k % 9 == 0 ? 9.0 : static_cast<double>(1 + k % K);
      d(i, j) = k % 7 == 0 ? 1.0 : 0.0;
    }
  }
  set_design(f, 1.0, pt, pf);
  for (index_t g = 1; g <= 2; ++g)
    for (index_t j = 1; j <= J; ++j) f.host.item_slopes_view()(g, j) = 0.6 + 0.1 * static_cast<double>(j + g);
  RunState& s = f.start();
  for (index_t g = 1; g <= 2; ++g)
    for (index_t j = 1; j <= J; ++j)
      set_thresholds(s, j, g, {-0.8 + 0.1 * static_cast<double>(g), 0.1 * static_cast<double>(j) - 0.2, 0.9});
  const double floor_p = 1e-7f, ceiling_p = 0.9999999f;

  int clamped = 0;
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(::testing::Message() << "call " << call);
    const std::int32_t start = random_stream_state();
    std::vector<double> responses(s.data.responses.data(), s.data.responses.data() + N * J);
    std::vector<double> truth(s.measurement.true_responses.data(), s.measurement.true_responses.data() + N * J);
    draw(s);
    const std::int32_t after = random_stream_state();

    RNSET(start);
    for (index_t i = 1; i <= N; ++i)
      for (index_t j = 1; j <= J; ++j) {
        const index_t g = i <= P ? 1 : 2;
        const std::size_t at = static_cast<std::size_t>((i - 1) + N * (j - 1));
        const double mm = s.measurement.person_traits(i) * s.items.item_slopes(g, j);
        const auto tau = [&](index_t c) { return s.items.item_thresholds(j, c, g); };
        if (s.data.observed_mask(i, j) != 1.0) {
          uniform_deviate();
          const double z = mm + normal_deviate();
          index_t c = 2;
          while (c <= K + 1 && !(tau(c) > z)) ++c;
          responses[at] = truth[at] = static_cast<double>(c - 1);
          ASSERT_EQ(s.measurement.latent_responses(i, j), z) << i << "," << j;
        } else {
          if (d(i, j) == 1.0) {
            const double U0 = uniform_deviate();
            const index_t r = static_cast<index_t>(responses[at]);
            const auto P = [&](index_t c) { return normal_cdf(mm - tau(c)) - normal_cdf(mm - tau(c + 1)); };
            const double S = P(r) * pt + gg;
            double C = 0.0;
            for (index_t c = 1; c <= K; ++c) {
              C = C + P(c) * (c == r ? pt + gg : gg) / S;
              if (U0 < C) {
                truth[at] = static_cast<double>(c);
                break;
              }
            }
          } else {
            truth[at] = responses[at];
          }
          const index_t k = static_cast<index_t>(truth[at]);
          const double L = k == 1 ? 0.0 : normal_cdf(tau(k) - mm);
          const double H = k == K ? 1.0 : normal_cdf(tau(k + 1) - mm);
          double p = L + uniform_deviate() * (H - L);
          if (p > ceiling_p || p < floor_p) ++clamped;
          p = p > ceiling_p ? ceiling_p : p < floor_p ? floor_p : p;
          ASSERT_EQ(s.measurement.latent_responses(i, j), mm + DNORIN(p)) << i << "," << j;
        }
        ASSERT_EQ(s.measurement.true_responses(i, j), truth[at]) << i << "," << j;
        ASSERT_EQ(s.data.responses(i, j), responses[at]) << i << "," << j;
      }
    EXPECT_EQ(random_stream_state(), after);
    RNSET(after);
  }
  EXPECT_GT(clamped, 10);
}

// Blocks of ordinary observed cells only, one uniform each: a full block of
// whole persons and a partial one, replayed person by person, each person's
// items in turn, Z = mm + DNORIN(L + U (H - L)) with the clamp.
TEST(DrawTrueAndLatentResponsesOrdinal, OrdinaryCellsTakeTheirUniformsPersonByPerson) {
  const std::int32_t J = 7, K = 4;
  const std::int32_t N = static_cast<std::int32_t>(cell_block_capacity(J) / J) + 31;
  RunFixture f(ordinal_sizes(N, J, K));
  MatrixView y = f.host.responses_view();
  for (index_t i = 1; i <= N; ++i) {
    f.host.person_traits[static_cast<std::size_t>(i - 1)] = 1.5 * std::sin(0.37 * static_cast<double>(i));
    for (index_t j = 1; j <= J; ++j) y(i, j) = static_cast<double>(1 + (3 * i + 5 * j) % K);
  }
  for (index_t j = 1; j <= J; ++j) f.host.item_slopes_view()(1, j) = 0.5 + 0.15 * static_cast<double>(j);
  RunState& s = f.start();
  for (index_t j = 1; j <= J; ++j) set_thresholds(s, j, 1, {-0.9, 0.1 * static_cast<double>(j) - 0.3, 0.8});
  const double floor_p = 1e-7f, ceiling_p = 0.9999999f;
  const std::int32_t start = random_stream_state();
  draw(s);
  const std::int32_t after = random_stream_state();

  RNSET(start);
  for (index_t i = 1; i <= N; ++i)
    for (index_t j = 1; j <= J; ++j) {
      const double mm = s.measurement.person_traits(i) * s.items.item_slopes(1, j);
      const index_t k = static_cast<index_t>(y(i, j));
      const double L = k == 1 ? 0.0 : normal_cdf(s.items.item_thresholds(j, k, 1) - mm);
      const double H = k == K ? 1.0 : normal_cdf(s.items.item_thresholds(j, k + 1, 1) - mm);
      double p = L + uniform_deviate() * (H - L);
      p = p > ceiling_p ? ceiling_p : p < floor_p ? floor_p : p;
      ASSERT_EQ(s.measurement.latent_responses(i, j), mm + DNORIN(p)) << i << "," << j;
      ASSERT_EQ(s.measurement.true_responses(i, j), y(i, j)) << i << "," << j;
    }
  EXPECT_EQ(random_stream_state(), after);
}

}  // namespace
}  // namespace vk
