#include "sampler/draw_testlet_effects.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numeric/deviates.h"
#include "numeric/random_stream.h"
#include "sampler/cell_blocks.h"
#include "sampler/person_layout.h"

namespace vk {

namespace {

// A testlet of at most this many items carries no effect: every person's
// effect on it is 0 and nothing is drawn for it.
constexpr std::int32_t largest_testlet_without_effects = 2;

struct ItemRange {
  index_t first;
  index_t last;
};

// Per-person sums of one testlet within one group, items ascending for every
// person (persons innermost): sum (w a) a and sum (w a) ((a theta - Z) - b),
// in two columns of the call's person work storage.
struct TestletSums {
  VectorView precision_sum;
  VectorView mean_sum;
};

void sum_over_testlet(index_t g, ItemRange items_of_testlet, RowRange rows, const Options& options,
                      const Data& data, const ItemParameters& items, const MeasurementState& state,
                      const TestletSums& sums) {
  const ConstMatrixView mask = data.observed_mask;
  const ConstMatrixView Z = state.latent_responses;
  const ConstVectorView theta = state.person_traits;
  for (index_t i = rows.first; i <= rows.last; ++i) sums.precision_sum(i) = sums.mean_sum(i) = 0.0;
  for (index_t j = items_of_testlet.first; j <= items_of_testlet.last; ++j) {
    const double a = items.item_slopes(g, j), b = items.item_intercepts(g, j);
    for (index_t i = rows.first; i <= rows.last; ++i) {
      const double w = options.impute_missing ? 1.0 : mask(i, j);
      sums.precision_sum(i) += (w * a) * a;
      sums.mean_sum(i) += (w * a) * ((a * theta(i) - Z(i, j)) - b);
    }
  }
}

// effect(i, g) := effect(i, g) - mean over all N persons.
void centre(VectorView effects) {
  double sum = 0.0;
  for (index_t i = 1; i <= effects.size(); ++i) sum += effects(i);
  const double mean = sum / static_cast<double>(effects.size());
  for (index_t i = 1; i <= effects.size(); ++i) effects(i) = effects(i) - mean;
}

}  // namespace

// Z(i,j) = a (theta(i) - u(i,t)) - b + e for item j of testlet t, e ~ N(0, 1),
// a, b of person i's group g, u(i,t) ~ N(0, sigma2).  Per testlet t in order:
//   1. Per group g, then its rows ascending, person i:
//      - testlet of at most 2 items: u(i,t) := 0, no draw;
//      - otherwise one normal deviate z and
//          u(i,t) | Z, theta, a, b ~ N(mm / prec, 1 / prec),
//          prec = 1 / sigma2 + sum (w a) a,  mm = sum (w a) ((a theta - Z) - b),
//        with w the observed mask (1 when imputing) and sigma2 the variance
//        this step received, so u = sqrt(1 / prec) z + mm / prec.
//        Every person is drawn, also one who answered all the testlet's items
//        alike: the latent responses inform the effect all the same, and an
//        effect left at its value would hold the variance draw below at a
//        stale value (from a start at 0 the variance collapses to 0).
//   2. Centring: u(., t) minus its mean over all N persons, drawn or not.
//   3. testlet_offsets(., j) := u(., t) for the testlet's items; other items'
//      columns are not touched.
// Then sigma2 := SS / X, SS the sum of all N G squared effects and X one
// chi-square deviate with N G degrees of freedom (32-bit product); no floor,
// so all effects 0 give 0.  Stream: the normals of step 1 in testlet, group,
// row order, then the one chi-square deviate.
void draw_testlet_effects(const Sizes& sizes, const Options& options, const Data& data,
                          const ItemParameters& items, MeasurementState& state) {
  const index_t N = sizes.n_persons;
  const MatrixView effects = state.testlet_effects;
  const MatrixView offsets = state.testlet_offsets;
  const double variance = *state.testlet_variance;
  double* const normals = state.cell_blocks.real_row(1);
  const TestletSums sums{state.person_work.column(1), state.person_work.column(2)};

  std::int32_t items_before = 0;
  for (index_t t = 1; t <= sizes.n_testlets; ++t) {
    const std::int32_t size = data.testlet_sizes(t);
    const ItemRange testlet{items_before + 1, items_before + size};
    items_before += size;

    for_each_block(data.group_sizes, [&](index_t g, RowRange rows) {
      if (size <= largest_testlet_without_effects) {
        for (index_t i = rows.first; i <= rows.last; ++i) effects(i, t) = 0.0;
        return;
      }
      sum_over_testlet(g, testlet, rows, options, data, items, state, sums);
      for_each_row_block(rows, state.cell_blocks.cells, [&](index_t first, index_t last) {
        fill_normal_deviates(normals, static_cast<std::size_t>(last - first + 1));
        for (index_t i = first; i <= last; ++i) {
          const double precision = (1.0 / variance) + sums.precision_sum(i);
          const double z = normals[i - first];
          effects(i, t) = std::sqrt(1.0 / precision) * z + sums.mean_sum(i) / precision;
        }
      });
    });

    centre(effects.column(t));
    for (index_t j = testlet.first; j <= testlet.last; ++j)
      for (index_t i = 1; i <= N; ++i) offsets(i, j) = effects(i, t);
  }

  double sum_of_squares = 0.0;
  for (index_t t = 1; t <= sizes.n_testlets; ++t)
    for (index_t i = 1; i <= N; ++i) sum_of_squares += effects(i, t) * effects(i, t);
  const double degrees_of_freedom = static_cast<double>(sizes.n_persons * sizes.n_testlets);
  *state.testlet_variance = sum_of_squares / DRNCHI(degrees_of_freedom);
}

}  // namespace vk
