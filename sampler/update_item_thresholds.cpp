#include "sampler/update_item_thresholds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/ordinal_steps.h"
#include "numeric/random_stream.h"
#include "numeric/vector_math.h"
#include "sampler/cell_blocks.h"
#include "sampler/draw_threshold_hyperparameters.h"
#include "sampler/person_layout.h"

namespace vk {

namespace {

// Limits of the probabilities handed to DNORIN by the proposals (a proposal
// interval far in a tail still gives a finite value), and the floor of the
// current-set probabilities and densities of the several-group ratio (a
// current set under which a cell or threshold has probability 0 in double
// precision does not divide by 0).
constexpr double truncation_prob_floor = 1e-7f;         // 1.0000000116860974e-07
constexpr double truncation_prob_ceiling = 0.9999999f;  // 0.9999998807907104

double clamp_probability(double x) {
  if (x > truncation_prob_ceiling) return truncation_prob_ceiling;
  if (x < truncation_prob_floor) return truncation_prob_floor;
  return x;
}

double floor_probability(double x) { return x < truncation_prob_floor ? truncation_prob_floor : x; }

// One proposal N(centre, scale^2) truncated to (lower, upper), by inversion
// of one uniform U: centre + scale DNORIN(p), p = Phi(lo) + U (Phi(hi) - Phi(lo))
// clamped to [truncation_prob_floor, truncation_prob_ceiling],
// lo = (lower - centre)/scale, hi = (upper - centre)/scale.
double truncated_proposal(double lower, double upper, double centre, double scale) {
  const double lo = (lower - centre) / scale;
  const double hi = (upper - centre) / scale;
  const double U = uniform_deviate();
  const double Plo = normal_cdf(lo);
  return centre + scale * DNORIN(clamp_probability(Plo + U * (normal_cdf(hi) - Plo)));
}

// The density at x of N(centre, scale^2) truncated to (lower, upper), up to
// the constant factor of the normal density, with f(z) = exp(-z^2/2):
//   f((x - centre)/scale) / scale / [Phi((upper - centre)/scale) - Phi((lower - centre)/scale)].
double truncated_normal_density(double x, double lower, double upper, double centre, double scale) {
  const double z = (x - centre) / scale;
  return vk::exp(-0.5 * z * z) / scale /
         (normal_cdf((upper - centre) / scale) - normal_cdf((lower - centre) / scale));
}

// What the likelihood of one item and group reads: the cells, the slope and
// the randomized-response probabilities pt (truth) and pf (forced answer),
// and the work rows of its block passes.
struct ItemCells {
  ConstVectorView true_responses;  // column j
  ConstVectorView design_flags;    // column j, rows 1..N
  ConstVectorView person_traits;
  double slope;
  double pt, pf;
  CellBlockWork work;
};

ItemCells item_cells(index_t j, index_t g, const Sizes& sizes, const Data& data,
                     const MeasurementState& state, const ItemParameters& items) {
  const index_t N = sizes.n_persons;
  const ConstMatrixView design = data.randomized_response_design;
  return {ConstMatrixView(state.true_responses).column(j),
          ConstVectorView(design.column(j).data(), N),
          state.person_traits,
          items.item_slopes(g, j),
          design(N + 2, 1),
          design(N + 3, 1),
          state.cell_blocks};
}

// Where the four Phi of the rows go: `planes` 4 planes of `stride` rows
// indexed by the row (the carried bounds of one item, rows 1..stride), or,
// with planes null, the work rows of the block.
struct PhiPlanes {
  double* planes = nullptr;
  index_t stride = 0;
};

// LR = the product over the rows of pnew / pold, with pnew = p_P(i) and
// pold = p_tau(i), p_T(i) = Phi(eta - T(y)) - Phi(eta - T(y+1)), eta =
// slope theta(i), y the true category; `floored` takes max(floor, pold) in
// both the ratio and the log-likelihood, which is added to *log_likelihood.
// The product and the sum go in row order.  A block of rows at a time: the
// four Phi of each row, then the ratios and the logarithms
// (threshold_ratio_terms), then the product and the sum side by side.
double likelihood_ratio(const ItemCells& cells, RowRange rows, ConstVectorView current,
                        ConstVectorView proposed, bool floored, PhiPlanes out, double* log_likelihood) {
  double* const phi = cells.work.real_row(1);  // rows 1-4: four planes of arguments, then their Phi
  double* const log_report = cells.work.real_row(5);
  double* const ratio = cells.work.real_row(6);
  double LR = 1.0;
  double total = *log_likelihood;
  for_each_row_block(rows, cells.work.cells, [&](index_t first, index_t last) {
    const std::size_t n = static_cast<std::size_t>(last - first + 1);
    const std::size_t stride = out.planes ? static_cast<std::size_t>(out.stride) : n;
    double* const p = out.planes ? out.planes + (first - 1) : phi;
    threshold_ratio_arguments({&cells.person_traits(first), &cells.true_responses(first), cells.slope,
                               proposed.data(), current.data(), static_cast<std::int32_t>(proposed.size() - 1), n,
                               {phi, phi + n, phi + 2 * n, phi + 3 * n}});
    if (out.planes) {
      for (std::size_t plane = 0; plane < 4; ++plane) normal_cdf_n(phi + plane * n, p + plane * stride, n);
    } else {
      normal_cdf_n(phi, phi, 4 * n);
    }
    threshold_ratio_terms({{p, p + stride, p + 2 * stride, p + 3 * stride}, &cells.design_flags(first), n,
                           cells.pt, cells.pf, floored ? truncation_prob_floor : -INFINITY, ratio,
                           log_report});
    for (std::size_t k = 0; k < n; ++k) {
      LR = LR * ratio[k];
      total += log_report[k];
    }
  });
  *log_likelihood = total;
  return LR;
}

// The acceptance test of a set with ratio R: one uniform U, accepted when
// U <= min(1, R); an R that is not a number fails.
bool accept(double R) {
  const double U = uniform_deviate();
  return R >= 1.0 || U <= R;
}

bool strictly_increasing(ConstVectorView P) {
  for (index_t c = 2; c <= P.size(); ++c)
    if (!(P(c - 1) < P(c))) return false;
  return true;
}

// Whether the reverse move, from the proposed set P back to the current set
// tau, has positive proposal density: the reverse proposal of slot c is
// truncated above by P(c+1), so it needs tau(c) < P(c+1) for c = 2..K.  A
// move without it cannot be undone, and the chain keeps its detailed balance
// only by rejecting it.
bool reversible(ConstVectorView P, ConstVectorView tau) {
  for (index_t c = 2; c + 1 <= P.size(); ++c)
    if (!(tau(c) < P(c + 1))) return false;
  return true;
}

// Writes an accepted set, all K+1 slots, and its flag.
void keep_proposals(index_t j, index_t g, ConstVectorView P, ItemParameters& items) {
  for (index_t c = 1; c <= P.size(); ++c) items.item_thresholds(j, c, g) = P(c);
  items.threshold_accept_flags(g, j) = 1.0;
}

// One group, item j: a random-walk Metropolis-Hastings update of the whole
// set, with s = threshold_proposal_scale(1, j) a standard deviation.
void update_one_group(index_t j, const Sizes& sizes, const Data& data, const MeasurementState& state,
                      ItemParameters& items, Records& records, VectorView P, VectorView tau) {
  const index_t K = sizes.n_categories;
  for (index_t c = 1; c <= K + 1; ++c) tau(c) = P(c) = items.item_thresholds(j, c, 1);
  const double s = items.threshold_proposal_scale(1, j);

  // Proposals, c = 2..K in order, one uniform each:
  //   P(c) ~ N(tau(c), s^2) truncated to (P(c-1), tau(c+1)).
  for (index_t c = 2; c <= K; ++c) P(c) = truncated_proposal(P(c - 1), tau(c + 1), tau(c), s);

  // Proposal ratio: the product over c = 2..K of the truncation mass of the
  // forward move over that of the reverse move,
  //   [Phi((tau(c+1) - tau(c))/s) - Phi((P(c-1) - tau(c))/s)]
  //   / [Phi((P(c+1) - P(c))/s) - Phi((tau(c-1) - P(c))/s)].
  // No draws.
  double PR = 1.0;
  for (index_t c = 2; c <= K; ++c) {
    const double forward = normal_cdf((tau(c + 1) - tau(c)) / s) - normal_cdf((P(c - 1) - tau(c)) / s);
    const double reverse = normal_cdf((P(c + 1) - P(c)) / s) - normal_cdf((tau(c - 1) - P(c)) / s);
    PR = PR * (forward / reverse);
  }

  // Likelihood ratio over every row 1..N (group_sizes is not read), with no
  // floor: a cell whose category has probability 0 under the current set
  // makes LR infinite or not a number.  item_log_likelihood(j, 1) sums the
  // log-likelihood at the current set.  No draws.
  // The Phi go to the carried bounds where the call keeps them.
  const ItemCells cells = item_cells(j, 1, sizes, data, state, items);
  PhiPlanes out;
  if (items.carried_bound_phi.size() > 0) out = {&items.carried_bound_phi(1, 4 * (j - 1) + 1), sizes.n_persons};
  const double LR = likelihood_ratio(cells, RowRange{1, sizes.n_persons}, tau, P, false, out,
                                     &records.item_log_likelihood(j, 1));

  // Acceptance: one uniform, drawn in every case; R = PR LR.  A set that
  // cannot be reversed is rejected whatever R is.
  const bool can_reverse = reversible(P, tau);
  if (accept(PR * LR) && can_reverse) keep_proposals(j, 1, P, items);
}

}  // namespace

ThresholdSetWork::ThresholdSetWork(double* slots, index_t n_categories)
    : P(slots, n_categories + 1),
      tau(slots + (n_categories + 1), n_categories + 1),
      v(slots + 2 * (n_categories + 1), n_categories + 1),
      mp(slots + 3 * (n_categories + 1), n_categories + 1) {}

ThresholdSetWork::ThresholdSetWork(index_t n_categories)
    : storage(static_cast<std::size_t>(4 * (n_categories + 1))),
      P(storage.data(), n_categories + 1),
      tau(storage.data() + (n_categories + 1), n_categories + 1),
      v(storage.data() + 2 * (n_categories + 1), n_categories + 1),
      mp(storage.data() + 3 * (n_categories + 1), n_categories + 1) {}

// Several groups, item j, group g: thresholds normal around the hypermeans
// hm(c) with variances hv(c) = threshold_hypervariance(j, c-1), each
// truncated to its neighbours; s = threshold_proposal_scale(g, j) a variance.
void update_group_thresholds(index_t j, index_t g, RowRange rows, const Sizes& sizes,
                             const Data& data, const MeasurementState& state,
                             ItemParameters& items, Records& records, ThresholdSetWork& work) {
  const index_t K = sizes.n_categories;
  const VectorView P = work.P, tau = work.tau, v = work.v, mp = work.mp;
  const ConstMatrixView hm = items.threshold_hypermean, hv = items.threshold_hypervariance;
  for (index_t c = 1; c <= K + 1; ++c) tau(c) = P(c) = items.item_thresholds(j, c, g);
  const double s = items.threshold_proposal_scale(g, j);

  // Proposals, c = 2..K in order, centred between the current threshold and
  // the hypermean:
  //   v(c) = 1 / (1/s + 1/hv(c)),  mp(c) = (tau(c)/s + hm(c)/hv(c)) v(c),
  //   P(c) ~ N(mp(c), v(c)) truncated to (P(c-1), tau(c+1)), one uniform each.
  // mp(c) may lie outside the interval; when the whole interval lies beyond the
  // clamp quantiles the clamped P(c) falls outside it.
  for (index_t c = 2; c <= K; ++c) {
    const double hvc = hv(j, c - 1);
    v(c) = 1.0 / (1.0 / s + 1.0 / hvc);
    mp(c) = (tau(c) / s + hm(j, c) / hvc) * v(c);
    P(c) = truncated_proposal(P(c - 1), tau(c + 1), mp(c), std::sqrt(v(c)));
  }

  // Prior and proposal ratio, c = 2..K in order, with f the normal kernel,
  // r = sqrt(v(c)), mu = hm(c), tv = sqrt(hv(c)).  The forward move of slot c
  // is N(mp(c), v(c)) truncated to (P(c-1), tau(c+1)); the reverse move, from
  // P back to tau, is centred at mr(c) = (P(c)/s + hm(c)/hv(c)) v(c) and
  // truncated to (tau(c-1), P(c+1)).  The prior of a whole set T is the
  // product over c of N(hm(c), hv(c)) truncated to (T(c-1), T(c+1)), both
  // neighbours from the same set.  So
  //   q1 = f((P(c) - mp(c))/r) / r / [Phi((tau(c+1) - mp(c))/r) - Phi((P(c-1) - mp(c))/r)],
  //   q2 = f((tau(c) - mr(c))/r) / r / [Phi((P(c+1) - mr(c))/r) - Phi((tau(c-1) - mr(c))/r)],
  //   p1 = f((P(c) - mu)/tv) / tv / [Phi((P(c+1) - mu)/tv) - Phi((P(c-1) - mu)/tv)],
  //   p2 = f((tau(c) - mu)/tv) / tv / [Phi((tau(c+1) - mu)/tv) - Phi((tau(c-1) - mu)/tv)],
  //   PR := PR (p1 / max(floor, p2)) (max(floor, q2) / q1),
  // q1, q2 the densities of the forward and the reverse move, p1, p2 the
  // prior densities of the proposed and the current set; only the
  // current-set terms are floored (at truncation_prob_floor).  No draws.
  double PR = 1.0;
  for (index_t c = 2; c <= K; ++c) {
    const double hvc = hv(j, c - 1);
    const double r = std::sqrt(v(c));
    const double mu = hm(j, c);
    const double tv = std::sqrt(hvc);
    const double mr = (P(c) / s + mu / hvc) * v(c);
    const double q1 = truncated_normal_density(P(c), P(c - 1), tau(c + 1), mp(c), r);
    const double q2 = truncated_normal_density(tau(c), tau(c - 1), P(c + 1), mr, r);
    const double p1 = truncated_normal_density(P(c), P(c - 1), P(c + 1), mu, tv);
    const double p2 = truncated_normal_density(tau(c), tau(c - 1), tau(c + 1), mu, tv);
    PR = (PR * (p1 / floor_probability(p2))) * (floor_probability(q2) / q1);
  }

  // Likelihood ratio over the group's rows, pold floored at
  // truncation_prob_floor; item_log_likelihood(j, g) sums the log-likelihood
  // at the current set (a group with no rows gives LR = 1 and adds nothing).
  // No draws.
  const ItemCells cells = item_cells(j, g, sizes, data, state, items);
  const double LR = likelihood_ratio(cells, rows, tau, P, true, PhiPlanes{}, &records.item_log_likelihood(j, g));

  // Acceptance: one uniform, drawn in every case; R = PR LR.  A proposed set
  // that is not strictly increasing (a clamped proposal outside its
  // interval), or one that cannot be reversed, is rejected whatever R is.
  const bool admissible = strictly_increasing(P) && reversible(P, tau);
  if (accept(PR * LR) && admissible) keep_proposals(j, g, P, items);
}

// Ordinal thresholds.  Every flag and item log-likelihood starts at 0; then
// items j = 1..J in order: with one group one update of the item's set; with
// several groups first the item's hyperparameters (K-1 uniforms, K-1
// chi-squares), then one update per group g = 1..D.  Each update draws K-1
// proposal uniforms and one acceptance uniform.  The proposals of a set are
// built from a copy of its current slots, so slots 1 and K+1 carry the outer
// bounds unchanged.
void update_item_thresholds(const Sizes& sizes, const Data& data, const MeasurementState& state,
                            ItemParameters& items, Records& records) {
  const index_t J = sizes.n_items, K = sizes.n_categories, D = sizes.n_groups;
  std::fill(items.threshold_accept_flags.data(),
            items.threshold_accept_flags.data() + items.threshold_accept_flags.size(), 0.0);
  std::fill(records.item_log_likelihood.data(),
            records.item_log_likelihood.data() + records.item_log_likelihood.size(), 0.0);

  ThresholdSetWork work(items.threshold_set_work.data(), K);
  if (D == 1) {
    for (index_t j = 1; j <= J; ++j)
      update_one_group(j, sizes, data, state, items, records, work.P, work.tau);
    if (items.carried_bounds_valid) *items.carried_bounds_valid = items.carried_bound_phi.size() > 0;
    return;
  }
  for (index_t j = 1; j <= J; ++j) {
    draw_threshold_hyperparameters(j, sizes, items);
    for_each_block(data.group_sizes, [&](index_t g, RowRange rows) {
      update_group_thresholds(j, g, rows, sizes, data, state, items, records, work);
    });
  }
}

}  // namespace vk
