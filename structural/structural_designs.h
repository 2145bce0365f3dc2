// The person-level designs of the two-level regression of the traits.
//
// varying_design (N x Q) holds the columns with cluster-varying coefficients
// and common_design (N x Kc) those with common coefficients; the column of
// ones goes first in the one that varying_intercept selects:
//
//   varying_intercept 1: varying_design = [1, varying_covariates],
//                        common_design  = common_covariates;
//   varying_intercept 0: varying_design = varying_covariates,
//                        common_design  = [1, common_covariates].
//
// With any other varying_intercept neither design receives a column.  The
// call builds its pair once, into its work storage (fill_structural_designs);
// build_structural_designs gives a pair that owns its arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "include/vekoda.h"
#include "numeric/array_view.h"

namespace vk {

struct StructuralDesigns {
  index_t n_persons = 0;
  index_t n_varying_coefficients = 0;  // Q
  index_t n_common_coefficients = 0;   // Kc (0 when negative)
  std::vector<double> varying;         // N x Q, column-major
  std::vector<double> common;          // N x Kc, column-major
};

StructuralDesigns build_structural_designs(std::int32_t n_persons,
                                           const RegressionLayout& regression_layout,
                                           ConstMatrixView varying_covariates,
                                           ConstMatrixView common_covariates);

// Fills varying (N x max(Q, 0)) and common (N x max(Kc, 0)) as above; with
// another varying_intercept both are left as they are.
void fill_structural_designs(const RegressionLayout& regression_layout,
                             ConstMatrixView varying_covariates, ConstMatrixView common_covariates,
                             MatrixView varying, MatrixView common);

inline ConstMatrixView varying_design(const StructuralDesigns& d) {
  return ConstMatrixView(d.varying.data(), d.n_persons, d.n_varying_coefficients);
}

inline ConstMatrixView common_design(const StructuralDesigns& d) {
  return ConstMatrixView(d.common.data(), d.n_persons, d.n_common_coefficients);
}

}  // namespace vk
