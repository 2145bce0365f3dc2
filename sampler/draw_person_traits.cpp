#include "sampler/draw_person_traits.h"

#include <cmath>
#include <cstddef>

#include "numeric/random_stream.h"
#include "sampler/cell_blocks.h"
#include "sampler/person_layout.h"

namespace vk {

namespace {

// theta(i) := sd N + (prior_mean prior_prec + s) / prec, prec = q + prior_prec,
// sd = sqrt(1 / prec), one normal deviate per person in ascending rows (drawn
// a block of rows at a time).
void draw_traits_of_rows(RowRange rows, ConstVectorView s, ConstVectorView q, const MeasurementState& state) {
  double* const normals = state.cell_blocks.real_row(1);
  for_each_row_block(rows, state.cell_blocks.cells, [&](index_t first, index_t last) {
    fill_normal_deviates(normals, static_cast<std::size_t>(last - first + 1));
    for (index_t i = first; i <= last; ++i) {
      const double prior_precision = state.trait_prior_precision(i);
      const double precision = q(i) + prior_precision;
      const double sd = std::sqrt(1.0 / precision);
      const double N = normals[i - first];
      state.person_traits(i) = sd * N + (state.trait_prior_mean(i) * prior_precision + s(i)) / precision;
    }
  });
}

}  // namespace

// Binary model: Z(i,j) + b(g,j) + offset(i,j) a(g,j) = a(g,j) theta(i) + e,
// e ~ N(0, 1), and theta(i) ~ N(prior_mean(i), 1 / prior_prec(i)), so
//   theta_i | Z, a, b ~ N((prior_mean prior_prec + s_i) / prec_i, 1 / prec_i),
//   s_i = sum_j (Z + b + offset a) a w,  q_i = sum_j w a a,  prec_i = q_i + prior_prec_i,
// with w the observed mask when missing cells are masked and w = 1 when they
// are imputed (a masked cell contributes nothing).  Groups in order, then
// their rows ascending: one normal deviate per person, nothing else.  Rows in
// no group keep their trait.
void draw_person_traits_binary(const Sizes& sizes, const Options& options, const Data& data,
                               const ItemParameters& items, MeasurementState& state) {
  const ConstMatrixView Z = state.latent_responses, offsets = state.testlet_offsets;
  const ConstMatrixView a = items.item_slopes, b = items.item_intercepts;
  const ConstMatrixView w = data.observed_mask;
  const VectorView s = state.person_work.column(1), q = state.person_work.column(2);

  for_each_block(data.group_sizes, [&](index_t g, RowRange rows) {
    for (index_t i = rows.first; i <= rows.last; ++i) s(i) = q(i) = 0.0;
    // Items in ascending order for every person; persons innermost.  Without
    // a mask q is the same sum for every person of the group: formed once.
    double group_q = 0.0;
    for (index_t j = 1; j <= sizes.n_items; ++j) {
      const double slope = a(g, j), intercept = b(g, j);
      if (options.impute_missing) {
        for (index_t i = rows.first; i <= rows.last; ++i)
          s(i) += (Z(i, j) + intercept + offsets(i, j) * slope) * slope;
        group_q += slope * slope;
      } else {
        for (index_t i = rows.first; i <= rows.last; ++i) {
          s(i) += (Z(i, j) + intercept + offsets(i, j) * slope) * (slope * w(i, j));
          q(i) += (w(i, j) * slope) * slope;
        }
      }
    }
    if (options.impute_missing)
      for (index_t i = rows.first; i <= rows.last; ++i) q(i) = group_q;
    draw_traits_of_rows(rows, s, q, state);
  });
}

// Ordinal model: Z(i,j) = a(g,j) theta(i) + e, every cell counting (missing
// ordinal responses are always imputed), so
//   theta_i | Z, a ~ N((prior_mean prior_prec + s_i) / prec_i, 1 / prec_i),
//   s_i = sum_j Z a,  q_i = sum_j a a,  prec_i = q_i + prior_prec_i.
// Same visiting order and draws as the binary model.
void draw_person_traits_ordinal(const Sizes& sizes, const Data& data, const ItemParameters& items,
                                MeasurementState& state) {
  const ConstMatrixView Z = state.latent_responses;
  const ConstMatrixView a = items.item_slopes;
  const VectorView s = state.person_work.column(1), q = state.person_work.column(2);

  for_each_block(data.group_sizes, [&](index_t g, RowRange rows) {
    for (index_t i = rows.first; i <= rows.last; ++i) s(i) = 0.0;
    double group_q = 0.0;  // the same for every person of the group
    for (index_t j = 1; j <= sizes.n_items; ++j) {
      const double slope = a(g, j);
      for (index_t i = rows.first; i <= rows.last; ++i) s(i) += Z(i, j) * slope;
      group_q += slope * slope;
    }
    for (index_t i = rows.first; i <= rows.last; ++i) q(i) = group_q;
    draw_traits_of_rows(rows, s, q, state);
  });
}

}  // namespace vk
