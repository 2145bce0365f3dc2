#include "sampler/draw_item_parameters_binary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/dense_matrix.h"
#include "numeric/deviates.h"
#include "numeric/normal_distribution.h"
#include "numeric/random_stream.h"
#include "tests/support/run_fixture.h"

namespace vk {
namespace {

using testing::ProblemSizes;
using testing::sizes_of;
using testing::RunFixture;

void draw(RunState& s) {
  draw_item_parameters_binary(s.sizes, s.options, s.data, s.measurement, s.items);
}

// Traits spread evenly over [centre - 2, centre + 2] and latent responses
// Z = slope theta - intercept + a small deterministic wiggle, for every item.
void set_regression(RunState& s, double slope, double intercept, double centre = 0.0) {
  const index_t N = s.sizes.n_persons;
  for (index_t i = 1; i <= N; ++i) {
    const double theta =
        centre - 2.0 + 4.0 * static_cast<double>(i - 1) / static_cast<double>(N - 1);
    s.measurement.person_traits(i) = theta;
    for (index_t j = 1; j <= s.sizes.n_items; ++j)
      s.measurement.latent_responses(i, j) =
          slope * theta - intercept + 0.3 * std::sin(static_cast<double>(7 * i + j));
  }
}

// Advances a replay of the stream by one bivariate normal row.
void skip_pair() {
  double r[4] = {1.0, 0.0, 0.0, 1.0}, z[2];
  DRNMVN(ConstMatrixView(r, 2, 2), VectorView(z, 2));
}

// A replayed (slope, intercept) pair, and the pair the same normal row gives
// when V is made symmetric the other way round, from its (2,1) entry.
struct ReplayedPair {
  double a, b, a_other, b_other;
};

// The pair of item j over rows first..last (masked cells out) with the prior
// N((sm, im), diag(sv, iv)), from the next bivariate normal row of the
// stream: A = [[Sxx + 1/sv, -Sx], [-Sx, n + 1/iv]], V = .i.(A) as returned,
// m = V v, v = (Sxz + sm/sv, -Sz + im/iv), then V(2,1) := V(1,2) and the row
// from the Cholesky factor of V.
ReplayedPair replay_pair(const RunState& s, index_t first, index_t last, index_t j, double sv,
                         double iv, double sm, double im) {
  double Sxx = 0, Sx = 0, Sz = 0, Sxz = 0, n = 0;
  for (index_t i = first; i <= last; ++i) {
    const double w = s.data.observed_mask(i, j);
    const double X = (s.measurement.person_traits(i) - s.measurement.testlet_offsets(i, j)) * w;
    const double Z = s.measurement.latent_responses(i, j);
    Sxx += X * X;
    Sx += X;
    Sz += Z;
    Sxz += X * Z;
    n += w;
  }
  double A[4] = {Sxx + 1.0 / sv, -Sx, -Sx, n + 1.0 / iv};
  double V[4], v[2] = {Sxz + sm / sv, -Sz + im / iv}, m[2], R[4], z[2];
  inverse_matrix(ConstMatrixView(A, 2, 2), MatrixView(V, 2, 2));
  matrix_times_vector(ConstMatrixView(V, 2, 2), ConstVectorView(v, 2), VectorView(m, 2));
  double V_other[4] = {V[0], V[1], V[1], V[3]}, R_other[4], z_other[2];
  CHOL(ConstMatrixView(V_other, 2, 2), MatrixView(R_other, 2, 2));
  const std::int32_t row_start = random_stream_state();
  DRNMVN(ConstMatrixView(R_other, 2, 2), VectorView(z_other, 2));
  RNSET(row_start);
  V[1] = V[2];
  CHOL(ConstMatrixView(V, 2, 2), MatrixView(R, 2, 2));
  DRNMVN(ConstMatrixView(R, 2, 2), VectorView(z, 2));
  return {m[0] + z[0], m[1] + z[1], m[0] + z_other[0], m[1] + z_other[1]};
}

// One group: hypervariances 1e5, one uniform then one normal for hypermeans
// shared by all items (the mean slope plus sqrt(1e5) times a normal truncated
// below at Phi^{-1}(1 - Phi(1)) = -1, the mean intercept plus sqrt(1e5) times
// a normal), group_sizes(1) := n_persons, then one pair per item, replayed.
// The traits lie on [0, 4], so slope and intercept are strongly correlated
// and the LU inverse of A differs from its transpose in the last bit: the
// draws show which of V(1,2) and V(2,1) the symmetric V keeps.
TEST(DrawItemParametersBinary, OneGroupUsesTheVaguePriorAndResetsTheGroupSize) {
  RunFixture f(sizes_of(200, 3, 1));
  f.host.group_sizes = {7.0};
  f.host.item_slopes = {0.8, 1.1, 1.7};
  f.host.item_thresholds = {0.3, -0.6, 1.2, 0.0};
  RunState& s = f.start();
  set_regression(s, 1.0, 0.0, 2.0);
  draw(s);
  const std::int32_t after = random_stream_state();

  RNSET(rng_seed);
  const double q1 = 1.0f - ANORDF(1.0f);
  const double u = uniform_deviate();
  const double slope_hypermean = (0.8 + 1.1 + 1.7) / 3 + std::sqrt(1e5) * DNORIN(u * (1.0 - q1) + q1);
  const double intercept_hypermean = (0.3 - 0.6 + 1.2) / 3 + std::sqrt(1e5) * normal_deviate();
  int pairs_showing_the_symmetrisation = 0;
  for (index_t j = 1; j <= 3; ++j) {
    const ReplayedPair pair = replay_pair(s, 1, 200, j, 1e5, 1e5, slope_hypermean, intercept_hypermean);
    EXPECT_EQ(s.items.item_slopes(1, j), pair.a) << j;
    EXPECT_EQ(s.items.item_intercepts(1, j), pair.b) << j;
    pairs_showing_the_symmetrisation += pair.a_other != pair.a || pair.b_other != pair.b;
    EXPECT_EQ(s.items.slope_hypervariance(j), 100000.0);
    EXPECT_EQ(s.items.intercept_hypervariance(j), 100000.0);
    EXPECT_DOUBLE_EQ(s.items.slope_hypermean(j), slope_hypermean);
    EXPECT_DOUBLE_EQ(s.items.intercept_hypermean(j), intercept_hypermean);
  }
  EXPECT_EQ(random_stream_state(), after);
  EXPECT_EQ(s.data.group_sizes(1), 200.0);
  EXPECT_GT(pairs_showing_the_symmetrisation, 0);
}

// The pair (a, b) of a group and item follows the bivariate normal full
// conditional of the regression Z = a theta - b + e: with the vague prior its
// mean solves the normal equations and its covariance is their inverse.
// 4000 draws on fixed data; means within 4.5 sds of the mean of 4000 draws,
// variances and covariance within 4.5 sds of a sample covariance
// (about sqrt(2/4000) relative).
TEST(DrawItemParametersBinary, PairsFollowTheirBivariateFullConditional) {
  const index_t N = 60;
  RunFixture f(sizes_of(N, 1, 1));
  RunState& s = f.start();
  set_regression(s, 0.9, 0.4);
  double Sxx = 0, Sx = 0, Sz = 0, Sxz = 0;
  for (index_t i = 1; i <= N; ++i) {
    const double x = s.measurement.person_traits(i), z = s.measurement.latent_responses(i, 1);
    Sxx += x * x;
    Sx += x;
    Sz += z;
    Sxz += x * z;
  }
  // A = [[Sxx, -Sx], [-Sx, N]] (prior precision 1e-5 neglected), v = (Sxz, -Sz).
  const double det = Sxx * N - Sx * Sx;
  const double V11 = N / det, V22 = Sxx / det, V12 = Sx / det;
  const double m1 = V11 * Sxz + V12 * -Sz, m2 = V12 * Sxz + V22 * -Sz;

  const int draws = 4000;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int k = 0; k < draws; ++k) {
    draw(s);
    const double a = s.items.item_slopes(1, 1), b = s.items.item_intercepts(1, 1);
    sa += a;
    sb += b;
    saa += a * a;
    sbb += b * b;
    sab += a * b;
  }
  const double ma = sa / draws, mb = sb / draws;
  const double vaa = saa / draws - ma * ma, vbb = sbb / draws - mb * mb, vab = sab / draws - ma * mb;
  EXPECT_NEAR(ma, m1, 4.5 * std::sqrt(V11 / draws));
  EXPECT_NEAR(mb, m2, 4.5 * std::sqrt(V22 / draws));
  const double rel = 4.5 * std::sqrt(2.0 / draws);
  EXPECT_NEAR(vaa, V11, rel * V11);
  EXPECT_NEAR(vbb, V22, rel * V22);
  EXPECT_NEAR(vab, V12, rel * std::sqrt(V11 * V22));
}

// Several groups, per item: gamma, gamma, uniform, normal.  400 groups of one
// person: item 1 has equal slopes and intercepts in every group (SS = 0), so
// its hypervariances are 0.01f / G, about 5e-5, plus the floor 1e-4f; item 2
// varies.  The slope hypermean inverts the uniform on the positive part of
// N(ma, sv / D), the intercept hypermean is mb + sqrt(iv / D) N.
TEST(DrawItemParametersBinary, SeveralGroupsDrawHyperparametersInOrderWithTheirFloor) {
  const std::int32_t D = 400;
  RunFixture f(sizes_of(D, 2, D));
  for (index_t g = 0; g < D; ++g) {
    f.host.item_slopes[g] = 1.2;
    f.host.item_slopes[D + g] = 0.5 + 0.002 * static_cast<double>(g);
  }
  RunState& s = f.start();
  for (index_t g = 1; g <= D; ++g) {
    s.items.item_intercepts(g, 1) = -0.3;
    s.items.item_intercepts(g, 2) = std::cos(static_cast<double>(g));
  }
  set_regression(s, 1.0, 0.0);
  std::vector<double> a_before(s.items.item_slopes.data(), s.items.item_slopes.data() + 2 * D);
  std::vector<double> b_before(s.items.item_intercepts.data(), s.items.item_intercepts.data() + 2 * D);
  draw(s);

  RNSET(rng_seed);
  const double floor = 1e-4f, increment = 0.01f;
  for (index_t j = 1; j <= 2; ++j) {
    double ma = 0, mb = 0, ssa = 0, ssb = 0;
    for (index_t g = 0; g < D; ++g) {
      ma += a_before[g + D * (j - 1)] / D;
      mb += b_before[g + D * (j - 1)] / D;
    }
    for (index_t g = 0; g < D; ++g) {
      ssa += std::pow(a_before[g + D * (j - 1)] - ma, 2);
      ssb += std::pow(b_before[g + D * (j - 1)] - mb, 2);
    }
    const auto hypervariance = [&](double ss) {
      const double v = 1.0 / (DRNGAM(D * 0.5 + 1.0) / (0.5 * ss + increment));
      return v < floor ? v + floor : v;
    };
    const double sv = hypervariance(ssa), iv = hypervariance(ssb);
    if (j == 1) { EXPECT_LT(sv, 2 * floor); }  // floored
    EXPECT_NEAR(s.items.slope_hypervariance(j), sv, 1e-15 * sv);
    EXPECT_NEAR(s.items.intercept_hypervariance(j), iv, 1e-15 * iv);
    const double sd = std::sqrt(sv / D);
    const double q = 1.0 - normal_cdf(ma / sd);
    const double u = uniform_deviate();
    EXPECT_NEAR(s.items.slope_hypermean(j), ma + sd * DNORIN(u * (1.0 - q) + q), 1e-12);
    EXPECT_NEAR(s.items.intercept_hypermean(j), mb + std::sqrt(iv / D) * normal_deviate(), 1e-12);
  }
}

// Two groups of unequal size (3 and 5 rows), two items, testlet offsets and a
// masked cell: an exact replay of the whole stream.  Stage 1, per item: gamma
// (slope), gamma (intercept), the uniform of the truncated slope hypermean,
// the normal of the intercept hypermean.  Then groups outermost, items
// inside: m = V v with V the inverse of A as returned, V made symmetric from
// its (1,2) entry, one bivariate normal row from its Cholesky factor.
TEST(DrawItemParametersBinary, TwoGroupsReplayHyperparametersThenPairsGroupByGroup) {
  const index_t N = 8;
  RunFixture f(sizes_of(N, 2, 2));
  f.host.group_sizes = {3.0, 5.0};
  f.host.item_slopes = {0.9, 1.4, 1.1, 0.6};  // (g, j) column-major
  RunState& s = f.start();
  s.items.item_intercepts(1, 1) = 0.2;
  s.items.item_intercepts(2, 1) = -0.5;
  s.items.item_intercepts(1, 2) = 0.7;
  s.items.item_intercepts(2, 2) = 0.1;
  set_regression(s, 1.0, 0.2);
  for (index_t i = 1; i <= N; ++i)
    for (index_t j = 1; j <= 2; ++j)
      s.measurement.testlet_offsets(i, j) = 0.3 * std::cos(static_cast<double>(5 * i + j));
  s.data.observed_mask(2, 2) = 0.0;  // group 1, item 2
  s.measurement.latent_responses(2, 2) = 0.0;
  double a0[2][2], b0[2][2];  // [g][j] before the step
  for (index_t g = 1; g <= 2; ++g)
    for (index_t j = 1; j <= 2; ++j) {
      a0[g - 1][j - 1] = s.items.item_slopes(g, j);
      b0[g - 1][j - 1] = s.items.item_intercepts(g, j);
    }
  draw(s);
  const std::int32_t after = random_stream_state();

  RNSET(rng_seed);
  const double floor = 1e-4f, increment = 0.01f;
  double sm[2], im[2], sv[2], iv[2];
  for (int j = 0; j < 2; ++j) {
    const double ma = (a0[0][j] + a0[1][j]) / 2.0, mb = (b0[0][j] + b0[1][j]) / 2.0;
    const double ssa = (a0[0][j] - ma) * (a0[0][j] - ma) + (a0[1][j] - ma) * (a0[1][j] - ma);
    const double ssb = (b0[0][j] - mb) * (b0[0][j] - mb) + (b0[1][j] - mb) * (b0[1][j] - mb);
    const auto hypervariance = [&](double ss) {
      const double v = 1.0 / (DRNGAM(2 * 0.5 + 1.0) * (1.0 / (0.5 * ss + increment)));
      return v < floor ? v + floor : v;
    };
    sv[j] = hypervariance(ssa);
    iv[j] = hypervariance(ssb);
    const double sd = std::sqrt(sv[j] / 2.0);
    const double q = 1.0 - normal_cdf(ma / sd);
    sm[j] = ma + sd * DNORIN(uniform_deviate() * (1.0 - q) + q);
    im[j] = mb + std::sqrt(iv[j] / 2.0) * normal_deviate();
    EXPECT_EQ(s.items.slope_hypervariance(j + 1), sv[j]) << j + 1;
    EXPECT_EQ(s.items.intercept_hypervariance(j + 1), iv[j]) << j + 1;
    EXPECT_EQ(s.items.slope_hypermean(j + 1), sm[j]) << j + 1;
    EXPECT_EQ(s.items.intercept_hypermean(j + 1), im[j]) << j + 1;
  }
  for (index_t g = 1; g <= 2; ++g) {
    const index_t first = g == 1 ? 1 : 4, last = g == 1 ? 3 : 8;
    for (index_t j = 1; j <= 2; ++j) {
      const ReplayedPair pair =
          replay_pair(s, first, last, j, sv[j - 1], iv[j - 1], sm[j - 1], im[j - 1]);
      ASSERT_GT(pair.a, 0.0);  // no redraw
      ASSERT_LT(pair.a, 5.0);  // no cap
      EXPECT_EQ(s.items.item_slopes(g, j), pair.a) << g << "," << j;
      EXPECT_EQ(s.items.item_intercepts(g, j), pair.b) << g << "," << j;
    }
  }
  EXPECT_EQ(random_stream_state(), after);
  EXPECT_EQ(s.data.group_sizes(1), 3.0);
}

// With several groups slopes are capped at 5, with one group not; a slope
// whose full conditional lies far below 0 is redrawn 101 times with its
// intercept and then stands, negative; a positive first draw takes one row.
TEST(DrawItemParametersBinary, SlopeCapAndRedrawRule) {
  for (const std::int32_t D : {1, 2}) {
    RunFixture f(sizes_of(200, 1, D));
    f.host.item_slopes = D == 1 ? std::vector<double>{10.0} : std::vector<double>{10.0, 12.0};
    RunState& s = f.start();
    set_regression(s, 10.0, 0.0);
    draw(s);
    for (index_t g = 1; g <= D; ++g) {
      if (D == 1)
        EXPECT_GT(s.items.item_slopes(g, 1), 9.0);
      else
        EXPECT_EQ(s.items.item_slopes(g, 1), 5.0);
    }
  }
  struct Case { double slope; int rows; };
  for (const Case c : {Case{-3.0, 102}, Case{3.0, 1}}) {
    RunFixture f(sizes_of(200, 1, 1));
    RunState& s = f.start();
    set_regression(s, c.slope, 0.0);
    draw(s);
    const std::int32_t after = random_stream_state();
    EXPECT_EQ(s.items.item_slopes(1, 1) < 0.0, c.slope < 0.0);
    RNSET(rng_seed);
    uniform_deviate();
    normal_deviate();
    for (int k = 0; k < c.rows; ++k) skip_pair();
    EXPECT_EQ(random_stream_state(), after) << c.slope;
  }
}

// Masked cells drop out exactly: a run with two extra masked persons (latent
// response 0, any trait) draws the same pair as a run without them.
TEST(DrawItemParametersBinary, MaskedCellsDropOutOfTheFullConditional) {
  std::vector<double> pairs[2];
  for (const std::int32_t N : {6, 8}) {
    RunFixture f(sizes_of(N, 2, 1));
    RunState& s = f.start();
    for (index_t i = 1; i <= N; ++i) {
      s.measurement.person_traits(i) = i <= 6 ? 0.3 * static_cast<double>(i) - 1.0 : 5.0;
      for (index_t j = 1; j <= 2; ++j) {
        s.measurement.latent_responses(i, j) = i <= 6 ? std::sin(static_cast<double>(i + 3 * j)) : 0.0;
        if (i > 6) s.data.observed_mask(i, j) = 0.0;
      }
    }
    draw(s);
    pairs[N == 8].assign(s.items.item_slopes.data(), s.items.item_slopes.data() + 2);
    pairs[N == 8].insert(pairs[N == 8].end(), s.items.item_intercepts.data(),
                         s.items.item_intercepts.data() + 2);
  }
  EXPECT_EQ(pairs[0], pairs[1]);
}

// Mode 4 with several groups gives the slope hypermeans geometric mean 1 and
// the intercept hypermeans mean 0; mode 5 only centres the intercepts; with
// one group neither acts.
TEST(DrawItemParametersBinary, HypermeanIdentificationModes) {
  struct Case { int mode; std::int32_t D; bool geometric; bool centred; };
  for (const Case c : {Case{4, 2, true, true}, Case{5, 2, false, true}, Case{4, 1, false, false}}) {
    RunFixture f(sizes_of(40, 3, c.D));
    for (std::size_t k = 0; k < f.host.item_slopes.size(); ++k)
      f.host.item_slopes[k] = 0.7 + 0.2 * static_cast<double>(k);
    f.host.run_record_view()(1, 3) = c.mode;
    RunState& s = f.start();
    set_regression(s, 1.0, 0.5);
    draw(s);
    double product = 1.0, sum = 0.0;
    for (index_t j = 1; j <= 3; ++j) {
      product *= s.items.slope_hypermean(j);
      sum += s.items.intercept_hypermean(j);
    }
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", D " << c.D);
    EXPECT_EQ(std::abs(product - 1.0) < 1e-6, c.geometric);
    EXPECT_EQ(std::abs(sum) < 1e-12, c.centred);
  }
}

// Every group's slopes of an item at -1 (SS = 0, so sd is about 0.05 and the
// positive part of N(-1, sd^2) lies 20 sds out): the inversion probability
// rounds to 1, and the tail-stable form still gives a small positive
// hypermean, from the same four draws.
TEST(DrawItemParametersBinary, SlopeHypermeanFarInTheTailStaysPositive) {
  RunFixture f(sizes_of(40, 1, 2));
  f.host.item_slopes = {-1.0, -1.0};
  RunState& s = f.start();
  set_regression(s, 1.0, 0.0);
  draw(s);
  const double hypermean = s.items.slope_hypermean(1);
  EXPECT_GT(hypermean, 0.0);
  EXPECT_LT(hypermean, 0.05);
}

}  // namespace
}  // namespace vk
