#include "sampler/draw_item_parameters_binary.h"

#include <algorithm>
#include <cmath>

#include "numeric/deviates.h"
#include "numeric/dense_matrix.h"
#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/random_stream.h"
#include "sampler/person_layout.h"
#include "sampler/truncated_normal.h"

namespace vk {

namespace {

// Fixed prior of the items with one group: both hypervariances, vague.
constexpr double vague_prior_variance = 100000.0;
// Added to half the sum of squares in the inverse-gamma rate of a hypervariance.
constexpr double hypervariance_rate_increment = 0.01f;  // 0.009999999776482582
// A drawn hypervariance below this has it added (keeps the prior precision
// finite when the groups agree).
constexpr double hypervariance_floor = 1e-4f;  // 9.999999747378752e-05
// A negative slope is redrawn while the count of redraws is at most this.
constexpr double slope_redraw_limit = 100.0;
// Upper bound of a drawn slope with several groups.
constexpr double slope_cap = 5.0;

// 1 / G with G ~ Gamma(shape, 1) scaled by 1 / rate: an inverse-gamma(shape,
// rate) deviate, floored by addition.
double draw_hypervariance(double shape, double sum_of_squares) {
  double gamma = DRNGAM(shape);
  scale_vector(1.0 / (0.5 * sum_of_squares + hypervariance_rate_increment), VectorView(&gamma, 1));
  double variance = 1.0 / gamma;
  if (variance < hypervariance_floor) variance = variance + hypervariance_floor;
  return variance;
}

// Several groups.  Per item j, with ma, mb the means over the groups and SSa,
// SSb the sums of squares about them:
//   slope_hypervariance   ~ IG(D/2 + 1, SSa/2 + 0.01),
//   intercept_hypervariance ~ IG(D/2 + 1, SSb/2 + 0.01)  (each floored),
//   slope_hypermean   ~ N(ma, slope_hypervariance / D) truncated to (0, inf),
//   intercept_hypermean ~ N(mb, intercept_hypervariance / D).
// Stream, per item in order: gamma, gamma, one uniform (the inversion of the
// truncated normal; its tail-stable form where ma/sd lies so far below 0 that
// the probability rounds to 1), one normal.
void draw_group_hyperparameters(const Sizes& sizes, ItemParameters& items) {
  const index_t J = sizes.n_items, D = sizes.n_groups;
  const ConstMatrixView a = items.item_slopes, b = items.item_intercepts;
  const double groups = static_cast<double>(D);
  double* const ma = items.hyperparameter_work.data();
  double* const mb = ma + J;
  for (index_t j = 1; j <= J; ++j) {
    double sa = 0.0, sb = 0.0;
    for (index_t g = 1; g <= D; ++g) {
      sa += a(g, j);
      sb += b(g, j);
    }
    ma[j - 1] = sa / groups;
    mb[j - 1] = sb / groups;
  }
  const double shape = D * 0.5 + 1.0;
  for (index_t j = 1; j <= J; ++j) {
    double ssa = 0.0, ssb = 0.0;
    for (index_t g = 1; g <= D; ++g) {
      ssa += (a(g, j) - ma[j - 1]) * (a(g, j) - ma[j - 1]);
      ssb += (b(g, j) - mb[j - 1]) * (b(g, j) - mb[j - 1]);
    }
    items.slope_hypervariance(j) = draw_hypervariance(shape, ssa);
    items.intercept_hypervariance(j) = draw_hypervariance(shape, ssb);

    const double sd = std::sqrt(items.slope_hypervariance(j) / groups);
    const double standardised_mean = ma[j - 1] / sd;
    const double P0 = normal_cdf(standardised_mean);
    const double q = 1.0 - P0;
    const double U = uniform_deviate();
    const double p = U * (1.0 - q) + q;
    items.slope_hypermean(j) = ma[j - 1] + sd * normal_above_by_inversion(p, -standardised_mean, U);

    const double N = normal_deviate();
    items.intercept_hypermean(j) = mb[j - 1] + std::sqrt(items.intercept_hypervariance(j) / groups) * N;
  }
}

// One group: a vague prior, hypervariances 1e5 and hypermeans drawn once for
// all items: the mean slope plus sqrt(1e5) times a normal truncated below at
// -1 (one uniform), the mean intercept plus sqrt(1e5) times a normal.
void draw_vague_hyperparameters(const Sizes& sizes, ItemParameters& items) {
  const index_t J = sizes.n_items;
  for (index_t j = 1; j <= J; ++j)
    items.slope_hypervariance(j) = items.intercept_hypervariance(j) = vague_prior_variance;
  const double q1 = 1.0f - ANORDF(1.0f);
  const double U = uniform_deviate();
  const double p = U * (1.0 - q1) + q1;
  double slope_sum = 0.0;
  for (index_t j = 1; j <= J; ++j) slope_sum += items.item_slopes(1, j);
  const double slope_hypermean = slope_sum / static_cast<double>(J) +
                                 std::sqrt(vague_prior_variance) * DNORIN(p);
  const double N = normal_deviate();
  double intercept_sum = 0.0;
  for (index_t j = 1; j <= J; ++j) intercept_sum += items.item_intercepts(1, j);
  const double intercept_hypermean = intercept_sum / static_cast<double>(J) +
                                     std::sqrt(vague_prior_variance) * N;
  for (index_t j = 1; j <= J; ++j) {
    items.slope_hypermean(j) = slope_hypermean;
    items.intercept_hypermean(j) = intercept_hypermean;
  }
}

// Several groups, identification modes 4 and 5: the slope hypermeans get
// geometric mean 1 (mode 4, exponent -1/J in single precision) and the
// intercept hypermeans mean 0 (modes 4 and 5).
void constrain_hypermeans(const Sizes& sizes, const Options& options, ItemParameters& items) {
  const index_t J = sizes.n_items;
  const std::int16_t mode = options.identification_mode;
  if (mode != 4 && mode != 5) return;
  if (mode == 4) {
    double product = 1.0;
    for (index_t j = 1; j <= J; ++j) product *= items.slope_hypermean(j);
    const double factor = vk::pow(product, static_cast<double>(-1.0f / static_cast<float>(J)));
    for (index_t j = 1; j <= J; ++j) items.slope_hypermean(j) = items.slope_hypermean(j) * factor;
  }
  double sum = 0.0;
  for (index_t j = 1; j <= J; ++j) sum += items.intercept_hypermean(j);
  const double mean = sum / static_cast<double>(J);
  for (index_t j = 1; j <= J; ++j) items.intercept_hypermean(j) = items.intercept_hypermean(j) - mean;
}

// (a, b) of group g and item j.  Z(i,j) = a X(i) - b + e with X = theta - offset
// (times the mask when masking) is a regression on the row (X, -1); with the
// prior N((sm, im), diag(sv, iv)):
//   (a, b) | Z, theta ~ N(V v, V),  V = A^{-1},
//   A = [[Sxx + 1/sv, -Sx], [-Sx, n + 1/iv]],  v = (Sxz + sm/sv, -Sz + im/iv),
// n the group size (imputing) or its count of observed cells (masking).
// One bivariate normal row, then one more per redraw of a negative slope (at
// most 101 redraws, after which a negative slope stands); with several groups
// the slope is capped at 5.
void draw_slope_and_intercept(index_t g, index_t j, RowRange rows, const Sizes& sizes,
                              const Options& options, const Data& data,
                              const MeasurementState& state, ItemParameters& items) {
  const ConstVectorView theta = state.person_traits;
  const ConstMatrixView Z = state.latent_responses, offsets = state.testlet_offsets;
  const ConstMatrixView w = data.observed_mask;
  double Sxx = 0.0, Sx = 0.0, Sz = 0.0, Sxz = 0.0, n = 0.0;
  if (options.impute_missing) {
    for (index_t i = rows.first; i <= rows.last; ++i) {
      const double X = theta(i) - offsets(i, j);
      Sxx += X * X;
      Sx += X;
      Sz += Z(i, j);
      Sxz += X * Z(i, j);
    }
    n = data.group_sizes(g);
  } else {
    for (index_t i = rows.first; i <= rows.last; ++i) {
      const double X = (theta(i) - offsets(i, j)) * w(i, j);
      Sxx += X * X;
      Sx += X;
      Sz += Z(i, j);
      Sxz += X * Z(i, j);
      n += w(i, j);
    }
  }
  const double sv = items.slope_hypervariance(j), iv = items.intercept_hypervariance(j);
  double A[4] = {Sxx + 1.0 / sv, -Sx, -Sx, n + 1.0 / iv};
  double V[4], v[2], m[2], R[4], z[2];
  inverse_matrix(ConstMatrixView(A, 2, 2), MatrixView(V, 2, 2));
  v[0] = Sxz + items.slope_hypermean(j) / sv;
  v[1] = -Sz + items.intercept_hypermean(j) / iv;
  matrix_times_vector(ConstMatrixView(V, 2, 2), ConstVectorView(v, 2), VectorView(m, 2));
  V[1] = V[2];  // V(2,1) := V(1,2), exactly symmetric
  CHOL(ConstMatrixView(V, 2, 2), MatrixView(R, 2, 2));

  const MatrixView a = items.item_slopes, b = items.item_intercepts;
  DRNMVN(ConstMatrixView(R, 2, 2), VectorView(z, 2));
  a(g, j) = m[0] + z[0];
  b(g, j) = m[1] + z[1];
  for (double redraws = 0.0; a(g, j) < 0.0 && redraws <= slope_redraw_limit; redraws += 1.0) {
    DRNMVN(ConstMatrixView(R, 2, 2), VectorView(z, 2));
    a(g, j) = m[0] + z[0];
    b(g, j) = m[1] + z[1];
  }
  if (sizes.n_groups > 1) a(g, j) = std::min(slope_cap, a(g, j));
}

}  // namespace

// Binary item parameters.  Stage 1 draws the prior that ties every item's
// slopes and intercepts across the groups (a vague fixed one with one group),
// stage 2 constrains the hypermeans (several groups, modes 4 and 5), and
// stage 3 draws every group's (slope, intercept) pair, groups outermost, then
// items.  With one group, group_sizes(1) := n_persons before stage 3.
void draw_item_parameters_binary(const Sizes& sizes, const Options& options, Data& data,
                                 const MeasurementState& state, ItemParameters& items) {
  if (sizes.n_groups > 1) {
    draw_group_hyperparameters(sizes, items);
    constrain_hypermeans(sizes, options, items);
  } else {
    draw_vague_hyperparameters(sizes, items);
    data.group_sizes(1) = static_cast<double>(sizes.n_persons);
  }
  for_each_block(data.group_sizes, [&](index_t g, RowRange rows) {
    for (index_t j = 1; j <= sizes.n_items; ++j)
      draw_slope_and_intercept(g, j, rows, sizes, options, data, state, items);
  });
}

}  // namespace vk
