#include "sampler/compute_item_log_likelihoods_binary.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/truncation.h"
#include "sampler/conditional_trait_means.h"
#include "sampler/person_layout.h"

namespace vk {

namespace {

// A model probability of a 0 below the floor has the floor added; one above
// the ceiling then has the floor subtracted, so both logarithms stay finite
// (at least about -10) for every finite linear predictor.
constexpr double category_prob_floor = 4.539993096841499e-05f;    // e^-10 in single precision
constexpr double category_prob_ceiling = 0.9999545812606812f;     // 1 - e^-10 in single precision

}  // namespace

// Per item j and group g, at the conditional trait means m(i):
//   item_log_likelihood(j,g) = sum_i y log(1 - p0) + (1 - y) log(p0),
//     p0 = 1 - Phi((m(i) - offset(i,j)) a - b), y the true response;
//     masking, a missing cell adds 0;
//   item_latent_log_density(j,g), imputing only: -SSz/2 - L/2, with
//     SSz = sum_i (Z + b - m a)^2 and, with several groups, L the squared
//     standardised distances of (a, b) from the item's hypermeans.
// Items outermost, then groups, then rows.  Draws nothing; both outputs are
// rewritten at every call.
void compute_item_log_likelihoods_binary(const Sizes& sizes, const Options& options, const Data& data,
                                         const MeasurementState& state, const ItemParameters& items,
                                         const StructuralParameters& structural, Records& records) {
  // Each person's prior variance is the residual variance of the cluster
  // holding the person's row.
  const std::vector<double> v = cluster_values_by_person(sizes, data, structural.residual_variance);
  const std::vector<double> m =
      conditional_trait_means(sizes, data, state.latent_responses, items.item_slopes,
                              items.item_intercepts, state.trait_prior_mean, v);
  const ConstMatrixView Z = state.latent_responses, t = state.true_responses;
  const ConstMatrixView offsets = state.testlet_offsets, w = data.observed_mask;
  const ConstMatrixView a = items.item_slopes, b = items.item_intercepts;
  const MatrixView log_likelihood = records.item_log_likelihood;
  const MatrixView latent_density = records.item_latent_log_density;
  std::fill(log_likelihood.data(), log_likelihood.data() + log_likelihood.size(), 0.0);
  std::fill(latent_density.data(), latent_density.data() + latent_density.size(), 0.0);

  for (index_t j = 1; j <= sizes.n_items; ++j) {
    for_each_block(data.group_sizes, [&](index_t g, RowRange rows) {
      const double slope = a(g, j), intercept = b(g, j);
      if (options.impute_missing) {
        double ssz = 0.0;
        for (index_t i = rows.first; i <= rows.last; ++i) {
          const double r = Z(i, j) + intercept - m[i - 1] * slope;
          ssz += r * r;
        }
        double L = 0.0;
        if (sizes.n_groups >= 2) {
          const double da = slope - items.slope_hypermean(j);
          const double db = intercept - items.intercept_hypermean(j);
          L = da / items.slope_hypervariance(j) * da + db / items.intercept_hypervariance(j) * db;
        }
        latent_density(j, g) = latent_density(j, g) + (-0.5 * ssz) - 0.5 * L;
      }
      double total = log_likelihood(j, g);
      for (index_t i = rows.first; i <= rows.last; ++i) {
        const double eta = (m[i - 1] - offsets(i, j)) * slope - intercept;
        double p0 = 1.0 - normal_cdf(eta);
        if (p0 < category_prob_floor) p0 = p0 + category_prob_floor;
        if (p0 > category_prob_ceiling) p0 = p0 - category_prob_floor;
        const double y = low_16_bits(truncate_to_int32(t(i, j)));
        const double not_y = 1.0f - static_cast<float>(y);
        // Weights of log(1 - p0) and log(p0).  Both logarithms are finite, so
        // a term of weight 0 adds exactly nothing and its logarithm, the most
        // expensive operation of the loop, is not taken.
        const double weight_p1 =
            options.impute_missing ? y : low_16_bits(truncate_to_int32(t(i, j) * w(i, j)));
        const double weight_p0 = options.impute_missing ? not_y : w(i, j) * not_y;
        const double log_p1 = weight_p1 != 0.0 ? vk::log(1.0 - p0) : 0.0;
        const double log_p0 = weight_p0 != 0.0 ? vk::log(p0) : 0.0;
        total += weight_p1 * log_p1 + weight_p0 * log_p0;
      }
      log_likelihood(j, g) = total;
    });
  }
}

}  // namespace vk
