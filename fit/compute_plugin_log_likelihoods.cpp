#include "fit/compute_plugin_log_likelihoods.h"

#include <cmath>

#include "numeric/dense_matrix.h"
#include "numeric/elementary_functions.h"
#include "numeric/truncation.h"
#include "numeric/vector_math.h"
#include "sampler/cell_blocks.h"
#include "sampler/conditional_trait_means.h"
#include "sampler/person_layout.h"
#include "structural/random_effect_constant.h"

namespace vk {

namespace {

// x := 0, as a fresh array starts.
void clear(VectorView x) {
  for (index_t i = 1; i <= x.size(); ++i) x(i) = 0.0;
}

// The clamp of a response probability: p below the floor becomes the floor,
// then p above the ceiling becomes the ceiling (a NaN stays NaN).  It keeps
// ln p and ln(1 - p) finite, at least about -10, for every finite predictor.
constexpr double category_prob_floor = 4.539993096841499e-05f;  // e^-10 in single precision
constexpr double category_prob_ceiling = 0.9999545812606812f;   // 1 - e^-10 in single precision

double clamp_probability(double p) {
  if (p < category_prob_floor) p = category_prob_floor;
  if (p > category_prob_ceiling) p = category_prob_ceiling;
  return p;
}

// The measurement terms of group g, rows of the group, item means of the group.
//
// Latent fit and item prior, only when imputing:
//   plugin_latent_fit(g) := (plugin_latent_fit(g) - SS/2) - prior/2 per item j,
//   SS = sum_i (Z + b - a mu)^2 (ordinal: (Z - a mu)^2);
//   prior = 0 with one group, else (a - slope_hypermean)^2 / slope_hypervariance
//   plus (b - intercept_hypermean)^2 / intercept_hypervariance (binary) or, for
//   k = 1..K-1, (T(j,k,g) - threshold_hypermean_mean(j,k+1))^2 /
//   threshold_hypervariance(j,k) (ordinal).
//
// Observed-response log-likelihood, added to plugin_response_log_likelihood(i)
// item by item, with y the true category (truncated, 16 bits) and p clamped:
//   binary: p = 1 - Phi((mu - o) a - b), the probability of a 0 (the testlet
//     offsets o enter here only); imputing: y ln(1 - p) + (1 - y) ln p;
//     masking: m ln(1 - p) + w (1 - y) ln p, m = trunc(t w), so a missing cell
//     (w = 0) adds 0;
//   ordinal, e = mu a: y = 1: p = 1 - Phi(e - T(j,1,g)); y = K: p =
//     Phi(e - T(j,K-1,g)); otherwise p = Phi(e - T(j,y-1,g)) - Phi(e - T(j,y,g));
//     adds ln p.
// Draws nothing.
void add_measurement_terms(index_t g, RowRange rows, const Sizes& sizes, const Options& options,
                           const Data& data, const MeasurementState& state,
                           const ItemParameters& items, const Records& records,
                           ConstVectorView mu, VectorView plugin_latent_fit,
                           VectorView plugin_response_log_likelihood) {
  const bool binary = is_binary_model(sizes);
  const index_t K = sizes.n_categories;
  const ConstMatrixView Z = state.latent_responses, t = state.true_responses;
  const ConstMatrixView o = state.testlet_offsets, w = data.observed_mask;
  const ConstMatrixView a = records.item_slopes_mean, b = records.item_intercepts_mean;
  const Array3<const double> T = records.item_thresholds_mean;

  if (options.impute_missing) {
    for (index_t j = 1; j <= sizes.n_items; ++j) {
      const double slope = a(g, j);
      double ss = 0.0;
      if (binary) {
        const double intercept = b(g, j);
        for (index_t i = rows.first; i <= rows.last; ++i) {
          const double r = Z(i, j) + intercept - slope * mu(i);
          ss += r * r;
        }
      } else {
        for (index_t i = rows.first; i <= rows.last; ++i) {
          const double r = Z(i, j) - slope * mu(i);
          ss += r * r;
        }
      }
      double prior = 0.0;
      if (sizes.n_groups > 1) {
        const double da = slope - items.slope_hypermean(j);
        prior = da * da / items.slope_hypervariance(j);
        if (binary) {
          const double db = b(g, j) - items.intercept_hypermean(j);
          prior += db * db / items.intercept_hypervariance(j);
        } else {
          for (index_t k = 1; k <= K - 1; ++k) {
            const double dt = T(j, k, g) - records.threshold_hypermean_mean(j, k + 1);
            prior += dt * dt / items.threshold_hypervariance(j, k);
          }
        }
      }
      plugin_latent_fit(g) = (plugin_latent_fit(g) - 0.5 * ss) - 0.5 * prior;
    }
  }

  // Phi and the logarithms a block of rows at a time (sampler/cell_blocks.h):
  // the arguments of Phi, one block call each, the probabilities, one block
  // call for each logarithm, then the terms, person by person as before.
  const CellBlockWork& work = state.cell_blocks;
  double* const lower_cdf = work.real_row(1);  // Phi at e - T(j,y-1,g), binary at the predictor
  double* const upper_cdf = work.real_row(2);  // ordinal: Phi at e - T(j,y,g)
  double* const log_p = work.real_row(3);
  double* const log_q = work.real_row(4);      // binary: ln(1 - p)
  std::int32_t* const category_of = work.code_row(1);  // ordinal: y
  for (index_t j = 1; j <= sizes.n_items; ++j) {
    const double slope = a(g, j);
    for_each_row_block(rows, work.cells, [&](index_t first, index_t last) {
      const std::size_t n = static_cast<std::size_t>(last - first + 1);
      for (std::size_t k = 0; k < n; ++k) {
        const index_t i = first + static_cast<index_t>(k);
        if (binary) {
          lower_cdf[k] = (mu(i) - o(i, j)) * slope - b(g, j);
          continue;
        }
        const std::int16_t category = low_16_bits(truncate_to_int32(t(i, j)));
        category_of[k] = category;
        const double e = mu(i) * slope;
        upper_cdf[k] = 0.0;
        if (category == 1) {
          lower_cdf[k] = e - T(j, 1, g);
        } else if (category == K) {
          lower_cdf[k] = e - T(j, K - 1, g);
        } else {
          lower_cdf[k] = e - T(j, category - 1, g);
          upper_cdf[k] = e - T(j, category, g);
        }
      }
      normal_cdf_n(lower_cdf, lower_cdf, n);
      if (!binary) normal_cdf_n(upper_cdf, upper_cdf, n);
      for (std::size_t k = 0; k < n; ++k) {
        double p;
        if (binary) {
          p = 1.0 - lower_cdf[k];
        } else {
          const std::int32_t category = category_of[k];
          if (category == 1)
            p = 1.0 - lower_cdf[k];
          else if (category == K)
            p = lower_cdf[k];
          else
            p = lower_cdf[k] - upper_cdf[k];
        }
        p = clamp_probability(p);
        log_p[k] = p;
        log_q[k] = 1.0 - p;
      }
      log_n(log_p, log_p, n);
      if (binary) log_n(log_q, log_q, n);
      for (std::size_t k = 0; k < n; ++k) {
        const index_t i = first + static_cast<index_t>(k);
        double& total = plugin_response_log_likelihood(i);
        if (!binary) {
          total += log_p[k];
          continue;
        }
        const double y = low_16_bits(truncate_to_int32(t(i, j)));
        if (options.impute_missing) {
          total += y * log_q[k] + (1.0 - y) * log_p[k];
        } else {
          const double m = low_16_bits(truncate_to_int32(t(i, j) * w(i, j)));
          total += m * log_q[k] + w(i, j) * (1.0 - y) * log_p[k];
        }
      }
    });
  }
}

// 2 pi in the normal log densities.
constexpr double two_pi_single = 6.283186f;  // 6.283185958862305

// plugin_person_log_density, the level-1 normal log density of each person of
// cluster c at its conditional trait mean:
//   -ln(2 pi s(c)) / 2 - (r / sqrt(s(c)))^2 / 2,
//   r = (mu - sum_q varying_design(i,q) cluster_coefficients_mean(c,q))
//       - sum_k common_design(i,k) common_coefficients_mean(k).
// Clusters 1..P in order, coefficients outermost and rows innermost.
void add_person_log_densities(const Data& data, const Records& records, ConstMatrixView X,
                              ConstMatrixView F, ConstVectorView mu, VectorView varying_part,
                              VectorView common_part, VectorView plugin_person_log_density) {
  const ConstMatrixView cluster_mean = records.cluster_coefficients_mean;
  const ConstVectorView common_mean = records.common_coefficients_mean;
  clear(varying_part);
  clear(common_part);
  for_each_block(data.cluster_sizes, [&](index_t c, RowRange rows) {
    for (index_t q = 1; q <= X.cols(); ++q) {
      const double coefficient = cluster_mean(c, q);
      for (index_t i = rows.first; i <= rows.last; ++i) varying_part(i) += X(i, q) * coefficient;
    }
    for (index_t k = 1; k <= F.cols(); ++k) {
      const double coefficient = common_mean(k);
      for (index_t i = rows.first; i <= rows.last; ++i) common_part(i) += F(i, k) * coefficient;
    }
    const double s = records.residual_variance_mean(c);
    const double log_term = -0.5 * vk::log(two_pi_single * s);
    const double inverse_sd = 1.0 / std::sqrt(s);
    for (index_t i = rows.first; i <= rows.last; ++i) {
      const double r = (mu(i) - varying_part(i)) - common_part(i);
      const double z = r * inverse_sd;
      plugin_person_log_density(i) = log_term - 0.5 * (z * z);
    }
  });
}

// With Q >= 2, a determinant of cluster_covariance_mean below it adds
// plugin_det_floor to its diagonal in place (a NaN determinant is not below).
constexpr double singularity_threshold = 1e-8f;  // 9.99999993922529e-09
// The ridge, and the floor of each cluster's covariance determinant, which
// keeps ln d_c finite for a finite determinant (a NaN stays NaN).
constexpr double plugin_det_floor = 1e-4f;  // 9.999999747378752e-05

// plugin_cluster_term, the random-effect log density of each cluster's mean
// coefficients around their level-2 prediction (Q >= 1):
//   e_c = cluster_coefficients_mean(c,.) - W_c level2_coefficients_mean,
//   Omega = (cluster_covariance_mean, ridged as above)^-1,
//   V_c = sym((A_c / s(c) + Omega)^-1),  A_c = sum over the cluster's rows of x x',
//   term(c) = (ln max(DET(V_c), plugin_det_floor) - e_c' Omega e_c) / 2
//             + random_effect_constant (from DET(Omega) with Q >= 2, from
//               2 pi cluster_covariance_mean(1,1) with Q = 1; no ridge with Q = 1).
// Draws nothing.
void add_cluster_terms(const Sizes& sizes, const Data& data, const StructuralParameters& structural,
                       const Records& records, ConstMatrixView X, double* deviation_storage,
                       double* square_storage, VectorView plugin_cluster_term) {
  const index_t P = sizes.n_clusters, Q = sizes.n_varying_coefficients;
  const index_t M = sizes.n_level2_coefficients;
  const ConstMatrixView design = structural.level2_design;
  const MatrixView covariance_mean = records.cluster_covariance_mean;

  const MatrixView plugin_cluster_deviation(deviation_storage, P, Q);
  for (index_t q = 1; q <= Q; ++q)
    for (index_t c = 1; c <= P; ++c) {
      double plugin_level2_prediction = 0.0;
      for (index_t m = 1; m <= M; ++m)
        plugin_level2_prediction += design((c - 1) * Q + q, m) * records.level2_coefficients_mean(m);
      plugin_cluster_deviation(c, q) = records.cluster_coefficients_mean(c, q) - plugin_level2_prediction;
    }

  if (Q >= 2 && DET(covariance_mean) < singularity_threshold)
    for (index_t k = 1; k <= Q; ++k) covariance_mean(k, k) = covariance_mean(k, k) + plugin_det_floor;

  clear(VectorView(square_storage, 5 * Q * Q));
  const auto square = [&](index_t k) { return MatrixView(square_storage + k * Q * Q, Q, Q); };
  const MatrixView plugin_precision = square(0), A = square(1), precision_sum = square(2),
                   plugin_cluster_cov = square(3), transposed = square(4);
  inverse_matrix(covariance_mean, plugin_precision);

  const double plugin_random_effect_constant =
      Q >= 2 ? random_effect_constant(sizes.n_clusters, DET(plugin_precision))
             : random_effect_constant_one_coefficient(sizes.n_clusters,
                                                      two_pi_single * covariance_mean(1, 1));

  for_each_block(data.cluster_sizes, [&](index_t c, RowRange rows) {
    const double inverse_variance = 1.0 / records.residual_variance_mean(c);
    for (index_t j = 1; j <= Q; ++j)
      for (index_t k = 1; k <= Q; ++k) {
        double sum = 0.0;
        for (index_t i = rows.first; i <= rows.last; ++i) sum += X(i, k) * X(i, j);
        A(k, j) = sum;
        precision_sum(k, j) = A(k, j) * inverse_variance + plugin_precision(k, j);
      }
    inverse_matrix(precision_sum, plugin_cluster_cov);
    transpose_matrix(plugin_cluster_cov, transposed);
    for (index_t j = 1; j <= Q; ++j)
      for (index_t k = 1; k <= Q; ++k)
        plugin_cluster_cov(k, j) = 0.5 * (plugin_cluster_cov(k, j) + transposed(k, j));
    double d = DET(plugin_cluster_cov);
    if (d < plugin_det_floor) d = plugin_det_floor;

    plugin_cluster_term(c) = cluster_log_density_term(
        plugin_cluster_deviation, c, plugin_precision, vk::log(d), plugin_random_effect_constant);
  });
}

}  // namespace

// The log-likelihood of the model at the running posterior means of the item
// and structural parameters, each person at its conditional trait mean:
//   plugin_fit_totals(1) observed: sum_c term(c) + S_c + R_c,
//   plugin_fit_totals(2) structural: sum_c term(c) + S_c,
//   plugin_fit_totals(3) latent: sum_g plugin_latent_fit(g) + sum_c term(c) + S_c,
// with S_c and R_c the sums of the person log densities and of the response
// log-likelihoods over the rows of cluster c.  The group terms (conditional
// means, latent fit, response log-likelihoods) walk the groups, the
// structural terms the clusters; plugin_latent_fit(g) is added beside cluster
// g while g <= P and after the clusters for g > P.  Draws nothing; the only
// write outside the totals is the ridge on cluster_covariance_mean.
void compute_plugin_log_likelihoods(const Sizes& sizes, const Options& options, const Data& data,
                                    const MeasurementState& state, const ItemParameters& items,
                                    const StructuralParameters& structural, Records& records) {
  const index_t D = sizes.n_groups, P = sizes.n_clusters, Q = sizes.n_varying_coefficients;
  const VectorView totals = records.plugin_fit_totals;
  for (index_t k = 1; k <= 3; ++k) totals(k) = 0.0;
  // The work storage: six person columns; the D group latent fits, the P
  // cluster terms, the P x Q cluster deviations and five Q x Q squares.
  const MatrixView person_work = records.plugin_person_work;
  const VectorView plugin_response_log_likelihood = person_work.column(1);
  const VectorView plugin_person_log_density = person_work.column(2);
  const VectorView s = person_work.column(3), mu = person_work.column(4);
  double* const cluster_work = records.plugin_cluster_work.data();
  const VectorView plugin_latent_fit(cluster_work, D);
  const VectorView plugin_cluster_term(cluster_work + D, P);
  double* const deviation_storage = cluster_work + D + P;
  double* const square_storage = deviation_storage + P * Q;
  // What is summed, or written only for the rows and clusters of a block,
  // starts at 0; s, mu and the cluster deviations are written whole below.
  clear(plugin_response_log_likelihood);
  clear(plugin_person_log_density);
  clear(plugin_latent_fit);
  clear(plugin_cluster_term);

  // Each person's level-1 variance: residual_variance_mean of the cluster
  // holding the person's row.
  cluster_values_by_person(sizes, data, records.residual_variance_mean, s);
  const ConstMatrixView intercepts =
      is_binary_model(sizes) ? ConstMatrixView(records.item_intercepts_mean) : ConstMatrixView();
  conditional_trait_means(sizes, data, state.latent_responses, records.item_slopes_mean, intercepts,
                          state.trait_prior_mean, s, mu);
  for_each_block(data.group_sizes, [&](index_t g, RowRange rows) {
    add_measurement_terms(g, rows, sizes, options, data, state, items, records, mu,
                          plugin_latent_fit, plugin_response_log_likelihood);
  });

  const ConstMatrixView X = data.varying_design, F = data.common_design;
  add_person_log_densities(data, records, X, F, mu, person_work.column(5), person_work.column(6),
                           plugin_person_log_density);
  if (Q >= 1)
    add_cluster_terms(sizes, data, structural, records, X, deviation_storage, square_storage,
                      plugin_cluster_term);

  double observed = 0.0, structural_total = 0.0, latent = 0.0;
  for_each_block(data.cluster_sizes, [&](index_t c, RowRange rows) {
    double S = 0.0, R = 0.0;
    for (index_t i = rows.first; i <= rows.last; ++i) S += plugin_person_log_density(i);
    for (index_t i = rows.first; i <= rows.last; ++i) R += plugin_response_log_likelihood(i);
    const double term = plugin_cluster_term(c);
    observed += term;
    observed += S;
    observed += R;
    structural_total += term;
    structural_total += S;
    if (c <= D) latent += plugin_latent_fit(c);
    latent += term;
    latent += S;
  });
  for (index_t g = P + 1; g <= D; ++g) latent += plugin_latent_fit(g);
  totals(1) = observed;
  totals(2) = structural_total;
  totals(3) = latent;
}

}  // namespace vk
