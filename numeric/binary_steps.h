// Block steps of the binary model: the per-cell passes of the latent draw and
// of the item log-likelihoods over a run of rows of one item column, each in
// one kernel per instruction-set path (numeric/vector_dispatch.h), every lane
// performing the scalar form's operations (numeric/binary_cell_forms.h) in
// its order, so that every path gives the same bits.  Pointers address the
// first row of the run in a column (or a person vector); n is the run's
// length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk {

// The cells of one item and group whose log-likelihood terms are summed.
struct BinaryLikelihoodCells {
  const double* trait_mean;  // conditional trait means m
  const double* offset;      // testlet offsets
  const double* truth;       // true responses t
  const double* mask;        // observed mask w (read only when masking)
  std::size_t n;
  double slope, intercept;
  bool imputing;
};

// total plus the terms w1 log(1 - p) + w0 log(p) of the cells in row order,
// p = 1 - Phi((m - offset) a - b) kept off 0 and 1; a term of weight 0 takes
// no logarithm (binary_cells::log_likelihood_term).
double binary_log_likelihood_sum(const BinaryLikelihoodCells& cells, double total);

// The classification of the cells of a latent draw, read-only but for `truth`.
struct BinaryDrawCells {
  const double* mask;       // observed mask
  const double* flags;      // randomized-response flags
  const double* responses;  // answers
  double* truth;            // true responses
  std::size_t n;
  bool design_draws;        // the call's design draws the truth of a flagged 0/1 answer
};

// Whether every cell is observed, draws no design uniform and has a true
// response code 0 or 1 (a plain block: one uniform per cell, nothing else);
// the true response of every unflagged cell it reads is set to its answer.
// It may stop reading at the first cell that is not plain.
bool binary_cells_are_plain(const BinaryDrawCells& cells);

// The latent draw of a plain block: per cell, eta = a (theta - offset) - b,
// p = the truncation probability of the true response (0 or 1) from Phi(eta)
// and the cell's uniform, latent = eta + DNORIN(p).  A cell whose p is
// exactly 0 or 1 (the far tail) gets latent = eta, for the caller to complete:
// its index (0-based) goes to far_cells, in order, and the count is returned.
struct BinaryPlainDraw {
  const double* theta;     // person traits
  const double* offset;    // testlet offsets
  const double* truth;     // true responses, codes 0 or 1
  const double* uniforms;  // one per cell
  double* latent;
  std::int32_t* far_cells;  // room for n
  std::size_t n;
  double slope, intercept;
};

std::size_t binary_plain_latent_draw(const BinaryPlainDraw& draw);

// The scalar forms, cell by cell: the scalar dispatch path's kernels and the
// reference of the others.
namespace scalar_steps {
double binary_log_likelihood_sum(const BinaryLikelihoodCells& cells, double total);
bool binary_cells_are_plain(const BinaryDrawCells& cells);
std::size_t binary_plain_latent_draw(const BinaryPlainDraw& draw);
}  // namespace scalar_steps

}  // namespace vk
