#include "numeric/binary_steps.h"

#include "numeric/binary_cell_forms.h"
#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/truncation.h"
#include "numeric/vector_dispatch.h"

namespace vk {

double binary_log_likelihood_sum(const BinaryLikelihoodCells& cells, double total) {
  return active_vector_kernels().steps.binary_log_likelihood_sum(cells, total);
}

bool binary_cells_are_plain(const BinaryDrawCells& cells) {
  return active_vector_kernels().steps.binary_cells_are_plain(cells);
}

std::size_t binary_plain_latent_draw(const BinaryPlainDraw& draw) {
  return active_vector_kernels().steps.binary_plain_latent_draw(draw);
}

namespace scalar_steps {

namespace {

double code_of(double x) { return low_16_bits(truncate_to_int32(x)); }

}  // namespace

double binary_log_likelihood_sum(const BinaryLikelihoodCells& cells, double total) {
  using namespace binary_cells;
  double sum = total;
  for (std::size_t k = 0; k < cells.n; ++k) {
    const double eta = likelihood_eta(cells.trait_mean[k], cells.offset[k], cells.slope, cells.intercept);
    const double p = probability_of_zero(normal_cdf(eta));
    const double w = cells.imputing ? 1.0 : cells.mask[k];
    double l, wl, wz;
    log_likelihood_term(p, cells.truth[k], w, cells.imputing, code_of, l, wl, wz);
    sum += wl * vk::log(l) + wz * (wz != 0.0 ? vk::log(p) : 0.0);
  }
  return sum;
}

bool binary_cells_are_plain(const BinaryDrawCells& cells) {
  using namespace binary_cells;
  for (std::size_t k = 0; k < cells.n; ++k) {
    const bool flagged = is_code_one(cells.flags[k]);
    if (!flagged) cells.truth[k] = cells.responses[k];
    const bool design_draw = flagged && cells.design_draws && is_code_zero_or_one(cells.responses[k]);
    if (!is_code_one(cells.mask[k]) || design_draw || !is_code_zero_or_one(cells.truth[k])) return false;
  }
  return true;
}

std::size_t binary_plain_latent_draw(const BinaryPlainDraw& d) {
  using namespace binary_cells;
  std::size_t far = 0;
  for (std::size_t k = 0; k < d.n; ++k) {
    const double eta = draw_eta(d.theta[k], d.offset[k], d.slope, d.intercept);
    const double true_one = is_code_one(d.truth[k]) ? 1.0 : 0.0;
    const double p = truncation_probability(normal_cdf(eta), true_one, d.uniforms[k]);
    const bool far_tail = p == 0.0 || p == 1.0;
    if (far_tail) d.far_cells[far++] = static_cast<std::int32_t>(k);
    d.latent[k] = far_tail ? eta : eta + DNORIN(p);
  }
  return far;
}

}  // namespace scalar_steps

}  // namespace vk
