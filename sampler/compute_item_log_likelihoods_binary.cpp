#include "sampler/compute_item_log_likelihoods_binary.h"

#include <algorithm>
#include <cstddef>

#include "numeric/binary_steps.h"
#include "sampler/conditional_trait_means.h"
#include "sampler/person_layout.h"

namespace vk {

// Per item j and group g, at the conditional trait means m(i):
//   item_log_likelihood(j,g) = sum_i y log(1 - p0) + (1 - y) log(p0),
//     p0 = 1 - Phi((m(i) - offset(i,j)) a - b), y the true response;
//     masking, a missing cell adds 0;
//   item_latent_log_density(j,g), imputing only: -SSz/2 - L/2, with
//     SSz = sum_i (Z + b - m a)^2 and, with several groups, L the squared
//     standardised distances of (a, b) from the item's hypermeans.
// Items outermost, then groups, then rows; the terms are summed in row order
// (numeric/binary_cell_forms.h has the term of a cell).  Only the logarithms a
// term weighs by a nonzero weight are taken (both are finite, so a term of
// weight 0 adds exactly nothing).  Draws nothing; both outputs are
// rewritten at every call.
void compute_item_log_likelihoods_binary(const Sizes& sizes, const Options& options, const Data& data,
                                         const MeasurementState& state, const ItemParameters& items,
                                         const StructuralParameters& structural, Records& records) {
  // Each person's prior variance is the residual variance of the cluster
  // holding the person's row; the variances and the conditional means are
  // held in the call's person work storage.
  const VectorView v = state.person_work.column(1), m = state.person_work.column(2);
  cluster_values_by_person(sizes, data, structural.residual_variance, v);
  conditional_trait_means(sizes, data, state.latent_responses, items.item_slopes,
                          items.item_intercepts, state.trait_prior_mean, v, m);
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
          const double r = Z(i, j) + intercept - m(i) * slope;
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
      // The terms of the group's rows in one kernel pass (numeric/binary_steps.h).
      const std::size_t n = rows.empty() ? 0 : static_cast<std::size_t>(rows.last - rows.first + 1);
      const auto first_of = [&](ConstMatrixView x) { return x.column(j).data() + (rows.first - 1); };
      const BinaryLikelihoodCells cells{m.data() + (rows.first - 1), first_of(offsets), first_of(t), first_of(w),
                                        n, slope, intercept, options.impute_missing};
      log_likelihood(j, g) = binary_log_likelihood_sum(cells, log_likelihood(j, g));
    });
  }
}

}  // namespace vk
