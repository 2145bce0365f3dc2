#include "sampler/compute_item_log_likelihoods_binary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "sampler/cell_blocks.h"
#include "tests/support/run_fixture.h"

namespace vk {
namespace {

using testing::ProblemSizes;
using testing::RunFixture;

constexpr double floor_prob = 4.539993096841499e-05;

ProblemSizes sizes_of(std::int32_t n_persons, std::int32_t n_items, std::int32_t n_groups,
                      std::int32_t n_clusters = 1) {
  ProblemSizes s;
  s.n_persons = n_persons;
  s.n_items = n_items;
  s.n_groups = n_groups;
  s.n_clusters = n_clusters;
  return s;
}

void compute(RunState& s) {
  compute_item_log_likelihoods_binary(s.sizes, s.options, s.data, s.measurement, s.items,
                                      s.structural, s.records);
}

// With slope 0 the linear predictor is -b whatever the trait, so p0 = 1 -
// Phi(-b) is set by the intercept.  A p0 below the floor gets the floor
// added; one above 1 - floor gets it subtracted (a shift, not a clamp);
// others are used as they are.
TEST(ComputeItemLogLikelihoodsBinary, ProbabilitiesNearZeroAndOneAreShiftedByTheFloor) {
  struct Case { double eta; double p0; };
  const double p_small = 1.0 - normal_cdf(4.753), p_large = 1.0 - normal_cdf(-4.265);
  const Case cases[] = {{4.753, p_small + floor_prob},
                        {-4.265, p_large - floor_prob},
                        {0.0, 0.5},
                        {40.0, floor_prob},
                        {-40.0, 1.0 - floor_prob}};
  for (const Case& c : cases) {
    for (const double y : {0.0, 1.0}) {
      RunFixture f(sizes_of(1, 1, 1));
      f.host.item_slopes = {0.0};
      f.host.responses = {y};
      RunState& s = f.start();
      s.items.item_intercepts(1, 1) = -c.eta;
      compute(s);
      const double expected = y == 1.0 ? vk::log(1.0 - c.p0) : vk::log(c.p0);
      EXPECT_NEAR(s.records.item_log_likelihood(1, 1), expected, 1e-12 * std::abs(expected))
          << "eta " << c.eta << ", y " << y;
    }
  }
}

// One item, slope 1, intercept 0, prior mean mu and variance v: the
// conditional trait mean is (mu / v + Z) / (1 + 1 / v), and with imputation
// the latent density is -SSz / 2 with SSz = sum (Z - m)^2.  Each person's v is
// the residual variance of the cluster holding its row, whatever the
// groups: here two groups over one cluster, and one group over two clusters.
TEST(ComputeItemLogLikelihoodsBinary, ConditionalMeansUseThePersonsClusterVariance) {
  struct Case { std::int32_t groups, clusters; std::vector<double> variances; };
  for (const Case& c : {Case{2, 1, {4.0}}, Case{1, 2, {0.5, 3.0}}, Case{2, 2, {2.0, 0.25}}}) {
    SCOPED_TRACE(::testing::Message() << "D " << c.groups << ", P " << c.clusters);
    RunFixture f(sizes_of(4, 1, c.groups, c.clusters));
    f.host.run_record_view()(1, 6) = 0.0;  // impute
    f.host.residual_variance = c.variances;
    RunState& s = f.start();
    const double Z[] = {0.8, -1.1, 2.0, 0.3}, mu[] = {0.1, -0.2, 0.5, 0.0};
    double ssz = 0.0;
    for (index_t i = 1; i <= 4; ++i) {
      s.measurement.latent_responses(i, 1) = Z[i - 1];
      s.measurement.trait_prior_mean(i) = mu[i - 1];
      const double v = c.variances[c.clusters == 1 ? 0 : (i <= 2 ? 0 : 1)];
      const double m = (mu[i - 1] / v + Z[i - 1]) / (1.0 + 1.0 / v);
      ssz += (Z[i - 1] - m) * (Z[i - 1] - m);
    }
    // Hypermeans at the item's (a, b) = (1, 0): no prior term with two groups.
    s.items.slope_hypervariance(1) = s.items.intercept_hypervariance(1) = 1.0;
    compute(s);
    double total = 0.0;
    for (index_t g = 1; g <= c.groups; ++g) total += s.records.item_latent_log_density(1, g);
    EXPECT_NEAR(total, -0.5 * ssz, 1e-13);
  }
}

// With several groups the latent density adds -1/2 of the standardised
// squared distances of the group's slope and intercept from the item's
// hypermeans; with one group it has no such term.  Without imputation it is
// 0, and a missing cell (t = 9, mask 0) adds exactly 0 to the log-likelihood.
TEST(ComputeItemLogLikelihoodsBinary, LatentDensityPriorTermAndMaskedCells) {
  for (const std::int32_t D : {1, 2}) {
    RunFixture f(sizes_of(2, 1, D));
    f.host.item_slopes = D == 1 ? std::vector<double>{1.5} : std::vector<double>{1.5, 0.5};
    f.host.run_record_view()(1, 6) = 0.0;
    RunState& s = f.start();
    s.items.item_intercepts(1, 1) = -0.4;
    s.items.slope_hypermean(1) = 1.0;
    s.items.intercept_hypermean(1) = 0.2;
    s.items.slope_hypervariance(1) = 0.5;
    s.items.intercept_hypervariance(1) = 2.0;
    compute(s);
    std::vector<double> with_prior(s.records.item_latent_log_density.data(),
                                   s.records.item_latent_log_density.data() + D);
    s.items.slope_hypermean(1) = s.items.item_slopes(1, 1);
    s.items.intercept_hypermean(1) = s.items.item_intercepts(1, 1);
    compute(s);
    const double L = D == 1 ? 0.0 : 0.5 * 0.5 / 0.5 + 0.6 * 0.6 / 2.0;
    EXPECT_NEAR(with_prior[0] - s.records.item_latent_log_density(1, 1), -0.5 * L, 1e-14) << D;
  }

  RunFixture f(sizes_of(3, 1, 1));
  f.host.responses = {1.0, 9.0, 0.0};
  RunState& s = f.start();
  s.measurement.latent_responses(1, 1) = 0.7;
  s.measurement.latent_responses(3, 1) = -0.2;
  compute(s);
  const double masked = s.records.item_log_likelihood(1, 1);
  EXPECT_EQ(s.records.item_latent_log_density(1, 1), 0.0);
  // The same cells without the missing one.
  RunFixture g(sizes_of(3, 1, 1));
  g.host.responses = {1.0, 0.0, 0.0};
  RunState& t = g.start();
  t.measurement.latent_responses(1, 1) = 0.7;
  t.measurement.latent_responses(3, 1) = -0.2;
  compute(t);
  // Person 2 there: Z = 0 and prior mean 0, so its conditional mean is 0 and p0 = 1/2.
  EXPECT_NEAR(masked, t.records.item_log_likelihood(1, 1) - vk::log(0.5), 1e-14);
  // No accumulation across calls.
  compute(s);
  EXPECT_EQ(s.records.item_log_likelihood(1, 1), masked);
}

// Two items over two groups (3 and 2 rows, the clusters the same), non-zero
// slopes and testlet offsets, imputing and masking, against an independent
// evaluation: each person's conditional trait mean (prior variance of its
// cluster) uses the latent responses without the offsets, the Bernoulli term
// subtracts them from it; both outputs are J x D, (j, g) at (g - 1) J + j.
TEST(ComputeItemLogLikelihoodsBinary, TwoItemsTwoGroupsWithTestletOffsets) {
  const double ceiling = 0.9999545812606812f;
  const double a[2][2] = {{0.8, 0.5}, {1.3, 2.0}};   // [g][j]
  const double b[2][2] = {{0.3, 0.1}, {-0.4, 0.6}};  // [g][j]
  const double variance[2] = {0.7, 2.5};
  const double sm[2] = {1.0, 1.1}, im[2] = {0.05, 0.1}, sv[2] = {0.3, 0.6}, iv[2] = {1.7, 2.7};
  for (const bool impute : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "impute " << impute);
    RunFixture f(sizes_of(5, 2, 2, 2));
    f.host.group_sizes = f.host.cluster_sizes = {3.0, 2.0};
    f.host.residual_variance = {variance[0], variance[1]};
    f.host.item_slopes = {a[0][0], a[1][0], a[0][1], a[1][1]};
    f.host.responses = {1, 0, 9, 1, 0, 0, 1, 1, 9, 1};
    f.host.run_record_view()(1, 6) = impute ? 0.0 : 1.0;
    RunState& s = f.start();
    double Z[5][2], off[5][2], t[5][2], w[5][2], mu[5];
    for (index_t i = 1; i <= 5; ++i) {
      mu[i - 1] = 0.2 * static_cast<double>(i) - 0.5;
      s.measurement.trait_prior_mean(i) = mu[i - 1];
      for (index_t j = 1; j <= 2; ++j) {
        const double x = static_cast<double>(3 * i + j);
        Z[i - 1][j - 1] = s.measurement.latent_responses(i, j) = std::sin(x);
        off[i - 1][j - 1] = s.measurement.testlet_offsets(i, j) = 0.4 * std::cos(x);
        // Imputing, a missing cell holds its imputed 0/1; masking, 9 and mask 0.
        if (impute && s.measurement.true_responses(i, j) == 9.0)
          s.measurement.true_responses(i, j) = static_cast<double>((i + j) % 2);
        t[i - 1][j - 1] = s.measurement.true_responses(i, j);
        w[i - 1][j - 1] = s.data.observed_mask(i, j);
      }
    }
    for (index_t j = 1; j <= 2; ++j) {
      for (index_t g = 1; g <= 2; ++g) s.items.item_intercepts(g, j) = b[g - 1][j - 1];
      s.items.slope_hypermean(j) = sm[j - 1];
      s.items.intercept_hypermean(j) = im[j - 1];
      s.items.slope_hypervariance(j) = sv[j - 1];
      s.items.intercept_hypervariance(j) = iv[j - 1];
    }
    ASSERT_EQ(w[2][0], 0.0);
    ASSERT_EQ(w[3][1], 0.0);
    compute(s);

    const auto group_of = [](int i) { return i < 3 ? 0 : 1; };  // 0-based rows
    double m[5];
    for (int i = 0; i < 5; ++i) {
      const int g = group_of(i);
      const double v = variance[g];
      double sum = 0.0, q = 0.0;
      for (int j = 0; j < 2; ++j) {
        sum += (Z[i][j] + b[g][j]) * a[g][j];
        q += a[g][j] * a[g][j];
      }
      m[i] = (mu[i] / v + sum) / (q + 1.0 / v);
    }
    for (int j = 0; j < 2; ++j)
      for (int g = 0; g < 2; ++g) {
        double log_likelihood = 0.0, ssz = 0.0;
        for (int i = 0; i < 5; ++i) {
          if (group_of(i) != g) continue;
          double p0 = 1.0 - normal_cdf((m[i] - off[i][j]) * a[g][j] - b[g][j]);
          if (p0 < floor_prob) p0 += floor_prob;
          if (p0 > ceiling) p0 -= floor_prob;
          const double weight = impute ? 1.0 : w[i][j];
          if (weight != 0.0) log_likelihood += t[i][j] == 1.0 ? vk::log(1.0 - p0) : vk::log(p0);
          const double r = Z[i][j] + b[g][j] - m[i] * a[g][j];
          ssz += r * r;
        }
        const double da = a[g][j] - sm[j], db = b[g][j] - im[j];
        const double density = impute ? -0.5 * ssz - 0.5 * (da * da / sv[j] + db * db / iv[j]) : 0.0;
        const std::size_t at = static_cast<std::size_t>(2 * g + j);
        SCOPED_TRACE(::testing::Message() << "item " << j + 1 << ", group " << g + 1);
        EXPECT_NEAR(s.records.item_log_likelihood.data()[at], log_likelihood,
                    1e-13 * std::abs(log_likelihood));
        EXPECT_NEAR(s.records.item_latent_log_density.data()[at], density, 1e-13 * std::abs(density));
      }
  }
}

// Groups larger than a block of rows (the terms are evaluated a block of rows
// at a time) with true codes 0, 1 and, outside the data model, 2 and -1 (both
// logarithms weighted, with weights y and 1 - y), masked missing cells and
// extreme linear predictors, imputing and masking: each total equals the sum
// of its terms in row order, bit for bit.
TEST(ComputeItemLogLikelihoodsBinary, LargeGroupsSumTheirTermsInRowOrder) {
  const double ceiling = 0.9999545812606812f;
  const std::int32_t B = static_cast<std::int32_t>(cells_per_block);
  const std::int32_t N1 = B + 200, N = N1 + B + 100, J = 2;
  for (const bool impute : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "impute " << impute);
    RunFixture f(sizes_of(N, J, 2));
    f.host.group_sizes = {static_cast<double>(N1), static_cast<double>(N - N1)};
    f.host.item_slopes = {0.8, 1.3, 1.7, 0.6};
    MatrixView y = f.host.responses_view();
    for (index_t i = 1; i <= N; ++i)
      for (index_t j = 1; j <= J; ++j) y(i, j) = (i * 3 + j) % 13 == 0 ? 9.0 : static_cast<double>((i + j) % 2);
    f.host.run_record_view()(1, 6) = impute ? 0.0 : 1.0;
    RunState& s = f.start();
    for (index_t i = 1; i <= N; ++i) {
      s.measurement.trait_prior_mean(i) = i % 40 == 0 ? 60.0 * std::sin(static_cast<double>(i)) : 0.0;
      for (index_t j = 1; j <= J; ++j) {
        s.measurement.latent_responses(i, j) = 1.5 * std::sin(0.3 * static_cast<double>(i * j));
        s.measurement.testlet_offsets(i, j) = 0.1 * std::cos(static_cast<double>(i + j));
        if (i % 97 == 0) s.measurement.true_responses(i, j) = 2.0;
        if (i % 89 == 0) s.measurement.true_responses(i, j) = -1.0;
      }
    }
    for (index_t j = 1; j <= J; ++j) {
      s.items.item_intercepts(1, j) = 0.3 * static_cast<double>(j);
      s.items.item_intercepts(2, j) = -0.2;
    }
    compute(s);

    const ConstMatrixView a = s.items.item_slopes, b = s.items.item_intercepts;
    const ConstMatrixView t = s.measurement.true_responses, w = s.data.observed_mask;
    std::vector<double> m(static_cast<std::size_t>(N));
    for (index_t i = 1; i <= N; ++i) {
      const index_t g = i <= N1 ? 1 : 2;
      double sum = 0.0, q = 0.0;
      for (index_t j = 1; j <= J; ++j) {
        q += a(g, j) * a(g, j);
        sum += (s.measurement.latent_responses(i, j) + b(g, j)) * a(g, j);
      }
      m[static_cast<std::size_t>(i - 1)] = (s.measurement.trait_prior_mean(i) / 1.0 + sum) / (q + 1.0 / 1.0);
    }
    int both_weighted = 0;
    for (index_t j = 1; j <= J; ++j)
      for (index_t g = 1; g <= 2; ++g) {
        double total = 0.0;
        for (index_t i = g == 1 ? 1 : N1 + 1; i <= (g == 1 ? N1 : N); ++i) {
          const double eta = (m[static_cast<std::size_t>(i - 1)] - s.measurement.testlet_offsets(i, j)) * a(g, j) - b(g, j);
          double p0 = 1.0 - normal_cdf(eta);
          if (p0 < floor_prob) p0 += floor_prob;
          if (p0 > ceiling) p0 -= floor_prob;
          const double code = static_cast<double>(static_cast<std::int16_t>(t(i, j)));
          const double w1 = impute ? code : static_cast<double>(static_cast<std::int16_t>(t(i, j) * w(i, j)));
          const double w0 = impute ? 1.0 - code : w(i, j) * (1.0 - code);
          if (w1 != 0.0 && w0 != 0.0) ++both_weighted;
          total += w1 * (w1 != 0.0 ? std::log(1.0 - p0) : 0.0) + w0 * (w0 != 0.0 ? std::log(p0) : 0.0);
        }
        EXPECT_EQ(s.records.item_log_likelihood(j, g), total) << "item " << j << ", group " << g;
      }
    EXPECT_GT(both_weighted, 20);
  }
}

}  // namespace
}  // namespace vk
