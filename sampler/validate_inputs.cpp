#include "sampler/validate_inputs.h"

#include <cmath>
#include <cstdint>

#include "numeric/dense_matrix.h"
#include "numeric/fatal_error.h"
#include "numeric/format_real.h"
#include "numeric/scratch_matrix.h"
#include "numeric/truncation.h"
#include "sampler/apply_identification_constraints.h"
#include "sampler/decode_options.h"
#include "sampler/run_state.h"

namespace vk {

namespace {

inline constexpr std::int32_t counter_limit = 32767;  // loops count in 16 bits
inline constexpr std::int32_t testlet_size_limit = 127;
inline constexpr std::int32_t missing_response_code = 9;
inline constexpr std::int32_t binary_categories = 1;
inline constexpr std::int32_t min_ordinal_categories = 2;
// The trait variance of the standardisation and the rescaling divides by N - 1.
inline constexpr std::int32_t min_persons_to_standardise = 2;

void check_in_range(const char* name, std::int32_t value, std::int32_t low, std::int32_t high) {
  if (value < low || value > high)
    fatal_error("invalid argument %s = %d: must be from %d to %d", name, value, low, high);
}

// The persons are stored sorted into consecutive blocks of whole, non-negative
// sizes that sum to N, so that every row lies in exactly one block and every
// step derives the same rows.  Empty blocks are allowed unless
// `empty_block_reason` says why they are not.
void check_partition(const char* name, Vector<const double> sizes, std::int32_t n_persons,
                     const char* empty_block_reason) {
  double sum = 0.0;
  for (index_t k = 1; k <= sizes.size(); ++k) {
    const double size = sizes(k);
    sum += size;
    if (!(sum >= 0.0 && sum <= n_persons))
      fatal_error("invalid argument %s(%td) = %g: running sum %g lies outside 0..%d", name, k,
                  size, sum, n_persons);
    if (!(size >= 0.0 && size == std::trunc(size)))
      fatal_error("invalid argument %s(%td) = %g: must be a whole number of persons, at least 0",
                  name, k, size);
    if (size == 0.0 && empty_block_reason != nullptr)
      fatal_error("invalid argument %s(%td) = 0: must be at least 1, %s", name, k,
                  empty_block_reason);
  }
  if (sum != n_persons)
    fatal_error("invalid argument %s: sizes sum to %g, must sum to n_persons = %d", name, sum,
                n_persons);
}

void check_responses(ConstMatrixView responses, std::int32_t n_categories) {
  const bool binary = n_categories == binary_categories;
  for (index_t j = 1; j <= responses.cols(); ++j) {
    for (index_t i = 1; i <= responses.rows(); ++i) {
      const std::int32_t code = truncate_to_int32(responses(i, j));
      const bool valid = code == missing_response_code ||
                         (binary ? (code == 0 || code == 1) : (code >= 1 && code <= n_categories));
      if (!valid) {
        if (binary)
          fatal_error("invalid argument responses(%td, %td) = %g: binary responses must be 0, 1 "
                      "or 9 (missing)", i, j, responses(i, j));
        fatal_error("invalid argument responses(%td, %td) = %g: ordinal responses must be 1..%d "
                    "or 9 (missing)", i, j, responses(i, j), n_categories);
      }
    }
  }
}

// Every step factors the start precision only through symmetrised matrices
// built from it ((S/s2 + Omega)^-1 of each cluster, the level-2 covariance),
// and those are positive definite exactly when the symmetric part
// (Omega + Omega^T)/2 is: that part is factored here as CHOL would factor it.
void check_cluster_precision(ConstMatrixView omega) {
  const index_t Q = omega.rows();
  ScratchMatrix symmetric_storage(Q, Q), factor_storage(Q, Q);
  const MatrixView symmetric_part = symmetric_storage.view();
  for (index_t j = 1; j <= Q; ++j)
    for (index_t i = 1; i <= Q; ++i) symmetric_part(i, j) = 0.5 * (omega(i, j) + omega(j, i));
  const CholeskyPivot failed = factor_cholesky(symmetric_part, factor_storage.view());
  const index_t j = failed.index;
  if (j != 0)
    fatal_error("invalid argument cluster_precision(%td, %td) = %s: the start value is not "
                "positive definite (pivot %td of the Cholesky factor of its symmetric part "
                "is %s)", j, j, format_real(omega(j, j)).text, j, format_real(failed.value).text);
}

}  // namespace

void validate_inputs(const HostArguments& host) {
  const std::int32_t N = *host.n_persons, J = *host.n_items, K = *host.n_categories;
  const std::int32_t D = *host.n_groups, T = *host.n_iterations, P = *host.n_clusters;
  const std::int32_t G = *host.n_testlets;
  check_in_range("n_persons", N, 1, counter_limit);
  check_in_range("n_items", J, 1, counter_limit);
  check_in_range("n_groups", D, 1, counter_limit);
  check_in_range("n_clusters", P, 1, counter_limit);
  check_in_range("n_iterations", T, 2, counter_limit);
  if (G > counter_limit)
    fatal_error("invalid argument n_testlets = %d: must be at most %d (1 or less: no testlets)",
                G, counter_limit);
  const bool binary = K == binary_categories;
  if (!binary) {
    if (K < min_ordinal_categories || K > counter_limit)
      fatal_error("invalid argument n_categories = %d: must be 1 (binary items) or from %d to %d "
                  "(ordinal items)", K, min_ordinal_categories, counter_limit);
    check_in_range("n_items (ordinal model)", J, 2, counter_limit);
  }

  const RegressionLayout& layout = *host.regression_layout;
  check_in_range("regression_layout.varying_intercept", layout.varying_intercept, 0, 1);
  check_in_range("regression_layout.n_varying_covariates", layout.n_varying_covariates, 0,
                 INT32_MAX - 1);
  check_in_range("regression_layout.n_common_covariates", layout.n_common_covariates, 0,
                 INT32_MAX - 1);
  const std::int32_t Q = layout.varying_intercept + layout.n_varying_covariates;
  if (layout.n_level2_coefficients < Q)
    fatal_error("invalid argument regression_layout.n_level2_coefficients = %d: must be at least "
                "Q = varying_intercept + n_varying_covariates = %d",
                layout.n_level2_coefficients, Q);

  // The options are decoded here the same way as at start-up.
  const Options options = decode_options(ConstMatrixView(host.run_record, T, 8));
  // One group too: the slope steps set its size to N, but only after the
  // first iteration's latent responses have been drawn over its rows.
  check_partition("group_sizes", Vector<const double>(host.group_sizes, D), N, nullptr);
  check_partition("cluster_sizes", Vector<const double>(host.cluster_sizes, P), N,
                  common_variance_on(options)
                      ? nullptr
                      : "since each cluster has its own residual variance (common_variance off)");
  if (N < min_persons_to_standardise && constraints_use_trait_variance(binary, D, options))
    fatal_error("invalid argument n_persons = %d: standardising the traits (identification_mode "
                "%d with n_groups = %d) needs at least %d persons", N, options.identification_mode,
                D, min_persons_to_standardise);

  if (Q >= 1) check_cluster_precision(ConstMatrixView(host.cluster_precision, Q, Q));

  check_responses(ConstMatrixView(host.responses, N, J), K);

  if (G > 1) {
    check_in_range("n_testlets (at most n_iterations)", G, 2, T);
    std::int32_t total = 0;
    for (index_t g = 1; g <= G; ++g) {
      const double cell = host.testlet_record[g - 1];
      const std::int32_t size = low_8_bits(truncate_to_int32(cell));
      if (size < 1 || size > testlet_size_limit)
        fatal_error("invalid argument testlet_record(%td, 1) = %g: testlet size must be 1..%d",
                    g, cell, testlet_size_limit);
      total += size;
    }
    if (total > J)
      fatal_error("invalid argument testlet_record: testlet sizes sum to %d, more than "
                  "n_items = %d", total, J);
  }
}

}  // namespace vk
