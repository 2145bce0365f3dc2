#include "sampler/update_item_thresholds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/deviates.h"
#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/random_stream.h"
#include "sampler/cell_blocks.h"
#include "sampler/draw_threshold_hyperparameters.h"
#include "tests/support/run_fixture.h"

namespace vk {
namespace {

using testing::ProblemSizes;
using testing::RunFixture;

constexpr double prob_floor = 1e-7f, prob_ceiling = 0.9999999f;

double clamp_probability(double x) { return x > prob_ceiling ? prob_ceiling : x < prob_floor ? prob_floor : x; }
double floored(double x) { return x < prob_floor ? prob_floor : x; }
double kernel(double x) { return vk::exp(-0.5 * x * x); }

void update(RunState& s) {
  update_item_thresholds(s.sizes, s.data, s.measurement, s.items, s.records);
}

ProblemSizes ordinal_sizes(std::int32_t N, std::int32_t J, std::int32_t K, std::int32_t D) {
  ProblemSizes z;
  z.n_persons = N;
  z.n_items = J;
  z.n_categories = K;
  z.n_groups = D;
  return z;
}

// A small ordinal fixture: traits spread over [-2, 2], slopes 0.8 + 0.1 j,
// thresholds -1 .. 1 with outer bounds -1e3, 1e3 (HostProblem), every
// group's thresholds shifted by 0.1 (g - 1), categories cycling through
// 1..K, design cells every third person under mode 2 with pt 0.7, pf 0.2.
struct Fixture {
  Fixture(std::int32_t N, std::int32_t J, std::int32_t K, std::int32_t D, std::vector<double> group_sizes = {})
      : f(ordinal_sizes(N, J, K, D)) {
    HostProblem_setup(group_sizes);
  }
  void HostProblem_setup(const std::vector<double>& group_sizes) {
    auto& h = f.host;
    const index_t N = h.n_persons, J = h.n_items, K = h.n_categories, D = h.n_groups;
    if (!group_sizes.empty()) h.group_sizes = group_sizes;
    for (index_t i = 0; i < N; ++i) h.person_traits[i] = -2.0 + 4.0 * i / static_cast<double>(N - 1);
    for (index_t g = 0; g < D; ++g)
      for (index_t j = 0; j < J; ++j) {
        h.item_slopes[g + D * j] = 0.8 + 0.1 * static_cast<double>(j);
        for (index_t c = 1; c < K; ++c) h.item_thresholds[j + J * (c + (K + 1) * g)] += 0.1 * g;
      }
    const MatrixView y = h.responses_view(), design = h.design_view();
    for (index_t i = 1; i <= N; ++i)
      for (index_t j = 1; j <= J; ++j) {
        y(i, j) = static_cast<double>(1 + (i + 2 * j) % K);
        design(i, j) = i % 3 == 0 ? 1.0 : 0.0;
      }
    design(N + 1, 1) = 2.0;
    design(N + 2, 1) = 0.7;
    design(N + 3, 1) = 0.2;
  }
  RunState& start() {
    RunState& s = f.start();
    start_thresholds.assign(s.items.item_thresholds.data(),
                            s.items.item_thresholds.data() + s.items.item_thresholds.size());
    return s;
  }
  // Slot c of item j and group g before the update.
  double tau0(index_t j, index_t c, index_t g) const {
    const index_t J = f.sizes.n_items, K = f.sizes.n_categories;
    return start_thresholds[(j - 1) + J * ((c - 1) + (K + 1) * (g - 1))];
  }
  RunFixture f;
  std::vector<double> start_thresholds;
};

// The category probability of cell (i, j) of group g under slots T(1..K+1).
double category_probability(const RunState& s, index_t i, index_t j, index_t g, const std::vector<double>& T) {
  const double eta = s.items.item_slopes(g, j) * s.measurement.person_traits(i);
  const index_t y = static_cast<index_t>(s.measurement.true_responses(i, j));
  return normal_cdf(eta - T[y - 1]) - normal_cdf(eta - T[y]);
}

std::vector<double> start_set(const Fixture& x, index_t j, index_t g) {
  std::vector<double> T;
  for (index_t c = 1; c <= x.f.sizes.n_categories + 1; ++c) T.push_back(x.tau0(j, c, g));
  return T;
}

// Log-likelihood of item j, group g, rows first..last at the start set.
double expected_log_likelihood(const Fixture& x, const RunState& s, index_t j, index_t g, index_t first,
                               index_t last, bool floor_it) {
  const std::vector<double> T = start_set(x, j, g);
  const index_t N = s.sizes.n_persons;
  const double pt = s.data.randomized_response_design(N + 2, 1), pf = s.data.randomized_response_design(N + 3, 1);
  double total = 0.0;
  for (index_t i = first; i <= last; ++i) {
    double p = category_probability(s, i, j, g, T);
    if (floor_it) p = floored(p);
    total += s.data.randomized_response_design(i, j) == 0.0 ? vk::log(p) : vk::log(pt * p + (1.0 - pt) * pf);
  }
  return total;
}

// One proposal and its test, replayed from the stream.
struct Replay {
  std::vector<double> P;  // slots 1..K+1
  double R, U;
};

Replay replay_one_group(const Fixture& x, const RunState& s, index_t j) {
  const index_t K = s.sizes.n_categories;
  const std::vector<double> t = start_set(x, j, 1);
  std::vector<double> P = t;
  const double sd = s.items.threshold_proposal_scale(1, j);
  const auto Phi = normal_cdf;
  for (index_t c = 1; c < K; ++c) {
    const double a = Phi((P[c - 1] - t[c]) / sd), b = Phi((t[c + 1] - t[c]) / sd);
    P[c] = t[c] + sd * DNORIN(clamp_probability(a + uniform_deviate() * (b - a)));
  }
  double R = 1.0;
  for (index_t c = 1; c < K; ++c)
    R *= (Phi((t[c + 1] - t[c]) / sd) - Phi((P[c - 1] - t[c]) / sd)) /
         (Phi((P[c + 1] - P[c]) / sd) - Phi((t[c - 1] - P[c]) / sd));
  for (index_t i = 1; i <= s.sizes.n_persons; ++i)
    R *= category_probability(s, i, j, 1, P) / category_probability(s, i, j, 1, t);
  return {P, R, uniform_deviate()};
}

// Which current-set terms of the several-group ratio take the floor.
struct Floors {
  bool p2 = true, q2 = true;
};

// Several groups: the group update of item j, group g (rows first..last),
// with the item's hyperparameters as the state holds them after their draw.
Replay replay_group(const Fixture& x, const RunState& s, const RunState& hyper, index_t j, index_t g,
                    index_t first, index_t last, Floors floors = {}) {
  const index_t K = s.sizes.n_categories;
  const std::vector<double> t = start_set(x, j, g);
  std::vector<double> P = t, v(K + 1), mp(K + 1);
  const double sv = s.items.threshold_proposal_scale(g, j);
  const auto Phi = normal_cdf;
  for (index_t c = 1; c < K; ++c) {
    const double hm = hyper.items.threshold_hypermean(j, c + 1), hv = hyper.items.threshold_hypervariance(j, c);
    v[c] = 1.0 / (1.0 / sv + 1.0 / hv);
    mp[c] = (t[c] / sv + hm / hv) * v[c];
    const double r = std::sqrt(v[c]);
    const double a = Phi((P[c - 1] - mp[c]) / r), b = Phi((t[c + 1] - mp[c]) / r);
    P[c] = mp[c] + r * DNORIN(clamp_probability(a + uniform_deviate() * (b - a)));
  }
  double R = 1.0;
  for (index_t c = 1; c < K; ++c) {
    const double r = std::sqrt(v[c]), mu = hyper.items.threshold_hypermean(j, c + 1);
    const double tv = std::sqrt(hyper.items.threshold_hypervariance(j, c));
    // Forward move around mp(c) on (P(c-1), t(c+1)); reverse move around
    // mr = (P(c)/s + mu/hv) v(c) on (t(c-1), P(c+1)); prior of each set with
    // both neighbours from that set.
    const double hv = hyper.items.threshold_hypervariance(j, c);
    const double mr = (P[c] / sv + mu / hv) * v[c];
    const double q1 = kernel((P[c] - mp[c]) / r) / r / (Phi((t[c + 1] - mp[c]) / r) - Phi((P[c - 1] - mp[c]) / r));
    const double q2 = kernel((t[c] - mr) / r) / r / (Phi((P[c + 1] - mr) / r) - Phi((t[c - 1] - mr) / r));
    const double p1 = kernel((P[c] - mu) / tv) / tv / (Phi((P[c + 1] - mu) / tv) - Phi((P[c - 1] - mu) / tv));
    const double p2 = kernel((t[c] - mu) / tv) / tv / (Phi((t[c + 1] - mu) / tv) - Phi((t[c - 1] - mu) / tv));
    R = R * (p1 / (floors.p2 ? floored(p2) : p2)) * ((floors.q2 ? floored(q2) : q2) / q1);
  }
  for (index_t i = first; i <= last; ++i)
    R *= category_probability(s, i, j, g, P) / floored(category_probability(s, i, j, g, t));
  return {P, R, uniform_deviate()};
}

// The update of item j, group g replayed as its number of groups selects.
Replay replay_update(const Fixture& x, const RunState& s, const RunState& hyper, index_t j, index_t g,
                     index_t first, index_t last) {
  return s.sizes.n_groups == 1 ? replay_one_group(x, s, j) : replay_group(x, s, hyper, j, g, first, last);
}

bool increasing(const std::vector<double>& P) {
  for (std::size_t c = 1; c < P.size(); ++c)
    if (!(P[c - 1] < P[c])) return false;
  return true;
}

// Whether the move from the start set t to P can be undone: the reverse
// proposal of slot c is truncated above by P(c+1), so t(c) < P(c+1) for
// c = 2..K.
bool reversible(const std::vector<double>& P, const std::vector<double>& t) {
  for (std::size_t c = 1; c + 1 < P.size(); ++c)
    if (!(t[c] < P[c + 1])) return false;
  return true;
}

bool ratio_accepts(const Replay& r) { return r.R >= 1.0 || r.U <= r.R; }

// What an update left for item j, group g: all K+1 slots equal the
// proposals and the flag is 1 when the test accepts (U <= min(1, R)), the
// set is increasing and the move is reversible; otherwise the start slots
// and flag 0.
void expect_outcome(const Fixture& x, const RunState& s, index_t j, index_t g, const Replay& r) {
  const bool accepted = ratio_accepts(r) && increasing(r.P) && reversible(r.P, start_set(x, j, g));
  EXPECT_EQ(s.items.threshold_accept_flags(g, j), accepted ? 1.0 : 0.0) << j << " " << g;
  for (index_t c = 1; c <= s.sizes.n_categories + 1; ++c) {
    const double expected = accepted ? r.P[c - 1] : x.tau0(j, c, g);
    EXPECT_NEAR(s.items.item_thresholds(j, c, g), expected, 1e-12) << j << " " << g << " " << c;
  }
}

// Stream per item: one group, K-1 proposal uniforms and one acceptance
// uniform; several groups, K-1 uniforms and K-1 chi-squares for the
// hyperparameters, then K uniforms for each group.
TEST(UpdateItemThresholds, ConsumesTheStreamPerItemInOrder) {
  struct Case { std::int32_t K, D; };
  for (const Case k : {Case{4, 1}, Case{2, 1}, Case{4, 3}, Case{2, 2}}) {
    const std::int32_t J = 3;
    Fixture x(12, J, k.K, k.D);
    RunState& s = x.start();
    update(s);
    const std::int32_t after = random_stream_state();
    RNSET(rng_seed);
    for (index_t j = 1; j <= J; ++j) {
      if (k.D > 1) {
        for (index_t c = 2; c <= k.K; ++c) uniform_deviate();
        for (index_t c = 2; c <= k.K; ++c) DRNCHI(k.D);
      }
      for (index_t n = 0; n < k.D * k.K; ++n) uniform_deviate();
    }
    EXPECT_EQ(random_stream_state(), after) << k.K << " " << k.D;
  }
}

// One group: each item's set, flag and log-likelihood match a replay of the
// stream; the proposals are increasing and each lies between the new value
// below and the current one above; slots 1 and K+1 never move; the
// log-likelihood is the one at the start thresholds, with the mixed term at
// design cells under mode 2, whether the set was accepted or not.  With a
// scale of 0.3 the fixture has both outcomes and sets with R >= 1.
TEST(UpdateItemThresholds, OneGroupMatchesAReplayOfTheRandomWalkTest) {
  int ratio_above_one = 0;
  for (const std::int32_t K : {4, 2}) {
    const std::int32_t N = 30, J = 12;
    Fixture x(N, J, K, 1);
    RunState& s = x.start();
    for (index_t j = 1; j <= J; ++j) s.items.threshold_proposal_scale(1, j) = 0.3;
    for (index_t n = 0; n < s.items.threshold_accept_flags.size(); ++n) s.items.threshold_accept_flags.data()[n] = 7.0;
    update(s);

    RNSET(rng_seed);
    int accepted = 0, rejected = 0;
    for (index_t j = 1; j <= J; ++j) {
      const Replay r = replay_one_group(x, s, j);

      expect_outcome(x, s, j, 1, r);
      EXPECT_EQ(s.items.item_thresholds(j, 1, 1), -1e3);
      EXPECT_EQ(s.items.item_thresholds(j, K + 1, 1), 1e3);
      for (index_t c = 2; c <= K; ++c) {
        EXPECT_GT(r.P[c - 1], r.P[c - 2]);
        EXPECT_LT(r.P[c - 1], x.tau0(j, c + 1, 1));
      }
      EXPECT_NEAR(s.records.item_log_likelihood(j, 1), expected_log_likelihood(x, s, j, 1, 1, N, false), 1e-10);
      (s.items.threshold_accept_flags(1, j) == 1.0 ? accepted : rejected) += 1;
      ratio_above_one += r.R >= 1.0;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0);
  }
  EXPECT_GT(ratio_above_one, 0);
}

// One group reads every row, whatever group_sizes holds; a cell whose
// category has probability 0 under both sets (eta 20 above the thresholds,
// category 1) makes R not a number: the set is rejected and the
// log-likelihood of an ordinary cell is minus infinity.
TEST(UpdateItemThresholds, OneGroupRejectsANotANumberRatio) {
  Fixture x(6, 2, 3, 1, {2.0});
  x.f.host.person_traits[5] = 20.0;
  x.f.host.responses[5] = 1.0;
  x.f.host.randomized_response_design[5] = 0.0;
  RunState& s = x.start();
  update(s);
  EXPECT_EQ(s.items.threshold_accept_flags(1, 1), 0.0);
  for (index_t c = 1; c <= 4; ++c) EXPECT_EQ(s.items.item_thresholds(1, c, 1), x.tau0(1, c, 1));
  EXPECT_EQ(s.records.item_log_likelihood(1, 1), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isfinite(s.records.item_log_likelihood(2, 1)));
}

// Several groups: after each item's hyperparameter draw, each group's set,
// flag and log-likelihood match a replay; the log-likelihood covers only the
// group's rows with pold floored; group 2 has no rows, so its log-likelihood
// stays 0 and its test uses the prior and proposal ratio alone.
TEST(UpdateItemThresholds, SeveralGroupsMatchAReplayAfterTheHyperparameterDraw) {
  struct Case { std::int32_t K; };
  for (const Case k : {Case{4}, Case{2}}) {
    const std::int32_t N = 24, J = 8, D = 3;
    const std::vector<double> sizes = {10.0, 0.0, 14.0};
    const index_t first[D] = {1, 11, 11}, last[D] = {10, 10, 24};
    Fixture x(N, J, k.K, D, sizes), hyper(N, J, k.K, D, sizes);
    RunState& s = x.start();
    RunState& h = hyper.start();
    for (index_t g = 1; g <= D; ++g)
      for (index_t j = 1; j <= J; ++j) s.items.threshold_proposal_scale(g, j) = 0.05 * static_cast<double>(g);
    update(s);

    RNSET(rng_seed);
    int accepted = 0, rejected = 0;
    for (index_t j = 1; j <= J; ++j) {
      draw_threshold_hyperparameters(j, h.sizes, h.items);
      for (index_t c = 2; c <= k.K; ++c) {
        EXPECT_EQ(s.items.threshold_hypermean(j, c), h.items.threshold_hypermean(j, c));
        EXPECT_EQ(s.items.threshold_hypervariance(j, c - 1), h.items.threshold_hypervariance(j, c - 1));
      }
      for (index_t g = 1; g <= D; ++g) {
        const Replay r = replay_group(x, s, h, j, g, first[g - 1], last[g - 1]);
        ASSERT_TRUE(increasing(r.P));
        expect_outcome(x, s, j, g, r);
        EXPECT_NEAR(s.records.item_log_likelihood(j, g),
                    expected_log_likelihood(x, s, j, g, first[g - 1], last[g - 1], true), 1e-10);
        (s.items.threshold_accept_flags(g, j) == 1.0 ? accepted : rejected) += 1;
      }
      EXPECT_EQ(s.records.item_log_likelihood(j, 2), 0.0);
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0);
  }
}

// Groups larger than a block of rows (the likelihood is evaluated a block of
// rows at a time), one group and two: each log-likelihood is the sum of its cells'
// terms in row order, bit for bit, and each outcome matches the replay.
TEST(UpdateItemThresholds, LargeGroupsSumTheLogLikelihoodInRowOrder) {
  for (const std::int32_t D : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "D " << D);
    const std::int32_t B = static_cast<std::int32_t>(cells_per_block);
    const std::int32_t N1 = B + 200, N = N1 + B + 100, J = 3, K = 4;
    const std::vector<double> sizes =
        D == 1 ? std::vector<double>{} : std::vector<double>{static_cast<double>(N1), static_cast<double>(N - N1)};
    const index_t first[2] = {1, N1 + 1}, last[2] = {D == 1 ? N : N1, N};
    Fixture x(N, J, K, D, sizes), hyper(N, J, K, D, sizes);
    RunState& s = x.start();
    RunState& h = hyper.start();
    update(s);

    RNSET(rng_seed);
    for (index_t j = 1; j <= J; ++j) {
      if (D > 1) draw_threshold_hyperparameters(j, h.sizes, h.items);
      for (index_t g = 1; g <= D; ++g) {
        const Replay r = replay_update(x, s, h, j, g, first[g - 1], last[g - 1]);
        expect_outcome(x, s, j, g, r);
        EXPECT_EQ(s.records.item_log_likelihood(j, g),
                  expected_log_likelihood(x, s, j, g, first[g - 1], last[g - 1], D > 1))
            << "item " << j << ", group " << g;
      }
    }
  }
}

// A proposal centre far outside its interval.  Group 2 (no rows) has its
// slot-2 threshold well above the hypermeans of both slots, and slot 3's
// hypervariance after the draw is small, so slot 3's proposal centre lies
// far below its interval, which starts at the new slot-2 value: the clamped
// proposal lands below that value, a set that is not increasing and whose
// ratio alone would accept it (values found by a search; such sets are
// rare, since most give a ratio of 0 or NaN).  It is rejected, the
// acceptance uniform is still drawn, and the flag stays 0.
TEST(UpdateItemThresholds, SeveralGroupsRejectASetThatIsNotIncreasing) {
  const std::int32_t N = 4, J = 2, K = 3, D = 2;
  const std::vector<double> sizes = {4.0, 0.0};
  const auto make = [&](Fixture& x) {
    auto& t = x.f.host.item_thresholds;
    t[0 + J * (1 + 4 * 0)] = 0.27291915276794665;
    t[0 + J * (2 + 4 * 0)] = 1.2880434182118545;
    t[0 + J * (1 + 4 * 1)] = -0.27460604794738641;
    t[0 + J * (2 + 4 * 1)] = -0.028183943531610328;
    RunState& s = x.start();
    s.items.threshold_hypermean(1, 2) = -1.6093088465130532;
    s.items.threshold_hypermean(1, 3) = -1.3156455771015232;
    s.items.threshold_hypervariance(1, 1) = 0.11498231536841333;
    s.items.threshold_hypervariance(1, 2) = 0.0022421350786853526;
    for (index_t g = 1; g <= D; ++g) s.items.threshold_proposal_scale(g, 1) = 0.084115630798483887;
    return &s;
  };
  Fixture x(N, J, K, D, sizes), hyper(N, J, K, D, sizes);
  RunState& s = *make(x);
  RunState& h = *make(hyper);
  update(s);
  const std::int32_t after = random_stream_state();

  RNSET(rng_seed);
  draw_threshold_hyperparameters(1, h.sizes, h.items);
  expect_outcome(x, s, 1, 1, replay_group(x, s, h, 1, 1, 1, 4));
  const Replay r = replay_group(x, s, h, 1, 2, 5, 4);
  ASSERT_FALSE(increasing(r.P)) << r.P[1] << " " << r.P[2];
  ASSERT_TRUE(r.R >= 1.0 || r.U <= r.R) << r.R;  // the ratio alone would accept
  EXPECT_EQ(s.items.threshold_accept_flags(2, 1), 0.0);
  for (index_t c = 1; c <= K + 1; ++c) EXPECT_EQ(s.items.item_thresholds(1, c, 2), x.tau0(1, c, 2));
  // Item 2 takes the rest of the stream in the usual order.
  for (index_t c = 2; c <= K; ++c) uniform_deviate();
  for (index_t c = 2; c <= K; ++c) DRNCHI(D);
  for (index_t n = 0; n < D * K; ++n) uniform_deviate();
  EXPECT_EQ(random_stream_state(), after);
}

// A move that cannot be undone: slot c is proposed below its current value
// and slot c+1 then below that current value too, so the reverse proposal of
// slot c (truncated above by P(c+1)) could never return to tau(c).  With wide
// proposals (scale 1) over five categories and 40 items such sets come up,
// some with a ratio that alone would accept (two with one group, one with
// several on this stream); each is rejected, its uniform still drawn, and
// every other item keeps matching the replay.  One group (scale a standard
// deviation) and several groups (scale a variance, group 2 without rows so
// its test rests on the prior and proposal ratio).
TEST(UpdateItemThresholds, RejectsASetThatCannotBeReversed) {
  for (const std::int32_t D : {1, 3}) {
    const std::int32_t N = 24, J = 40, K = 5;
    std::vector<double> group_sizes;
    if (D > 1) group_sizes = {10.0, 0.0, 14.0};
    Fixture x(N, J, K, D, group_sizes), hyper(N, J, K, D, group_sizes);
    RunState& s = x.start();
    RunState& h = hyper.start();
    for (index_t g = 1; g <= D; ++g)
      for (index_t j = 1; j <= J; ++j) s.items.threshold_proposal_scale(g, j) = 1.0;
    update(s);
    const std::int32_t after = random_stream_state();

    RNSET(rng_seed);
    const index_t first[3] = {1, 11, 11}, last[3] = {D == 1 ? N : 10, 10, 24};
    int irreversible_but_ratio_accepts = 0;
    for (index_t j = 1; j <= J; ++j) {
      if (D > 1) draw_threshold_hyperparameters(j, h.sizes, h.items);
      for (index_t g = 1; g <= D; ++g) {
        const Replay r = replay_update(x, s, h, j, g, first[g - 1], last[g - 1]);
        expect_outcome(x, s, j, g, r);
        if (increasing(r.P) && ratio_accepts(r) && !reversible(r.P, start_set(x, j, g))) {
          ++irreversible_but_ratio_accepts;
          EXPECT_EQ(s.items.threshold_accept_flags(g, j), 0.0) << j << " " << g;
        }
      }
    }
    EXPECT_GT(irreversible_but_ratio_accepts, 0) << D;
    EXPECT_EQ(random_stream_state(), after) << D;
  }
}


// One group's set under fixed hyperparameters (group 2, without rows, so the
// test rests on the prior and proposal ratio alone), at a stream position
// `skip` uniforms after the seed.  Cases found by a search:
// - the reverse-move density q2 of the current set falls below the floor,
//   and the floored ratio accepts where the unfloored one would reject;
// - the prior density p2 of the current set falls below the floor, and the
//   floored ratio rejects where the unfloored one would accept;
// - slot 3's proposal interval lies far above its centre, so the clamped
//   proposal lands below the new slot 2: a set that is not increasing, yet
//   reversible (tau(2) < P(3)), whose ratio alone would accept.  It is
//   rejected.
TEST(UpdateItemThresholds, SeveralGroupsFloorsAndSetsThatAreNotIncreasing) {
  struct Case {
    const char* what;
    std::int32_t K;
    double s;
    std::vector<double> tau, hm, hv;
    int skip;
    Floors unfloored;  // the variant whose decision must differ (floor cases)
  };
  const Case cases[] = {
      {"q2 floored", 2, 0.087896387126656525, {-1000, -0.45656396944808075, -0.097403486088234958},
       {-2.8319930507829394}, {0.052475009657775927}, 10, Floors{true, false}},
      {"p2 floored", 3, 0.00087360303049035647, {-1000, 2.2776492186508714, 2.4504544946151325, 1000},
       {1.2306139889585932, 2.6879770181165092}, {0.0065504322343105797, 0.0041857755955761267}, 14,
       Floors{false, true}},
      {"not increasing", 3, 0.073205197389632409,
       {0.20597719981576201, 0.39972621384512552, 1.1705321439654202, 3.4288612156267684},
       {-1.8562170240628564, 0.11055793405177972}, {0.06421605557824718, 0.66467742221870951}, 23,
       Floors{}},
  };
  for (const Case& k : cases) {
    const std::int32_t J = 1, D = 2;
    Fixture x(4, J, k.K, D, {4.0, 0.0});
    for (index_t c = 0; c <= k.K; ++c) x.f.host.item_thresholds[J * (c + (k.K + 1))] = k.tau[c];
    RunState& s = x.start();
    for (index_t c = 2; c <= k.K; ++c) {
      s.items.threshold_hypermean(1, c) = k.hm[c - 2];
      s.items.threshold_hypervariance(1, c - 1) = k.hv[c - 2];
    }
    s.items.threshold_proposal_scale(2, 1) = k.s;
    const auto replay = [&](Floors floors) {
      RNSET(rng_seed);
      for (int n = 0; n < k.skip; ++n) uniform_deviate();
      return replay_group(x, s, s, 1, 2, 5, 4, floors);
    };
    const Replay r = replay({});
    const std::vector<double> tau = start_set(x, 1, 2);
    if (increasing(r.P)) {
      ASSERT_NE(ratio_accepts(r), ratio_accepts(replay(k.unfloored))) << k.what;
    } else {
      ASSERT_TRUE(reversible(r.P, tau) && ratio_accepts(r)) << k.what;
    }

    RNSET(rng_seed);
    for (int n = 0; n < k.skip; ++n) uniform_deviate();
    ThresholdSetWork work(k.K);
    update_group_thresholds(1, 2, RowRange{5, 4}, s.sizes, s.data, s.measurement, s.items, s.records, work);
    expect_outcome(x, s, 1, 2, r);
    EXPECT_EQ(s.items.threshold_accept_flags(2, 1), increasing(r.P) && ratio_accepts(r) ? 1.0 : 0.0) << k.what;
  }
}

}  // namespace
}  // namespace vk
