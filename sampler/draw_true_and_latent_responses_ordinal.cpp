#include "sampler/draw_true_and_latent_responses_ordinal.h"

#include <algorithm>
#include <cstddef>

#include "numeric/normal_distribution.h"
#include "numeric/ordinal_steps.h"
#include "numeric/random_stream.h"
#include "numeric/truncation.h"
#include "numeric/vector_math.h"
#include "sampler/cell_blocks.h"
#include "sampler/person_layout.h"

namespace vk {

namespace {

// The inversion probability of a latent response is kept inside these bounds,
// so that DNORIN never receives 0 or 1 when a category's interval lies so far
// in a tail that both its bounds round to 0 or to 1.
constexpr double truncation_prob_ceiling = 0.9999999f;  // 0.9999998807907104
constexpr double truncation_prob_floor = 1e-7f;         // 1.0000000116860974e-07

// Only the forced-response design draws true categories.
constexpr std::int16_t forced_response_mode = 1;

// The 16-bit integer code of a real cell: a category, a mode or a mask value.
std::int16_t code_of(double v) { return low_16_bits(truncate_to_int32(v)); }

// The forced-response design of the call: the answer is the true category
// with probability pt, else a forced answer drawn as category c with
// probability pf.  gg = (1 - pt) pf is the probability that a forced answer
// gives the reported category, X = pt + gg that the true category is reported.
struct ForcedDesign {
  std::int16_t mode;
  double pt, gg, X;
};

ForcedDesign read_design(ConstMatrixView design, index_t n_persons) {
  ForcedDesign r{};
  r.mode = code_of(design(n_persons + 1, 1));
  r.pt = design(n_persons + 2, 1);
  const double pf = design(n_persons + 3, 1);
  r.gg = (1.0 - r.pt) * pf;
  r.X = r.pt + r.gg;
  return r;
}

// Whether a held true category is one of 1..K.
bool is_category(double value, std::int16_t K) {
  const std::int16_t k = code_of(value);
  return k >= 1 && k <= K;
}

// P(tau(c) <= Z < tau(c+1)) for Z = mm + e, slots 1 and K+1 included.
double category_probability(Matrix<const double> tau, index_t j, std::int16_t c, double mm) {
  return normal_cdf(mm - tau(j, c)) - normal_cdf(mm - tau(j, c + 1));
}

// The true category behind reported category y, from the posterior
//   P(true = c | reported y) = P(c) w(c) / S,  w(y) = X, w(c) = gg otherwise,
//   S = P(y) pt + gg,
// by inversion of U0: the first c with U0 < C(c), C the cumulative weights.
// Returns 0 when no category qualifies (S = 0, or outer bounds inside the
// latent range).
std::int16_t draw_true_category(const ForcedDesign& design, Matrix<const double> tau, index_t j,
                                std::int16_t y, std::int16_t K, double mm, double U0) {
  const double S = category_probability(tau, j, y, mm) * design.pt + design.gg;
  double C = 0.0;
  for (index_t c = 1; c <= K; ++c) {
    const double w = c == y ? design.X : design.gg;
    C = C + category_probability(tau, j, static_cast<std::int16_t>(c), mm) * w / S;
    if (U0 < C) return static_cast<std::int16_t>(c);
  }
  return 0;
}

// Codes of the cells that have no bounding category before their draws.
constexpr std::int32_t missing_cell = -1;
constexpr std::int32_t design_draw_cell = -2;
// A cell the block form of the ordinary cells leaves to the cell-by-cell pass.
constexpr std::int32_t other_cell = -3;

// L = Phi(tau(k) - mm) (0 for k = 1) and H = Phi(tau(k+1) - mm) (1 for k = K),
// the probabilities of the bounds of category k; slots 1 and K+1 are not read.
void bounds(Matrix<const double> tau, index_t j, std::int16_t k, std::int16_t K, double mm, double& L,
            double& H) {
  L = 0.0;
  H = 1.0;
  if (k == K) {
    L = normal_cdf(tau(j, K) - mm);
  } else if (k == 1) {
    H = normal_cdf(tau(j, 2) - mm);
  } else {
    L = normal_cdf(tau(j, k) - mm);
    H = normal_cdf(tau(j, k + 1) - mm);
  }
}

// The category of a missing cell's untruncated latent response z: c - 1 for
// the first slot c = 2..K+1 with tau(c) > z, strictly, written to the
// response and the true category; none found (z at or beyond the upper outer
// bound) keeps the previous category, or gives the top category K to a cell
// that has none yet (the missing code at the first iteration), so that no
// later step reads a threshold slot that does not exist.
void impute_category(Matrix<const double> tau, index_t j, std::int16_t K, double& response, double& truth,
                     double z) {
  index_t c = 2;
  while (c <= K + 1 && !(tau(j, c) > z)) ++c;
  if (c <= K + 1)
    response = truth = static_cast<double>(c - 1);
  else if (!is_category(truth, K))
    response = truth = static_cast<double>(K);
}

// The test hook's state (CarriedBoundsProbe); untouched by the library itself.
thread_local CarriedBoundsProbe* active_probe = nullptr;

}  // namespace

CarriedBoundsProbe::CarriedBoundsProbe(bool carry) : carry_(carry), previous_(active_probe) {
  active_probe = this;
}

CarriedBoundsProbe::~CarriedBoundsProbe() { active_probe = previous_; }

// Ordinal model, for person i of group g and item j:
//   Z = mm + e,  mm = theta(i) a(g,j),  e ~ N(0, 1),
// and the true category is k when tau(j,k,g) <= Z < tau(j,k+1,g).
//
// Groups outermost, then each group's rows ascending, then items.  Per cell,
// in this order:
//   1. Observed design cell under the forced-response design (mode 1): one
//      uniform U0; the true category is drawn from its posterior given the
//      reported one.  Design cells under any other mode keep their true
//      category (the reported one); ordinary observed cells copy the response.
//   2. One uniform U at every cell.  Observed: Z is drawn from N(mm, 1)
//      truncated to the true category's interval by inversion,
//      p = L + U (H - L), L = Phi(tau(k) - mm) (0 for k = 1),
//      H = Phi(tau(k+1) - mm) (1 for k = K), p clamped to
//      [truncation_prob_floor, truncation_prob_ceiling], Z = mm + DNORIN(p).
//   3. Missing cell: U is not used; one normal deviate N, Z = mm + N
//      untruncated, and the imputed category (in `responses` and
//      `true_responses`) is c - 1 for the first slot c = 2..K+1 with
//      tau(c) > Z, strictly; none found (Z at or beyond the upper outer bound)
//      keeps the previous category, or gives the top category K to a cell
//      that has none yet.
//
// A block of whole persons goes in three passes (cell_blocks.h): the bounds'
// Phi for every cell whose category is known before its draws (all but the
// design cells under the forced design); the draws, person by person, each
// person's items in turn, from the block's uniforms drawn at once (two at a
// missing or drawing design cell, one elsewhere); the inversions for every
// cell, a missing cell's normal deviate being the inversion of its uniform.
// Without carried bounds, the first pass takes the ordinary observed cells of
// each item's run in block form (ordinary_cell_bounds) and every other cell
// one by one.
void draw_true_and_latent_responses_ordinal(const Sizes& sizes, Data& data, const ItemParameters& items,
                                            MeasurementState& state) {
  const ForcedDesign design = read_design(data.randomized_response_design, sizes.n_persons);
  const std::int16_t K = static_cast<std::int16_t>(sizes.n_categories);
  const index_t J = sizes.n_items;
  const MatrixView responses = data.responses;
  const ConstMatrixView flags = data.randomized_response_design;
  const ConstMatrixView mask = data.observed_mask;
  const ConstMatrixView a = items.item_slopes;
  const ConstVectorView theta = state.person_traits;
  const MatrixView latent = state.latent_responses, truth = state.true_responses;

  // A block is whole persons, all J cells of each, at block-local position
  // k = r + rows (j - 1) for the person's row r in the block.  The bounds of
  // an observed cell are read from `phi` at lower_at[k] and upper_at[k]: the
  // Phi of its finite thresholds, or the constants 0 (L of category 1) and 1
  // (H of category K) kept in its first two places.
  const CellBlockWork& work = state.cell_blocks;
  const index_t block_persons = std::max<index_t>(1, work.cells / std::max<index_t>(J, 1));
  double* const mm = work.real_row(1);
  double* const phi = work.real_row(2);       // rows 2-4: 0, 1, then at most 2 bounds per cell
  double* const uniforms = work.real_row(5);  // rows 5-6: at most 2 uniforms per cell
  double* const x = work.real_row(7);         // values to invert, then their inverses
  std::int32_t* const lower_at = work.code_row(1);  // or missing_cell, design_draw_cell
  std::int32_t* const upper_at = work.code_row(2);
  constexpr std::int32_t zero_at = 0, one_at = 1, first_phi_at = 2;
  phi[zero_at] = 0.0;
  phi[one_at] = 1.0;

  // Bounds carried from the threshold step (run_state.h): at an ordinary
  // observed cell of category c, with mm = theta slope and the carried
  // Phi(mm - tau(c)) of the accepted set,
  //   L = Phi(tau(c) - mm) = 1 - Phi(mm - tau(c)),
  // exactly (tau(c) - mm = -(mm - tau(c)), and normal_cdf(-x) = 1 -
  // normal_cdf(x) in double precision for every x but a NaN, where both are
  // NaNs), and likewise H.  The carried values go to the top of phi,
  // downwards; the arguments to evaluate fill it upwards.
  const bool carry = items.carried_bounds_valid && *items.carried_bounds_valid &&
                     (active_probe == nullptr || active_probe->carry());
  if (items.carried_bounds_valid) *items.carried_bounds_valid = false;  // the traits change next
  const std::int32_t top_phi_at = static_cast<std::int32_t>(3 * work.cells - 1);
  std::size_t carried_cells = 0;

  for_each_block(data.group_sizes, [&](index_t g, RowRange group_rows) {
    const Matrix<const double> tau = items.item_thresholds.slab(g);
    for_each_row_block(group_rows, block_persons, [&](index_t first, index_t last) {
      const index_t rows = last - first + 1;
      const std::size_t cells = static_cast<std::size_t>(rows * J);
      std::int32_t top = top_phi_at;

      // Per cell, in memory order: mm, its kind, the Phi arguments of the
      // bounds of every observed cell but the design cells that draw their
      // category, and the uniforms the block takes.
      std::int32_t n_phi = first_phi_at;
      std::size_t draws = 0;
      for (index_t j = 1; j <= J; ++j) {
        const double slope = a(g, j);
        // Phi(mm - tau(c)) and Phi(mm - tau(c+1)) of the accepted set.
        const double* carried_lower = nullptr;
        if (carry) {
          const index_t set = items.threshold_accept_flags(1, j) == 1.0 ? 0 : 2;
          carried_lower = &items.carried_bound_phi(1, 4 * (j - 1) + set + 1);
        }
        const double* const carried_upper = carried_lower + (carry ? sizes.n_persons : 0);
        // A block reads a short run of rows from each of the J columns of
        // every array, too many runs at once for the hardware to fetch ahead
        // on its own: ask for the next block's run in this column now, a
        // cache line (8 doubles) at a time.
        for (index_t ahead = last + 1; ahead <= std::min<index_t>(last + rows, group_rows.last); ahead += 8) {
          __builtin_prefetch(&mask(ahead, j));
          __builtin_prefetch(&flags(ahead, j));
          __builtin_prefetch(&responses(ahead, j));
          __builtin_prefetch(&truth(ahead, j));
          __builtin_prefetch(&latent(ahead, j));
        }
        const index_t column = rows * (j - 1);
        if (!carry) {
          // The ordinary cells in block form; the others go below.
          const OrdinaryCellCounts counts = ordinary_cell_bounds(
              {&theta(first), slope, &mask(first, j), &flags(first, j), &responses(first, j), &truth(first, j),
               &tau(j, 1), static_cast<std::size_t>(tau.rows()), K, static_cast<std::size_t>(rows), mm + column,
               phi, n_phi, lower_at + column, upper_at + column, zero_at, one_at, other_cell});
          n_phi = counts.count;
          draws += static_cast<std::size_t>(rows) - counts.others;
          if (counts.others == 0) continue;
        }
        for (index_t r = 0; r < rows; ++r) {
          const index_t i = first + r, k = r + column;
          if (!carry && lower_at[k] != other_cell) continue;
          mm[k] = theta(i) * slope;
          if (code_of(mask(i, j)) != 1) {
            lower_at[k] = missing_cell;
            draws += 2;
            continue;
          }
          std::int16_t c = 0;
          const double flag = flags(i, j);
          if (flag == 1.0) {
            if (design.mode == forced_response_mode) {
              lower_at[k] = design_draw_cell;
              draws += 2;
              continue;
            }
            c = code_of(truth(i, j));
          } else {
            if (flag == 0.0) truth(i, j) = responses(i, j);
            c = code_of(responses(i, j));
            // The carry formed the bounds of category truncate_to_int32(truth):
            // c itself when the response is the whole number c.
            if (carry && flag == 0.0 && responses(i, j) == static_cast<double>(c) && c >= 1 && c <= K) {
              phi[top] = 1.0 - carried_lower[i - 1];
              lower_at[k] = c == 1 ? zero_at : top;
              top -= c == 1 ? 0 : 1;
              phi[top] = 1.0 - carried_upper[i - 1];
              upper_at[k] = c == K ? one_at : top;
              top -= c == K ? 0 : 1;
              ++carried_cells;
              ++draws;
              continue;
            }
          }
          // L = Phi(tau(c) - mm) unless c = 1, H = Phi(tau(c+1) - mm) unless
          // c = K; the argument of an unneeded bound is overwritten.
          phi[n_phi] = tau(j, c) - mm[k];
          lower_at[k] = c == 1 ? zero_at : n_phi;
          n_phi += c == 1 ? 0 : 1;
          phi[n_phi] = tau(j, c + 1) - mm[k];
          upper_at[k] = c == K ? one_at : n_phi;
          n_phi += c == K ? 0 : 1;
          ++draws;
        }
      }
      normal_cdf_n(phi + first_phi_at, phi + first_phi_at, static_cast<std::size_t>(n_phi - first_phi_at));
      fill_uniform_deviates(uniforms, draws);

      if (active_probe) active_probe->count(carried_cells);
      carried_cells = 0;

      // The draws, person by person, each person's items in turn: p = L +
      // U (H - L), clamped.  Where every cell of the block takes one uniform,
      // person r's item j takes uniform r J + j - 1, and the pass goes in
      // memory order.
      const auto truncation_probability = [](double L, double H, double U) {
        // Selects rather than branches (minsd and maxsd; a NaN p stays).
        const double p = L + U * (H - L);
        const double below_ceiling = p > truncation_prob_ceiling ? truncation_prob_ceiling : p;
        return below_ceiling < truncation_prob_floor ? truncation_prob_floor : below_ceiling;
      };
      if (draws == cells) {
        const std::size_t persons = static_cast<std::size_t>(rows), items_per_person = static_cast<std::size_t>(J);
        for (std::size_t k = 0, j = 0; j < items_per_person; ++j)
          for (std::size_t r = 0; r < persons; ++r, ++k)
            x[k] = truncation_probability(phi[lower_at[k]], phi[upper_at[k]], uniforms[r * items_per_person + j]);
      } else {
        std::size_t next = 0;
        for (index_t r = 0; r < rows; ++r) {
          for (index_t j = 1; j <= J; ++j) {
            const index_t i = first + r, k = r + rows * (j - 1);
            double L, H;
            if (lower_at[k] == missing_cell) {
              ++next;  // the cell's U, unused at a missing cell
              x[k] = uniforms[next++];
              continue;
            }
            if (lower_at[k] == design_draw_cell) {
              const double U0 = uniforms[next++];
              const std::int16_t c = draw_true_category(design, tau, j, code_of(responses(i, j)), K, mm[k], U0);
              if (c != 0) truth(i, j) = static_cast<double>(c);
              bounds(tau, j, code_of(truth(i, j)), K, mm[k], L, H);
            } else {
              L = phi[lower_at[k]];
              H = phi[upper_at[k]];
            }
            x[k] = truncation_probability(L, H, uniforms[next++]);
          }
        }
      }
      DNORIN_n(x, x, cells);

      // Latent responses, and the imputed category of every missing cell (a
      // block whose cells take one uniform each has none).
      if (draws == cells) {
        for (index_t j = 1; j <= J; ++j) {
          double* const z = &latent(first, j);
          const double *const m = mm + rows * (j - 1), *const e = x + rows * (j - 1);
          for (index_t r = 0; r < rows; ++r) z[r] = m[r] + e[r];
        }
        return;
      }
      for (index_t j = 1; j <= J; ++j)
        for (index_t r = 0; r < rows; ++r) {
          const index_t i = first + r, k = r + rows * (j - 1);
          latent(i, j) = mm[k] + x[k];
          if (lower_at[k] == missing_cell) impute_category(tau, j, K, responses(i, j), truth(i, j), latent(i, j));
        }
    });
  });
}

}  // namespace vk
