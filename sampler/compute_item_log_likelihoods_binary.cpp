#include "sampler/compute_item_log_likelihoods_binary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/elementary_functions.h"
#include "numeric/truncation.h"
#include "numeric/vector_math.h"
#include "sampler/cell_blocks.h"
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
// Items outermost, then groups, then rows; the terms are summed in row order,
// with Phi and the logarithms evaluated a block of rows at a time.  Only the
// logarithms a term weighs by a nonzero weight are taken (both are finite, so
// a term of weight 0 adds exactly nothing).  Draws nothing; both outputs are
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

  const CellBlockWork& work = state.cell_blocks;
  double* const eta = work.real_row(1);
  double* const p0 = work.real_row(2);  // Phi(eta), then the shifted model probability of a 0
  double* const log_of = work.real_row(3);
  double* const weight_of_log = work.real_row(4);
  double* const other_weight = work.real_row(5);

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
      for_each_row_block(rows, work.cells, [&](index_t first, index_t last) {
        const std::size_t n = static_cast<std::size_t>(last - first + 1);
        for (std::size_t k = 0; k < n; ++k) {
          const index_t i = first + static_cast<index_t>(k);
          eta[k] = (m[i - 1] - offsets(i, j)) * slope - intercept;
        }
        normal_cdf_n(eta, p0, n);
        for (std::size_t k = 0; k < n; ++k) {
          const index_t i = first + static_cast<index_t>(k);
          double p = 1.0 - p0[k];
          if (p < category_prob_floor) p = p + category_prob_floor;
          if (p > category_prob_ceiling) p = p - category_prob_floor;
          p0[k] = p;
          const std::int16_t y = low_16_bits(truncate_to_int32(t(i, j)));
          const double not_y = 1.0f - static_cast<float>(y);
          const std::int16_t w1_code =
              options.impute_missing ? y : low_16_bits(truncate_to_int32(t(i, j) * w(i, j)));
          const double w1 = w1_code;
          const double w0 = options.impute_missing ? not_y : w(i, j) * not_y;
          // The term w1 log(1 - p0) + w0 log(p0) with the logarithm of a
          // weight 0 taken as 0 needs one logarithm l at a 0/1 response: it
          // is wl l + wz 0 (the same sum, reordered), with l = log(1 - p0),
          // wl = w1, wz = w0 when w1 is nonzero, else l = log(p0) (log(1) = 0
          // when w0 is 0 too), wl = w0, wz = w1 = 0.  Only a cell with both
          // weights nonzero (a true code other than 0 and 1) has wz nonzero;
          // its second logarithm is taken below.  The choices follow the
          // responses, so they are made without branches, as sums of
          // products by c, c0 = 1 or 0 (c: w1 nonzero, c0: w0 nonzero): with
          // p inside (0, 1) and finite weights every product by 0 is a zero
          // that leaves the sum unchanged (and a zero's sign does not reach
          // the total).  A p that is not a number takes the plain choice.
          const bool first_log = w1_code != 0;
          const bool second_log = (std::bit_cast<std::uint64_t>(w0) << 1) != 0;  // w0 != 0.0
          const double c = static_cast<double>(first_log), c0 = static_cast<double>(second_log);
          log_of[k] = (1.0 - c) * (c0 * p + (1.0 - c0)) + c * (1.0 - p);
          if (p != p) log_of[k] = first_log ? 1.0 - p : second_log ? p : 1.0;
          weight_of_log[k] = c * w1 + (1.0 - c) * w0;
          other_weight[k] = c * w0 + (1.0 - c) * w1;
        }
        log_n(log_of, log_of, n);
        // The second term, wz log(p0) where wz is nonzero, else 0 (rare:
        // only a true code other than 0 and 1 takes a logarithm here).
        for (std::size_t k = 0; k < n; ++k) {
          const double wz = other_weight[k];
          other_weight[k] = wz * (wz != 0.0 ? vk::log(p0[k]) : 0.0);
        }
        // The sum in row order, in a local accumulator, in a loop without
        // calls: the captured total would make every addition wait for a
        // store and a load.
        double sum = total;
        for (std::size_t k = 0; k < n; ++k) sum += weight_of_log[k] * log_of[k] + other_weight[k];
        total = sum;
      });
      log_likelihood(j, g) = total;
    });
  }
}

}  // namespace vk
