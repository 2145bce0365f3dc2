#include "structural/structural_designs.h"

#include <algorithm>

namespace vk {

namespace {

// design := [ones, covariates] when ones_first, else [covariates].
void fill_design(ConstMatrixView covariates, bool ones_first, MatrixView design) {
  index_t column = 1;
  if (ones_first) {
    std::fill(design.column(column).data(), design.column(column).data() + design.rows(), 1.0);
    ++column;
  }
  for (index_t k = 1; k <= covariates.cols(); ++k, ++column) {
    const double* from = covariates.column(k).data();
    std::copy(from, from + design.rows(), design.column(column).data());
  }
}

}  // namespace

void fill_structural_designs(const RegressionLayout& regression_layout,
                             ConstMatrixView varying_covariates, ConstMatrixView common_covariates,
                             MatrixView varying, MatrixView common) {
  const std::int32_t varying_intercept = regression_layout.varying_intercept;
  if (varying_intercept != 0 && varying_intercept != 1) return;
  const bool intercept_varies = varying_intercept == 1;
  fill_design(varying_covariates, intercept_varies, varying);
  fill_design(common_covariates, !intercept_varies, common);
}

StructuralDesigns build_structural_designs(std::int32_t n_persons,
                                           const RegressionLayout& regression_layout,
                                           ConstMatrixView varying_covariates,
                                           ConstMatrixView common_covariates) {
  const std::int32_t varying_intercept = regression_layout.varying_intercept;
  const std::int32_t Q = varying_intercept + regression_layout.n_varying_covariates;
  const std::int32_t Kc = regression_layout.n_common_covariates - varying_intercept + 1;

  StructuralDesigns d;
  d.n_persons = n_persons;
  d.n_varying_coefficients = std::max<std::int32_t>(Q, 0);
  d.n_common_coefficients = std::max<std::int32_t>(Kc, 0);
  d.varying.resize(static_cast<std::size_t>(d.n_persons * d.n_varying_coefficients));
  d.common.resize(static_cast<std::size_t>(d.n_persons * d.n_common_coefficients));
  fill_structural_designs(regression_layout, varying_covariates, common_covariates,
                          MatrixView(d.varying.data(), d.n_persons, d.n_varying_coefficients),
                          MatrixView(d.common.data(), d.n_persons, d.n_common_coefficients));
  return d;
}

}  // namespace vk
