#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "numeric/normal_distribution.h"
#include "sampler/update_item_thresholds.h"
#include "tests/support/normal_source.h"
#include "tests/support/run_fixture.h"

namespace vk {
namespace {

using testing::NormalSource;
using testing::ProblemSizes;
using testing::RunFixture;

// With one group the update is a Metropolis-Hastings chain whose target is
// the likelihood of the true categories under a flat prior on the ordered
// thresholds.  A tiny problem: three categories, one item, 200 persons with
// fixed traits and slope 1, categories simulated from thresholds `truth`,
// proposal scale 0.15.  The mean of 40000 draws (after 1000 dropped) of each
// threshold must match the exact posterior mean, from a 2-D grid of step
// 0.004 over +-0.7 around the truth (about 7 posterior sds), within 4 Monte
// Carlo standard errors (batch means over 40 batches, which allow for the
// chain's autocorrelation) plus 0.002 for the grid.
void check_chain_against_exact_posterior(const double (&truth)[2], const double (&start)[2]) {
  const std::int32_t N = 200, K = 3;
  ProblemSizes z;
  z.n_persons = N;
  z.n_items = 1;
  z.n_categories = K;
  z.n_groups = 1;
  RunFixture f(z);
  NormalSource source(20240611);
  std::vector<double> eta(N);
  for (index_t i = 0; i < N; ++i) {
    eta[i] = source.normal();
    f.host.person_traits[i] = eta[i];
    const double latent = eta[i] + source.normal();
    f.host.responses[i] = latent < truth[0] ? 1.0 : latent < truth[1] ? 2.0 : 3.0;
  }
  f.host.item_thresholds = {-1e3, start[0], start[1], 1e3};
  RunState& s = f.start();
  s.items.threshold_proposal_scale(1, 1) = 0.15;

  // Exact posterior means on the grid (t2 < t3), in log space.
  const double step = 0.004, half_width = 0.7;
  std::vector<double> grid;
  for (double t = -half_width; t <= half_width + 1e-12; t += step) grid.push_back(t);
  const std::size_t G = grid.size();
  std::vector<double> log_post(G * G, -INFINITY);
  std::vector<std::vector<double>> A(2, std::vector<double>(N * G));  // Phi(eta - t), per threshold
  for (int k = 0; k < 2; ++k)
    for (index_t i = 0; i < N; ++i)
      for (std::size_t a = 0; a < G; ++a) A[k][i * G + a] = normal_cdf(eta[i] - (truth[k] + grid[a]));
  double best = -INFINITY;
  for (std::size_t a = 0; a < G; ++a)
    for (std::size_t b = 0; b < G; ++b) {
      const double t2 = truth[0] + grid[a], t3 = truth[1] + grid[b];
      if (!(t2 < t3)) continue;
      double ll = 0.0;
      for (index_t i = 0; i < N; ++i) {
        const double y = f.host.responses[i];
        const double p = y == 1.0 ? 1.0 - A[0][i * G + a] : y == 2.0 ? A[0][i * G + a] - A[1][i * G + b] : A[1][i * G + b];
        ll += std::log(p);
      }
      log_post[a * G + b] = ll;
      best = std::max(best, ll);
    }
  double mass = 0.0, mean2 = 0.0, mean3 = 0.0;
  for (std::size_t a = 0; a < G; ++a)
    for (std::size_t b = 0; b < G; ++b) {
      const double w = std::exp(log_post[a * G + b] - best);
      mass += w;
      mean2 += w * (truth[0] + grid[a]);
      mean3 += w * (truth[1] + grid[b]);
    }
  mean2 /= mass;
  mean3 /= mass;

  const int burn = 1000, draws = 40000, batches = 40;
  for (int t = 0; t < burn; ++t) update_item_thresholds(s.sizes, s.data, s.measurement, s.items, s.records);
  std::vector<double> batch2(batches, 0.0), batch3(batches, 0.0);
  int accepted = 0;
  for (int t = 0; t < draws; ++t) {
    update_item_thresholds(s.sizes, s.data, s.measurement, s.items, s.records);
    accepted += s.items.threshold_accept_flags(1, 1) == 1.0;
    batch2[t / (draws / batches)] += s.items.item_thresholds(1, 2, 1) / (draws / batches);
    batch3[t / (draws / batches)] += s.items.item_thresholds(1, 3, 1) / (draws / batches);
  }
  const auto mean_and_se = [&](const std::vector<double>& b) {
    double m = 0.0, v = 0.0;
    for (double x : b) m += x / batches;
    for (double x : b) v += (x - m) * (x - m) / (batches - 1);
    return std::pair<double, double>{m, std::sqrt(v / batches)};
  };
  const auto [chain2, se2] = mean_and_se(batch2);
  const auto [chain3, se3] = mean_and_se(batch3);
  EXPECT_NEAR(chain2, mean2, 4.0 * se2 + 0.002) << "se " << se2;
  EXPECT_NEAR(chain3, mean3, 4.0 * se3 + 0.002) << "se " << se3;
  EXPECT_GT(accepted, draws / 10);
  ::testing::Test::RecordProperty("posterior_means", std::to_string(mean2) + " " + std::to_string(mean3));
  ::testing::Test::RecordProperty("chain_means", std::to_string(chain2) + " " + std::to_string(chain3));
}

TEST(UpdateItemThresholdsRecovery, OneGroupChainMeanMatchesTheExactPosteriorMean) {
  check_chain_against_exact_posterior({-0.5, 0.5}, {-0.2, 0.8});
}

// Thresholds as close as the proposal scale: a proposal whose slot c+1 falls
// below the current slot c cannot be reversed (the reverse proposal of slot
// c is truncated above by it), so such a set must be rejected; a ratio that
// let it pass put the chain means about 0.07 below the posterior means here.
TEST(UpdateItemThresholdsRecovery, CloseThresholdsChainMeanMatchesTheExactPosteriorMean) {
  check_chain_against_exact_posterior({-0.075, 0.075}, {-0.1, 0.1});
}


// Several groups: the update of one group's set of item 1, a chain of the
// step alone under hyperparameters held fixed, must leave the set's
// distribution given the hypermeans hm and hypervariances hv invariant: the
// prior of the set, the product over c of N(hm(c), hv(c)) truncated to the
// set's own neighbours, times the likelihood of the group's rows.  Outer
// bounds at -1e3 and 1e3; proposal variance 0.05 (the start value).
struct GroupSetChain {
  GroupSetChain(std::int32_t K, std::int32_t n_rows) : f(sizes(K, n_rows)) {}
  static ProblemSizes sizes(std::int32_t K, std::int32_t n_rows) {
    ProblemSizes z;
    z.n_persons = std::max(n_rows, 1);
    z.n_items = 1;
    z.n_categories = K;
    z.n_groups = 2;
    return z;
  }
  RunFixture f;
};

// Chain means and variances about `centre` of slots 2..K, with Monte Carlo
// standard errors from batch means (the chain is autocorrelated).
struct ChainMoments {
  std::vector<double> mean, mean_se, var, var_se;
};

ChainMoments run_group_chain(RunState& s, RowRange rows, const std::vector<double>& centre,
                             int burn, int draws) {
  const index_t K = s.sizes.n_categories;
  const int batches = 50, per_batch = draws / batches;
  ThresholdSetWork work(K);
  std::vector<std::vector<double>> first(K - 1, std::vector<double>(batches, 0.0)),
      second(K - 1, std::vector<double>(batches, 0.0));
  for (int t = 0; t < burn + draws; ++t) {
    update_group_thresholds(1, 1, rows, s.sizes, s.data, s.measurement, s.items, s.records, work);
    if (t < burn) continue;
    for (index_t c = 2; c <= K; ++c) {
      const double d = s.items.item_thresholds(1, c, 1) - centre[c - 2];
      first[c - 2][(t - burn) / per_batch] += s.items.item_thresholds(1, c, 1) / per_batch;
      second[c - 2][(t - burn) / per_batch] += d * d / per_batch;
    }
  }
  const auto mean_and_se = [&](const std::vector<double>& b) {
    double m = 0.0, v = 0.0;
    for (double x : b) m += x / batches;
    for (double x : b) v += (x - m) * (x - m) / (batches - 1);
    return std::pair<double, double>{m, std::sqrt(v / batches)};
  };
  ChainMoments out;
  for (index_t c = 2; c <= K; ++c) {
    const auto [m, m_se] = mean_and_se(first[c - 2]);
    const auto [v, v_se] = mean_and_se(second[c - 2]);
    out.mean.push_back(m);
    out.mean_se.push_back(m_se);
    out.var.push_back(v);
    out.var_se.push_back(v_se);
  }
  return out;
}

// Exact means of (t2, t3) and variances about those means under an
// unnormalised log density on a square grid with t2 < t3.
template <class LogDensity>
std::vector<double> grid_moments(double lo, double hi, double step, LogDensity&& log_density) {
  std::vector<double> grid;
  for (double t = lo; t <= hi + 1e-12; t += step) grid.push_back(t);
  const std::size_t G = grid.size();
  std::vector<double> ld(G * G, -INFINITY);
  double best = -INFINITY;
  for (std::size_t a = 0; a < G; ++a)
    for (std::size_t b = a + 1; b < G; ++b) {
      ld[a * G + b] = log_density(a, b, grid[a], grid[b]);
      best = std::max(best, ld[a * G + b]);
    }
  double mass = 0.0, m2 = 0.0, m3 = 0.0, s2 = 0.0, s3 = 0.0;
  for (std::size_t a = 0; a < G; ++a)
    for (std::size_t b = a + 1; b < G; ++b) {
      const double w = std::exp(ld[a * G + b] - best);
      mass += w;
      m2 += w * grid[a];
      m3 += w * grid[b];
      s2 += w * grid[a] * grid[a];
      s3 += w * grid[b] * grid[b];
    }
  m2 /= mass;
  m3 /= mass;
  return {m2, m3, s2 / mass - m2 * m2, s3 / mass - m3 * m3};
}

// log of N(x; mu, hv) truncated to (lower, upper), up to a constant.
double log_truncated_normal(double x, double lower, double upper, double mu, double hv) {
  const double tv = std::sqrt(hv);
  const double z = (x - mu) / tv;
  return -0.5 * z * z - std::log(normal_cdf((upper - mu) / tv) - normal_cdf((lower - mu) / tv));
}

void set_hyperparameters(RunState& s, const std::vector<double>& hm, const std::vector<double>& hv) {
  for (std::size_t c = 0; c < hm.size(); ++c) {
    s.items.threshold_hypermean(1, static_cast<index_t>(c) + 2) = hm[c];
    s.items.threshold_hypervariance(1, static_cast<index_t>(c) + 1) = hv[c];
  }
  s.items.threshold_proposal_scale(1, 1) = 0.05f;
}

// A group without rows: the chain samples the prior of the set.  K = 2: the
// one threshold is N(hm, hv) (the outer bounds are far away); K = 3: the
// joint of the two thresholds, each truncated to its neighbours in the same
// set, whose moments come from a grid of step 0.005 over +-3 (about 5 prior
// sds past the hypermeans).  A ratio that took the proposal density of the
// reverse move around the forward centre had a chain standard deviation of
// 0.71 of the prior's; one that took the proposed threshold's prior with the
// current upper neighbour moved both means by about 0.15 at K = 3.
TEST(UpdateItemThresholdsRecovery, SeveralGroupsChainWithoutRowsSamplesThePriorOfTheSet) {
  struct Case { double hm, hv; };
  for (const Case k : {Case{0.0, 1.0}, Case{0.3, 0.2}}) {
    GroupSetChain x(2, 0);
    RunState& s = x.f.start();
    set_hyperparameters(s, {k.hm}, {k.hv});
    const ChainMoments m = run_group_chain(s, RowRange{1, 0}, {k.hm}, 2000, 400000);
    EXPECT_NEAR(m.mean[0], k.hm, 4.0 * m.mean_se[0]) << k.hv;
    EXPECT_NEAR(m.var[0], k.hv, 4.0 * m.var_se[0]) << k.hv;
    ::testing::Test::RecordProperty("chain_sd_over_prior_sd_" + std::to_string(k.hv),
                                    std::to_string(std::sqrt(m.var[0] / k.hv)));
  }

  const std::vector<double> hm = {-0.2, 0.2}, hv = {0.2, 0.3};
  const std::vector<double> exact = grid_moments(-3.0, 3.0, 0.005, [&](std::size_t, std::size_t, double t2, double t3) {
    return log_truncated_normal(t2, -1e3, t3, hm[0], hv[0]) + log_truncated_normal(t3, t2, 1e3, hm[1], hv[1]);
  });
  GroupSetChain x(3, 0);
  RunState& s = x.f.start();
  set_hyperparameters(s, hm, hv);
  const ChainMoments m = run_group_chain(s, RowRange{1, 0}, {exact[0], exact[1]}, 2000, 400000);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(m.mean[c], exact[c], 4.0 * m.mean_se[c] + 0.002) << c;
    EXPECT_NEAR(m.var[c], exact[2 + c], 4.0 * m.var_se[c] + 0.002) << c;
  }
  ::testing::Test::RecordProperty("prior_means_sds", std::to_string(exact[0]) + " " + std::to_string(exact[1]) + " " +
                                                      std::to_string(std::sqrt(exact[2])) + " " + std::to_string(std::sqrt(exact[3])));
  ::testing::Test::RecordProperty("chain_means_sds", std::to_string(m.mean[0]) + " " + std::to_string(m.mean[1]) + " " +
                                                      std::to_string(std::sqrt(m.var[0])) + " " + std::to_string(std::sqrt(m.var[1])));
}

// A group with 40 persons (traits N(0, 1), slope 1, categories simulated
// from `truth`) under the prior hm = truth, hv = 0.2: the chain means match
// the exact posterior means of the set, from a grid of step 0.005 over +-1.5
// around the truth; for far-apart thresholds and for thresholds as close as
// the proposal scale.
void check_group_chain_against_exact_posterior(const double (&truth)[2]) {
  const std::int32_t N = 40;
  GroupSetChain x(3, N);
  auto& h = x.f.host;
  NormalSource source(20261226);
  std::vector<double> eta(N);
  for (index_t i = 0; i < N; ++i) {
    eta[i] = source.normal();
    h.person_traits[i] = eta[i];
    const double latent = eta[i] + source.normal();
    h.responses[i] = latent < truth[0] ? 1.0 : latent < truth[1] ? 2.0 : 3.0;
  }
  h.group_sizes = {static_cast<double>(N), 0.0};
  for (index_t g = 0; g < 2; ++g) h.item_slopes[g] = 1.0;
  h.item_thresholds = {-1e3, truth[0], truth[1], 1e3, -1e3, truth[0], truth[1], 1e3};
  RunState& s = x.f.start();
  const std::vector<double> hm = {truth[0], truth[1]}, hv = {0.2, 0.2};
  set_hyperparameters(s, hm, hv);

  const double step = 0.005, half_width = 1.5;
  const double lo = truth[0] - half_width, hi = truth[1] + half_width;
  const std::size_t G = static_cast<std::size_t>(std::llround((hi - lo) / step)) + 1;
  std::vector<double> Phi(static_cast<std::size_t>(N) * G);  // Phi(eta - t) on the grid
  for (index_t i = 0; i < N; ++i)
    for (std::size_t a = 0; a < G; ++a) Phi[i * G + a] = normal_cdf(eta[i] - (lo + step * a));
  const std::vector<double> exact = grid_moments(lo, hi, step, [&](std::size_t a, std::size_t b, double t2, double t3) {
    double ld = log_truncated_normal(t2, -1e3, t3, hm[0], hv[0]) + log_truncated_normal(t3, t2, 1e3, hm[1], hv[1]);
    for (index_t i = 0; i < N; ++i) {
      const double y = h.responses[i];
      ld += std::log(y == 1.0 ? 1.0 - Phi[i * G + a] : y == 2.0 ? Phi[i * G + a] - Phi[i * G + b] : Phi[i * G + b]);
    }
    return ld;
  });
  const ChainMoments m = run_group_chain(s, RowRange{1, N}, {exact[0], exact[1]}, 2000, 100000);
  for (int c = 0; c < 2; ++c) EXPECT_NEAR(m.mean[c], exact[c], 4.0 * m.mean_se[c] + 0.003) << c;
  ::testing::Test::RecordProperty("posterior_means", std::to_string(exact[0]) + " " + std::to_string(exact[1]));
  ::testing::Test::RecordProperty("chain_means", std::to_string(m.mean[0]) + " " + std::to_string(m.mean[1]));
}

TEST(UpdateItemThresholdsRecovery, SeveralGroupsChainMeanMatchesTheExactPosteriorMean) {
  check_group_chain_against_exact_posterior({-0.5, 0.5});
}

TEST(UpdateItemThresholdsRecovery, SeveralGroupsCloseThresholdsChainMeanMatchesTheExactPosteriorMean) {
  check_group_chain_against_exact_posterior({-0.075, 0.075});
}

}  // namespace
}  // namespace vk
