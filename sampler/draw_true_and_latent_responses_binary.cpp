#include "sampler/draw_true_and_latent_responses_binary.h"

#include <cstddef>

#include "numeric/binary_cell_forms.h"
#include "numeric/binary_steps.h"
#include "numeric/normal_distribution.h"
#include "numeric/random_stream.h"
#include "numeric/truncation.h"
#include "numeric/vector_math.h"
#include "sampler/cell_blocks.h"
#include "sampler/person_layout.h"
#include "sampler/truncated_normal.h"

namespace vk {

namespace {

enum class TruncationSide { above_zero, below_zero };

// What a cell does, known before any of its draws: bits of its code.
enum CellKind : std::int32_t {
  observed_cell = 1,     // Z from the inversion of p
  imputed_cell = 2,      // missing, imputing: one normal deviate
  design_draw = 4,       // one uniform for the true response behind a 0/1 answer
  answered_one = 8,      // with design_draw: the answer was 1
  truncation_draw = 16,  // one uniform for p (true response 0 or 1)
  true_one = 32,         // with truncation_draw and no design_draw: the true response is 1
  far_tail_above = 64,   // set for a far-tail cell truncated to (0, inf)
};

using binary_cells::is_code_one;
using binary_cells::is_code_zero_or_one;

// 0.0 and 1.0 by index: a condition turned into a factor without a branch
// (the compiler would branch on a conversion it knows gives only these two).
constexpr double zero_or_one[2] = {0.0, 1.0};

// p = R + Pr U (true response 1) or R U (true 0), R = 1 - Pr.
double truncation_probability(double Pr, bool true_is_one, double U) {
  return binary_cells::truncation_probability(Pr, zero_or_one[true_is_one], U);
}

// The truncation of the last cell that drew one, carried from cell to cell:
// a cell that draws none (only a missing cell, with well-formed data) reuses
// it.
struct Truncation {
  double p = 0.5, c = 0.0, uniform = 0.5;
  TruncationSide side = TruncationSide::above_zero;
};

// The deviate of a far-tail cell (p exactly 0 or 1) by the tail-stable form.
double far_tail_deviate(bool above_zero, double p, double c, double uniform) {
  return above_zero ? normal_above_by_inversion(p, c, uniform) : normal_below_by_inversion(p, c, uniform);
}

// The randomized-response design of the call: with probability pt the answer
// is the true response; otherwise it is its opposite (symmetric design) or a
// forced 1 with probability pf and a forced 0 otherwise (forced design).
struct ResponseDesign {
  std::int32_t mode;  // 0 symmetric, 1 forced; any other mode draws nothing
  double pt, l, m, o, d, u, v;
};

ResponseDesign read_design(ConstMatrixView design, index_t n_persons) {
  ResponseDesign r{};
  r.mode = truncate_to_int32(design(n_persons + 1, 1));
  r.pt = design(n_persons + 2, 1);
  const double pf = design(n_persons + 3, 1);
  r.l = 1.0 - r.pt;       // the answer is not the truth
  r.m = pf * r.l;         // a forced 1
  r.o = (1.0 - pf) * r.l; // a forced 0
  r.d = r.pt - r.l;
  r.u = r.pt + r.o;
  r.v = r.pt + r.m;
  return r;
}

// P(true = answer | answer) under the design, with Pr = P(true = 1) and
// R = 1 - Pr; the true response takes the answer when U < ratio, strictly.
double answer_kept_probability(const ResponseDesign& r, std::int32_t answer, double Pr,
                               double R) {
  if (r.mode == 0)
    return answer == 0 ? (R * r.pt) / (r.pt - Pr * r.d) : (Pr * r.pt) / (Pr * r.d + r.l);
  return answer == 0 ? (R * r.u) / (R * r.pt + r.o) : (Pr * r.v) / (Pr * r.pt + r.m);
}

// A plain block: every cell observed, no design draw, true response code 0
// or 1, so that cell k takes uniform k and nothing else.  binary_steps.h's
// kernels classify the cells (copying the answers of unflagged cells to the
// truth) and, when the block is plain, draw it: Phi, the truncation
// probability, DNORIN and the latent value in one kernel.  The far-tail cells
// come back to the tail-stable form here.  Returns false for a block that is
// not plain, with nothing drawn (the answers already copied to the truth are
// the values the general path copies); `last` becomes the truncation of the
// plain block's last cell.
struct PlainBlock {
  const double* theta;
  const double* offset;
  const double* mask;
  const double* flags;
  const double* responses;
  double* truth;
  double* latent;
  std::size_t n;
  double slope, intercept;
};

bool draw_plain_block(const PlainBlock& b, bool design_draws, double* uniforms,
                      std::int32_t* far_cells, Truncation& last) {
  if (!binary_cells_are_plain({b.mask, b.flags, b.responses, b.truth, b.n, design_draws})) return false;
  fill_uniform_deviates(uniforms, b.n);
  const std::size_t far =
      binary_plain_latent_draw({b.theta, b.offset, b.truth, uniforms, b.latent, far_cells, b.n, b.slope, b.intercept});
  // The scalar forms of the cell's own values, the same bits.
  const auto truncation_of = [&](std::size_t k, double& eta) {
    eta = binary_cells::draw_eta(b.theta[k], b.offset[k], b.slope, b.intercept);
    const bool true_is_one = is_code_one(b.truth[k]);
    return Truncation{truncation_probability(normal_cdf(eta), true_is_one, uniforms[k]), -eta, uniforms[k],
                      true_is_one ? TruncationSide::above_zero : TruncationSide::below_zero};
  };
  for (std::size_t f = 0; f < far; ++f) {
    const std::size_t k = static_cast<std::size_t>(far_cells[f]);
    double eta;
    const Truncation t = truncation_of(k, eta);
    b.latent[k] = eta + far_tail_deviate(t.side == TruncationSide::above_zero, t.p, t.c, t.uniform);
  }
  double eta;
  last = truncation_of(b.n - 1, eta);
  return true;
}

}  // namespace

// For person i of group g and item j, eta = a(g,j) (theta(i) - offset(i,j)) - b(g,j),
// Z = eta + e, e ~ N(0, 1), and the true response is 1 exactly when Z > 0.
//
// Items outermost, then groups, then each group's rows.  Per cell, in this
// order:
//   1. Design cell (flag 1, mode 0 or 1) with a 0/1 answer: one uniform U; the
//      true response keeps the answer when U < P(true = answer | answer), else
//      takes the other value.  Ordinary cells copy the response.
//   2. True response 0 or 1: one uniform U, p = R + Pr U (true 1, Z > 0) or
//      p = R U (true 0, Z < 0), also at missing cells, which do not use it.
//   3. Observed cell: Z = eta + Phi^{-1}(p), the inversion draw of the normal
//      truncated to the true response's side of 0 (no clamp; where p rounds
//      to 0 or 1 the tail-stable form of the same draw).
//      Missing cell, imputing: one normal deviate, Z = eta + N, and the
//      imputed response (in `responses` and `true_responses`) is 1 when Z > 0.
//      Missing cell, masked: Z = 0, no draw.
//
// A group's rows go in blocks (cell_blocks.h).  A plain block (draw_plain_block)
// is drawn by the fused kernels.  Any other: Pr = Phi(eta) for the whole
// block first; then, cell by cell, the decisions of steps 1-2 from the
// block's uniforms, drawn at once (how many a cell takes is known from its
// flags and codes before any is drawn); then the inversions of step 3 for the
// whole block (a normal deviate is the inversion of its uniform), the
// far-tail cells apart.
void draw_true_and_latent_responses_binary(const Sizes& sizes, const Options& options, Data& data,
                                           const ItemParameters& items, MeasurementState& state) {
  const ResponseDesign design = read_design(data.randomized_response_design, sizes.n_persons);
  const bool design_draws = design.mode == 0 || design.mode == 1;
  const MatrixView responses = data.responses;
  const ConstMatrixView flags = data.randomized_response_design;
  const ConstMatrixView mask = data.observed_mask;
  const ConstMatrixView a = items.item_slopes, b = items.item_intercepts;
  const ConstVectorView theta = state.person_traits;
  const ConstMatrixView offsets = state.testlet_offsets;
  const MatrixView latent = state.latent_responses, truth = state.true_responses;

  const CellBlockWork& work = state.cell_blocks;
  double* const eta = work.real_row(1);
  double* const Pr = work.real_row(2);
  double* const x = work.real_row(3);         // values to invert, then their inverses
  double* const uniforms = work.real_row(4);  // rows 4-6: at most 3 uniforms per cell
  double* const tail_p = work.real_row(7);
  double* const tail_c = work.real_row(8);
  double* const tail_u = work.real_row(9);
  std::int32_t* const kind = work.code_row(1);
  std::int32_t* const tail_cell = work.code_row(2);

  Truncation last;

  for (index_t j = 1; j <= sizes.n_items; ++j) {
    for_each_block(data.group_sizes, [&](index_t g, RowRange rows) {
      const double slope = a(g, j), intercept = b(g, j);
      for_each_row_block(rows, work.cells, [&](index_t first, index_t last_row) {
        const std::size_t n = static_cast<std::size_t>(last_row - first + 1);
        const auto from_first = [&](auto column) { return column.data() + (first - 1); };
        const PlainBlock block{from_first(theta), from_first(offsets.column(j)), from_first(mask.column(j)),
                               from_first(flags.column(j)), from_first(responses.column(j)),
                               from_first(truth.column(j)), from_first(latent.column(j)), n, slope, intercept};
        if (draw_plain_block(block, design_draws, uniforms, tail_cell, last)) return;
        // Any other block: per cell, eta, its kind and the uniforms it takes.
        std::size_t draws = 0;
        for (std::size_t k = 0; k < n; ++k) {
          const index_t i = first + static_cast<index_t>(k);
          eta[k] = binary_cells::draw_eta(theta(i), offsets(i, j), slope, intercept);
          std::int32_t cell = 0;
          if (is_code_one(mask(i, j)))
            cell = observed_cell;
          else if (options.impute_missing)
            cell = imputed_cell;
          double true_value = 0.0;  // of a cell without a design draw
          if (!is_code_one(flags(i, j))) {
            true_value = truth(i, j) = responses(i, j);
          } else {
            const std::int32_t answer = truncate_to_int32(responses(i, j));
            if ((answer == 0 || answer == 1) && design_draws) {
              cell |= design_draw | truncation_draw | (answer == 1 ? answered_one : 0);
              draws += 2;
            } else {
              true_value = truth(i, j);
            }
          }
          if (!(cell & design_draw) && is_code_zero_or_one(true_value)) {
            cell |= truncation_draw | (is_code_one(true_value) ? true_one : 0);
            ++draws;
          }
          if (cell & imputed_cell) ++draws;
          kind[k] = cell;
        }
        normal_cdf_n(eta, Pr, n);
        fill_uniform_deviates(uniforms, draws);

        // Steps 1 and 2, cell by cell, and the values to invert; far-tail
        // cells are set apart (their x is replaced below).
        std::size_t n_tail = 0;
        const auto set_apart = [&](std::size_t k, const Truncation& t) {
          tail_cell[n_tail] = static_cast<std::int32_t>(k);
          tail_p[n_tail] = t.p;
          tail_c[n_tail] = t.c;
          tail_u[n_tail] = t.uniform;
          if (t.side == TruncationSide::above_zero) kind[k] |= far_tail_above;
          ++n_tail;
          x[k] = 0.5;
        };
        std::size_t next = 0;
        Truncation carried = last;
        for (std::size_t k = 0; k < n; ++k) {
          const index_t i = first + static_cast<index_t>(k);
          const std::int32_t cell = kind[k];
          const double R = 1.0 - Pr[k];
          bool true_is_one = (cell & true_one) != 0;
          if (cell & design_draw) {
            const std::int32_t answer = (cell & answered_one) ? 1 : 0;
            const double U = uniforms[next++];
            const bool keep = U < answer_kept_probability(design, answer, Pr[k], R);
            const std::int32_t drawn = keep ? answer : 1 - answer;
            truth(i, j) = drawn;
            true_is_one = drawn == 1;
          }
          if (cell & truncation_draw) {
            carried.uniform = uniforms[next++];
            carried.p = truncation_probability(Pr[k], true_is_one, carried.uniform);
            carried.c = -eta[k];
            carried.side = true_is_one ? TruncationSide::above_zero : TruncationSide::below_zero;
          }
          if (cell & observed_cell) {
            if (carried.p == 0.0 || carried.p == 1.0)
              set_apart(k, carried);
            else
              x[k] = carried.p;
          } else if (cell & imputed_cell) {
            x[k] = uniforms[next++];
          } else {
            x[k] = 0.5;  // not used
          }
        }
        last = carried;
        DNORIN_n(x, x, n);

        // Step 3.
        for (std::size_t k = 0; k < n; ++k) {
          const index_t i = first + static_cast<index_t>(k);
          const std::int32_t cell = kind[k];
          if (cell & observed_cell) {
            latent(i, j) = eta[k] + x[k];
          } else if (cell & imputed_cell) {
            latent(i, j) = eta[k] + x[k];
            const double imputed = latent(i, j) > 0.0 ? 1.0 : 0.0;
            responses(i, j) = imputed;
            truth(i, j) = imputed;
          } else {
            latent(i, j) = 0.0;
          }
        }
        for (std::size_t t = 0; t < n_tail; ++t) {
          const std::size_t k = static_cast<std::size_t>(tail_cell[t]);
          const index_t i = first + static_cast<index_t>(k);
          latent(i, j) = eta[k] + far_tail_deviate((kind[k] & far_tail_above) != 0, tail_p[t], tail_c[t], tail_u[t]);
        }
      });
    });
  }
}

}  // namespace vk
