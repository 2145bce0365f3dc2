#include "numeric/elementary_functions.h"
#include "sampler/apply_identification_constraints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "tests/support/run_fixture.h"

namespace vk {
namespace {

using testing::ProblemSizes;
using testing::RunFixture;

constexpr double location = 0.5, scale = 2.0;

// The options the constraints read: location and scale as above.
void set_constraint_options(testing::HostProblem& host, int mode, bool common_variance,
                            bool clamp, bool fix_slopes) {
  MatrixView rr = host.run_record_view();
  rr(1, 1) = location;
  rr(1, 2) = scale;
  rr(1, 3) = mode;
  rr(1, 4) = clamp ? 1.0 : 0.0;
  rr(1, 7) = common_variance ? 1.0 : 0.0;
  rr(1, 8) = fix_slopes ? 1.0 : 0.0;
}

// The constraints, written out plainly, as the expected effect of each case.
enum class Op {
  standardise,        // traits to mean 0, sd 1 (divisor N - 1)
  rescale,            // traits times scale / sd
  affine,             // traits times scale plus location
  clamp,              // traits into [-4, 4]
  geometric_mean_1,   // group 1's slopes to geometric mean 1
  geometric_mean_all, // every group's slopes likewise
  centre_1,           // group 1's intercepts to mean 0
  centre_all,         // every group's intercepts likewise
  fix_first_1,        // b(1,1) := 0, a(1,1) := 1
  fix_first_all,      // a(g,1) := 1, b(g,1) := 0 for every group
  zero_threshold_1,   // tau(1,2,1) := 0
  centre_thresholds_1,   // group 1's thresholds: slot 3 to mean 0 over the items
  centre_thresholds_all, // every group's likewise
  tune,               // acceptance rates at iteration 1 (no scale change)
  move_mean,          // traits shifted to mean location, their scale kept
  items_follow,       // every group's slopes and intercepts follow the map the
                      // traits took from their start: a / c, b + (a / c) d
};

struct Arrays {
  std::vector<double> traits, slopes, intercepts, thresholds, rates;
  std::vector<double> start_traits;
};

struct Moments {
  double mean, sd;
};

Moments moments(const std::vector<double>& x) {
  double m = 0.0;
  for (double v : x) m += v;
  m /= static_cast<double>(x.size());
  double ss = 0.0;
  for (double v : x) ss += (v - m) * (v - m);
  return {m, std::sqrt(ss / static_cast<double>(x.size() - 1))};
}

void apply(Op op, Arrays& x, index_t D, index_t J, index_t K, const std::vector<double>& flags) {
  const auto slope = [&](index_t g, index_t j) -> double& { return x.slopes[(g - 1) + D * (j - 1)]; };
  const auto intercept = [&](index_t g, index_t j) -> double& {
    return x.intercepts[(g - 1) + D * (j - 1)];
  };
  const auto tau = [&](index_t j, index_t c, index_t g) -> double& {
    return x.thresholds[(j - 1) + J * ((c - 1) + (K + 1) * (g - 1))];
  };
  const auto geometric_mean = [&](index_t g) {
    double product = 1.0;
    for (index_t j = 1; j <= J; ++j) product *= slope(g, j);
    const double f = vk::pow(product, static_cast<double>(-1.0f / static_cast<float>(J)));
    for (index_t j = 1; j <= J; ++j) slope(g, j) *= f;
  };
  const auto centre = [&](index_t g) {
    double m = 0.0;
    for (index_t j = 1; j <= J; ++j) m += intercept(g, j) / static_cast<double>(J);
    for (index_t j = 1; j <= J; ++j) intercept(g, j) -= m;
  };
  const auto centre_thresholds = [&](index_t g) {
    double m = 0.0;
    for (index_t j = 1; j <= J; ++j) m += tau(j, 3, g) / static_cast<double>(J);
    for (index_t j = 1; j <= J; ++j)
      for (index_t c = 2; c <= K; ++c) tau(j, c, g) -= m;
  };
  const Moments mv = moments(x.traits);
  switch (op) {
    case Op::standardise:
      for (double& t : x.traits) t = (t - mv.mean) / mv.sd;
      break;
    case Op::rescale:
      for (double& t : x.traits) t *= scale / mv.sd;
      break;
    case Op::affine:
      for (double& t : x.traits) t = t * scale + location;
      break;
    case Op::clamp:
      for (double& t : x.traits) t = std::min(4.0, std::max(-4.0, t));
      break;
    case Op::geometric_mean_1: geometric_mean(1); break;
    case Op::geometric_mean_all: for (index_t g = 1; g <= D; ++g) geometric_mean(g); break;
    case Op::centre_1: centre(1); break;
    case Op::centre_all: for (index_t g = 1; g <= D; ++g) centre(g); break;
    case Op::fix_first_1:
      intercept(1, 1) = 0.0;
      slope(1, 1) = 1.0;
      break;
    case Op::fix_first_all:
      for (index_t g = 1; g <= D; ++g) {
        slope(g, 1) = 1.0;
        intercept(g, 1) = 0.0;
      }
      break;
    case Op::zero_threshold_1: tau(1, 2, 1) = 0.0; break;
    case Op::centre_thresholds_1: centre_thresholds(1); break;
    case Op::centre_thresholds_all: for (index_t g = 1; g <= D; ++g) centre_thresholds(g); break;
    case Op::move_mean:
      for (double& t : x.traits) t += location - mv.mean;
      break;
    case Op::items_follow: {
      // theta = c theta_start + d, read off the two moments.
      const Moments start = moments(x.start_traits);
      const double c = mv.sd / start.sd, d = mv.mean - c * start.mean;
      for (index_t j = 1; j <= J; ++j)
        for (index_t g = 1; g <= D; ++g) {
          slope(g, j) /= c;
          if (K == 1) intercept(g, j) += slope(g, j) * d;
        }
      break;
    }
    case Op::tune: {
      double mean_flag = 0.0;
      for (index_t j = 1; j <= J; ++j) mean_flag += flags[D * (j - 1)] / static_cast<double>(J);
      for (index_t k = 0; k < D * J; ++k) x.rates[k] = D == 1 ? mean_flag : flags[k];
      break;
    }
  }
}

struct Case {
  int categories;  // 1 binary, 4 ordinal
  int phase;
  int groups;
  int mode;
  bool common_variance;
  bool clamp;
  std::initializer_list<Op> ops;
  bool fix_slopes = false;  // every slope 1.0 before the call, as the driver sets them
};

// Every row of the constraint tables, binary and ordinal.
const Case cases[] = {
    // Binary, phase 1.
    {1, 1, 1, 1, false, true, {Op::standardise, Op::affine}},
    {1, 1, 1, 2, false, true, {}},
    {1, 1, 3, 1, false, true, {}},
    // Binary, phase 2, one group.
    {1, 2, 1, 2, false, false, {Op::geometric_mean_1, Op::centre_1}},
    {1, 2, 1, 3, false, false, {Op::fix_first_1}},
    {1, 2, 1, 1, false, false, {}},
    // Binary, phase 2, several groups.
    {1, 2, 3, 1, true, false, {Op::rescale, Op::items_follow, Op::centre_all}},
    {1, 2, 3, 1, false, false, {Op::geometric_mean_all, Op::centre_all}},
    {1, 2, 3, 2, false, false, {Op::fix_first_all}},
    {1, 2, 3, 3, false, false, {Op::standardise, Op::affine, Op::items_follow}},
    {1, 2, 3, 5, false, false, {Op::rescale, Op::items_follow}},
    {1, 2, 3, 4, false, false, {}},
    // Binary, phase 2, several groups, fixed slopes: the traits keep their scale.
    {1, 2, 3, 1, true, false, {Op::centre_all}, true},
    {1, 2, 3, 3, false, false, {Op::move_mean, Op::items_follow}, true},
    {1, 2, 3, 5, false, false, {}, true},
    {1, 2, 3, 1, false, false, {Op::centre_all}, true},
    // Binary, other phases.
    {1, 3, 1, 2, false, false, {}},
    {1, 4, 3, 1, false, false, {}},
    // Ordinal, phase 1.
    {4, 1, 1, 1, false, true, {Op::standardise, Op::affine, Op::clamp}},
    {4, 1, 1, 1, false, false, {Op::standardise, Op::affine}},
    {4, 1, 1, 2, false, true, {Op::affine, Op::clamp}},
    {4, 1, 3, 1, false, true, {Op::clamp}},
    {4, 1, 3, 1, false, false, {}},
    // Ordinal, phase 2.
    {4, 2, 1, 2, false, false, {Op::geometric_mean_1}},
    {4, 2, 1, 3, false, false, {Op::geometric_mean_1}},
    {4, 2, 1, 1, false, false, {}},
    {4, 2, 3, 1, true, false, {Op::rescale, Op::items_follow}},
    {4, 2, 3, 1, true, false, {}, true},
    {4, 2, 3, 1, false, false, {}},
    {4, 2, 3, 2, false, false, {Op::geometric_mean_all}},
    // Ordinal, phase 3.
    {4, 3, 1, 2, false, false, {Op::zero_threshold_1, Op::tune}},
    {4, 3, 1, 3, false, false, {Op::centre_thresholds_1, Op::tune}},
    {4, 3, 1, 1, false, false, {Op::tune}},
    {4, 3, 3, 1, false, false, {Op::centre_thresholds_all, Op::tune}},
    {4, 4, 3, 1, false, false, {}},
};

TEST(ApplyIdentificationConstraints, EveryRowOfTheConstraintTables) {
  const index_t N = 6, J = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "K " << c.categories << ", phase " << c.phase << ", D "
                                      << c.groups << ", mode " << c.mode << ", common_variance "
                                      << c.common_variance << ", clamp " << c.clamp
                                      << ", fix_slopes " << c.fix_slopes);
    const index_t D = c.groups, K = c.categories;
    ProblemSizes sizes;
    sizes.n_persons = N;
    sizes.n_items = J;
    sizes.n_groups = c.groups;
    sizes.n_categories = c.categories;
    RunFixture f(sizes);
    f.host.person_traits = {-3.0, -1.5, 0.3, 1.2, 2.5, 4.0};
    for (index_t k = 0; k < D * J; ++k)
      f.host.item_slopes[k] = c.fix_slopes ? 1.0 : 0.6 + 0.3 * static_cast<double>(k);
    for (index_t k = 0; k < static_cast<index_t>(f.host.item_thresholds.size()); ++k)
      if (K > 1 && k % (J * (K + 1)) >= J && k % (J * (K + 1)) < J * K)
        f.host.item_thresholds[k] += 0.05 * static_cast<double>(k);
    set_constraint_options(f.host, c.mode, c.common_variance, c.clamp, c.fix_slopes);
    RunState& s = f.start();
    for (index_t g = 1; g <= D; ++g)
      for (index_t j = 1; j <= J; ++j)
        s.items.item_intercepts(g, j) = 0.4 * static_cast<double>(j) - 0.1 * static_cast<double>(g);
    std::vector<double> flags(D * J);
    for (index_t k = 0; k < D * J; ++k) flags[k] = s.items.threshold_accept_flags.data()[k] = k % 2;

    const auto snapshot = [&] {
      const ItemParameters& it = s.items;
      const VectorView th = s.measurement.person_traits;
      return Arrays{{th.data(), th.data() + th.size()},
                    {it.item_slopes.data(), it.item_slopes.data() + it.item_slopes.size()},
                    {it.item_intercepts.data(), it.item_intercepts.data() + it.item_intercepts.size()},
                    {it.item_thresholds.data(), it.item_thresholds.data() + it.item_thresholds.size()},
                    {it.threshold_accept_rate.data(),
                     it.threshold_accept_rate.data() + it.threshold_accept_rate.size()},
                    {th.data(), th.data() + th.size()}};
    };
    Arrays expected = snapshot();
    for (const Op op : c.ops) apply(op, expected, D, J, K, flags);
    const std::vector<double> scales(s.items.threshold_proposal_scale.data(),
                                     s.items.threshold_proposal_scale.data() + D * J);

    std::int16_t phase = static_cast<std::int16_t>(c.phase);
    apply_identification_constraints(1, phase, s.sizes, s.options, s.measurement, s.items);
    EXPECT_EQ(phase, c.phase + 1);

    const Arrays actual = snapshot();
    const auto compare = [](const char* what, const std::vector<double>& a,
                            const std::vector<double>& e) {
      for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], e[k], 1e-12) << what << " " << k;
    };
    compare("trait", actual.traits, expected.traits);
    compare("slope", actual.slopes, expected.slopes);
    compare("intercept", actual.intercepts, expected.intercepts);
    compare("threshold", actual.thresholds, expected.thresholds);
    compare("rate", actual.rates, expected.rates);
    for (index_t k = 0; k < D * J; ++k)
      EXPECT_EQ(s.items.threshold_proposal_scale.data()[k], scales[k]);
  }
}

// With several groups the trait maps after the item draw carry the item
// parameters with them, so that no person's linear predictor moves:
//   binary a (theta - u) - b, with testlet effects u on the traits' scale
//   (effects, offsets and their variance follow); ordinal a theta.
// Mode 1 under common_variance centres the intercepts afterwards, which moves
// every predictor of a group by the same amount.  Fixed slopes stay 1.
TEST(ApplyIdentificationConstraints, SeveralGroupTraitMapsKeepEveryLinearPredictor) {
  struct MapCase {
    int categories, mode;
    bool common_variance, fix_slopes;
  };
  const index_t N = 8, J = 6, D = 2, G = 2;
  for (const MapCase c : {MapCase{1, 3, false, false}, MapCase{1, 5, false, false},
                          MapCase{1, 1, true, false}, MapCase{1, 3, false, true},
                          MapCase{1, 5, false, true}, MapCase{4, 1, true, false},
                          MapCase{4, 1, true, true}}) {
    SCOPED_TRACE(::testing::Message() << "K " << c.categories << ", mode " << c.mode
                                      << ", common_variance " << c.common_variance
                                      << ", fix_slopes " << c.fix_slopes);
    const bool binary = c.categories == 1;
    ProblemSizes sizes;
    sizes.n_persons = N;
    sizes.n_items = J;
    sizes.n_groups = D;
    sizes.n_categories = c.categories;
    sizes.n_testlets = binary ? G : 1;
    RunFixture f(sizes);
    f.host.person_traits = {-2.0, -0.7, 0.1, 0.9, 1.6, 2.4, 3.0, -1.1};
    for (index_t k = 0; k < D * J; ++k)
      f.host.item_slopes[k] = c.fix_slopes ? 1.0 : 0.5 + 0.25 * static_cast<double>(k);
    set_constraint_options(f.host, c.mode, c.common_variance, false, c.fix_slopes);
    if (binary) f.host.set_testlet_sizes({3, 3});
    RunState& s = f.start();
    MeasurementState& m = s.measurement;
    MatrixView a = s.items.item_slopes, b = s.items.item_intercepts;
    for (index_t g = 1; g <= D; ++g)
      for (index_t j = 1; j <= J; ++j) b(g, j) = 0.3 * static_cast<double>(j) - 0.2 * g;
    if (binary) {
      for (index_t t = 1; t <= G; ++t)
        for (index_t i = 1; i <= N; ++i) {
          m.testlet_effects(i, t) = 0.1 * static_cast<double>((i * (t + 2)) % 5) - 0.2;
          for (index_t j = 3 * t - 2; j <= 3 * t; ++j) m.testlet_offsets(i, j) = m.testlet_effects(i, t);
        }
      *m.testlet_variance = 0.3;
    }
    const auto predictors = [&] {
      std::vector<double> eta;
      for (index_t j = 1; j <= J; ++j)
        for (index_t i = 1; i <= N; ++i) {
          const index_t g = i <= N / 2 ? 1 : 2;  // the fixture's even split
          eta.push_back(binary ? a(g, j) * (m.person_traits(i) - m.testlet_offsets(i, j)) - b(g, j)
                               : a(g, j) * m.person_traits(i));
        }
      return eta;
    };
    const std::vector<double> before = predictors();
    const std::vector<double> traits_before(m.person_traits.data(), m.person_traits.data() + N);
    std::int16_t phase = 2;
    apply_identification_constraints(1, phase, s.sizes, s.options, m, s.items);
    const std::vector<double> after = predictors();

    const double group_shift[2] = {after[0] - before[0], after[N / 2] - before[N / 2]};
    for (index_t k = 0; k < N * J; ++k) {
      const double shift = group_shift[(k % N) < N / 2 ? 0 : 1];
      EXPECT_NEAR(after[k], before[k] + shift, 1e-12) << "cell " << k;
    }
    if (!(binary && c.common_variance)) {
      EXPECT_NEAR(group_shift[0], 0.0, 1e-12);
      EXPECT_NEAR(group_shift[1], 0.0, 1e-12);
    }
    const std::vector<double> traits_after(m.person_traits.data(), m.person_traits.data() + N);
    const double factor = moments(traits_after).sd / moments(traits_before).sd;
    if (c.fix_slopes) {
      EXPECT_NEAR(factor, 1.0, 1e-12);
      for (index_t k = 0; k < D * J; ++k) EXPECT_EQ(a.data()[k], 1.0);
    } else {
      EXPECT_NEAR(moments(traits_after).sd, scale, 1e-12);
    }
    if (binary) {
      EXPECT_NEAR(*m.testlet_variance, 0.3 * factor * factor, 1e-12);
      for (index_t i = 1; i <= N; ++i) EXPECT_EQ(m.testlet_effects(i, 2), m.testlet_offsets(i, 5));
    }
  }
}

// The geometric-mean constraint needs a positive finite product of the
// slopes; otherwise that group's slopes stay as they are (its intercepts are
// still centred).  With J = 1 the exponent is exactly -1.
TEST(ApplyIdentificationConstraints, GeometricMeanLeavesSlopesWithoutAUsableProduct) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double bad : {0.0, -0.5, inf, nan}) {
    ProblemSizes sizes;
    sizes.n_items = 3;
    sizes.n_groups = 2;
    RunFixture f(sizes);
    f.host.item_slopes = {1.5, 2.0, bad, 0.5, 1.0, 4.0};  // group 1: 1.5, bad, 1.0
    f.host.run_record_view()(1, 3) = 1.0;
    RunState& s = f.start();
    s.items.item_intercepts(1, 1) = 3.0;
    std::int16_t phase = 2;
    apply_identification_constraints(1, phase, s.sizes, s.options, s.measurement, s.items);
    EXPECT_EQ(s.items.item_slopes(1, 1), 1.5) << bad;
    EXPECT_EQ(s.items.item_slopes(1, 3), 1.0) << bad;
    EXPECT_NEAR(s.items.item_slopes(2, 1) * s.items.item_slopes(2, 2) * s.items.item_slopes(2, 3),
                1.0, 1e-7);
    EXPECT_EQ(s.items.item_intercepts(1, 1), 2.0) << bad;
  }
  ProblemSizes one_item;
  one_item.n_items = 1;
  RunFixture f(one_item);
  f.host.item_slopes = {2.7};
  f.host.run_record_view()(1, 3) = 2.0;
  RunState& s = f.start();
  std::int16_t phase = 2;
  apply_identification_constraints(1, phase, s.sizes, s.options, s.measurement, s.items);
  EXPECT_DOUBLE_EQ(s.items.item_slopes(1, 1), 1.0);
}

// Runs the ordinal model's third call at iterations 1..last with every
// threshold update rejected and returns the proposal scale of (1, 1) after
// each one.
std::vector<double> scales_with_rejections(std::int32_t groups, int last) {
  ProblemSizes sizes;
  sizes.n_categories = 3;
  sizes.n_items = 2;
  sizes.n_groups = groups;
  RunFixture f(sizes);
  RunState& s = f.start();
  std::vector<double> out;
  for (int it = 1; it <= last; ++it) {
    std::int16_t phase = 3;
    apply_identification_constraints(static_cast<std::int16_t>(it), phase, s.sizes, s.options,
                                     s.measurement, s.items);
    out.push_back(s.items.threshold_proposal_scale(1, 1));
  }
  for (index_t k = 0; k < s.items.threshold_proposal_scale.size(); ++k)
    EXPECT_EQ(s.items.threshold_proposal_scale.data()[k], out.back());
  return out;
}

// A rate below 0.2 lowers the scale at every tenth iteration while it is
// above its floor: one group four times by 0.01f to 0.010000001639127731,
// several groups 48 times by 0.001f to 0.001999998465180397.
TEST(ApplyIdentificationConstraints, LowRatesLowerTheScalesToTheirLastStepAboveTheFloor) {
  const std::vector<double> one = scales_with_rejections(1, 100);
  EXPECT_EQ(one[8], 0.05000000074505806);   // iteration 9: unchanged
  EXPECT_EQ(one[9], 0.05000000074505806 - 0.009999999776482582);
  EXPECT_EQ(one[38], one[30]);              // between multiples of 10
  EXPECT_EQ(one[39], 0.010000001639127731);
  EXPECT_EQ(one[99], 0.010000001639127731);
  const std::vector<double> several = scales_with_rejections(2, 600);
  EXPECT_GT(several[469], 0.001999998465180397);
  EXPECT_EQ(several[479], 0.001999998465180397);
  EXPECT_EQ(several[599], 0.001999998465180397);
}

// Several groups at iteration 10, with the rate equal to the fraction of ten
// accepted updates: 6/10 is not above the widened 0.6 (scale kept), 7/10 is
// (raised by 0.01f), 2/10 is below the widened 0.2 (lowered by 0.001f).  At
// iteration 1 the rate is that iteration's flag, whatever it held before.
TEST(ApplyIdentificationConstraints, TenthIterationAdaptsByTheStrictRateThresholds) {
  struct Case { int accepted; double scale; };
  for (const Case c : {Case{6, 0.05000000074505806},
                       Case{7, 0.05000000074505806 + 0.009999999776482582},
                       Case{2, 0.05000000074505806 - 0.0010000000474974513}}) {
    ProblemSizes sizes;
    sizes.n_categories = 3;
    sizes.n_items = 2;
    sizes.n_groups = 2;
    RunFixture f(sizes);
    RunState& s = f.start();
    s.items.threshold_accept_rate(1, 1) = 0.9;
    for (int it = 1; it <= 10; ++it) {
      s.items.threshold_accept_flags(1, 1) = it <= c.accepted ? 1.0 : 0.0;
      std::int16_t phase = 3;
      apply_identification_constraints(static_cast<std::int16_t>(it), phase, s.sizes, s.options,
                                       s.measurement, s.items);
      if (it == 1) { EXPECT_EQ(s.items.threshold_accept_rate(1, 1), 1.0); }
    }
    EXPECT_NEAR(s.items.threshold_accept_rate(1, 1), c.accepted / 10.0, 1e-15);
    EXPECT_EQ(s.items.threshold_proposal_scale(1, 1), c.scale) << c.accepted;
  }
}

// With two categories the one finite threshold (slot 2) is centred, and the
// outer bounds stay where the host put them.
TEST(ApplyIdentificationConstraints, TwoCategoryThresholdCentringUsesTheOnlyThreshold) {
  ProblemSizes sizes;
  sizes.n_items = 3;
  sizes.n_categories = 2;
  sizes.n_groups = 2;
  RunFixture f(sizes);
  RunState& s = f.start();
  const Array3<double> tau = s.items.item_thresholds;
  for (index_t g = 1; g <= 2; ++g)
    for (index_t j = 1; j <= 3; ++j) tau(j, 2, g) = 0.5 * static_cast<double>(j + g);
  std::int16_t phase = 3;
  apply_identification_constraints(1, phase, s.sizes, s.options, s.measurement, s.items);
  for (index_t g = 1; g <= 2; ++g) {
    EXPECT_NEAR(tau(1, 2, g) + tau(2, 2, g) + tau(3, 2, g), 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(tau(3, 2, g) - tau(1, 2, g), 1.0);
    for (index_t j = 1; j <= 3; ++j) {
      EXPECT_EQ(tau(j, 1, g), -1e3);
      EXPECT_EQ(tau(j, 3, g), 1e3);
    }
  }
}

}  // namespace
}  // namespace vk
