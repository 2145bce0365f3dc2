#include "sampler/apply_identification_constraints.h"

#include <algorithm>
#include <cmath>

#include "numeric/elementary_functions.h"

namespace vk {

namespace {

// Proposal tuning, single-precision literals used at their widened value.
constexpr double high_accept_rate = 0.6f;           // 0.6000000238418579
constexpr double low_accept_rate = 0.2f;            // 0.20000000298023224
constexpr double scale_increase = 0.01f;            // 0.009999999776482582
constexpr double one_group_scale_floor = 0.02f;     // 0.019999999552965164
constexpr double one_group_scale_step = 0.01f;      // 0.009999999776482582
constexpr double groups_scale_floor = 0.002f;       // 0.0020000000949949026
constexpr double groups_scale_step = 0.001f;        // 0.0010000000474974513
constexpr int tuning_interval = 10;
// Bound of the ordinal traits when they are clamped.
constexpr double trait_clamp_bound = 4.0;

struct TraitMoments {
  double mean, variance;  // variance with divisor N - 1
};

TraitMoments trait_moments(VectorView th) {
  const index_t N = th.size();
  double sum = 0.0;
  for (index_t i = 1; i <= N; ++i) sum += th(i);
  const double m = sum / static_cast<double>(N);
  double ss = 0.0;
  for (index_t i = 1; i <= N; ++i) ss += (m - th(i)) * (m - th(i));
  return {m, ss / static_cast<double>(N - 1)};
}

// An affine map theta' = factor * theta + shift of the traits.
struct TraitMap {
  double factor, shift;
};

// The map `second` after `first`.
TraitMap compose(TraitMap first, TraitMap second) {
  return {second.factor * first.factor, second.factor * first.shift + second.shift};
}

// theta := (theta - mean) / sd.
TraitMap standardise_traits(VectorView th) {
  const TraitMoments mv = trait_moments(th);
  const double inverse_sd = 1.0 / std::sqrt(mv.variance);
  for (index_t i = 1; i <= th.size(); ++i) th(i) = (th(i) - mv.mean) * inverse_sd;
  return {inverse_sd, -mv.mean * inverse_sd};
}

// theta := theta * trait_scale / sd, not centred.
TraitMap rescale_traits(VectorView th, double trait_scale) {
  const TraitMoments mv = trait_moments(th);
  const double factor = trait_scale / std::sqrt(mv.variance);
  for (index_t i = 1; i <= th.size(); ++i) th(i) = th(i) * factor;
  return {factor, 0.0};
}

// theta := theta * trait_scale + trait_location.
TraitMap map_traits(VectorView th, double trait_location, double trait_scale) {
  for (index_t i = 1; i <= th.size(); ++i) th(i) = th(i) * trait_scale + trait_location;
  return {trait_scale, trait_location};
}

// theta := theta + (trait_location - mean): the location part of the
// standardisation and the affine map alone.
TraitMap move_trait_mean(VectorView th, double trait_location) {
  const double shift = trait_location - trait_moments(th).mean;
  for (index_t i = 1; i <= th.size(); ++i) th(i) = th(i) + shift;
  return {1.0, shift};
}

// With several groups the traits' location and scale are fixed after the
// item draw by a map of the traits, theta' = c theta + d.  Every group's item
// parameters follow the same map so that the linear predictor
//   a (theta - u) - b  (ordinal: a theta, against the thresholds)
// keeps its value for every person and item: a' = a / c, b' = b + a' d; the
// testlet effects u live on the traits' scale, so u' = c u (effects and
// offsets) and their variance sigma2' = c^2 sigma2.  Left alone, the item
// parameters would see the predictor change by the factor at every
// iteration, the next latent responses follow it and the next slope draw
// follow them: a steep item's slope then feeds itself up to the cap.  The
// ordinal maps have d = 0, so the thresholds stay.  The hypermeans and
// hypervariances stay as drawn: the next item draw redraws them from the
// mapped parameters before any draw reads them (this iteration's records of
// the item log-likelihoods see them beside the mapped parameters).
void follow_trait_map(TraitMap map, const Sizes& sizes, MeasurementState& state,
                      ItemParameters& items) {
  const MatrixView a = items.item_slopes, b = items.item_intercepts;
  const bool binary = is_binary_model(sizes);
  for (index_t j = 1; j <= sizes.n_items; ++j)
    for (index_t g = 1; g <= sizes.n_groups; ++g) {
      a(g, j) = a(g, j) / map.factor;
      if (binary) b(g, j) = b(g, j) + a(g, j) * map.shift;
    }
  if (!binary || sizes.n_testlets <= 1) return;
  const auto scale = [&](MatrixView x) {
    for (index_t k = 0; k < x.size(); ++k) x.data()[k] = x.data()[k] * map.factor;
  };
  scale(state.testlet_effects);
  scale(state.testlet_offsets);
  *state.testlet_variance = *state.testlet_variance * (map.factor * map.factor);
}

// The trait map of several groups after the item draw (standardisation and
// the affine map, or the rescaling), with the item parameters following it.
// Fixed slopes already fix the scale and cannot follow a factor, so then only
// the location moves (standardisation: the mean to trait_location, the
// intercepts with it; the rescaling alone does nothing).
void map_traits_with_items(bool standardise, const Sizes& sizes, const Options& o,
                           MeasurementState& state, ItemParameters& items) {
  const VectorView th = state.person_traits;
  if (o.fix_slopes && !standardise) return;
  TraitMap map;
  if (o.fix_slopes) {
    map = move_trait_mean(th, o.trait_location);
  } else if (standardise) {
    const TraitMap standardised = standardise_traits(th);
    map = compose(standardised, map_traits(th, o.trait_location, o.trait_scale));
  } else {
    map = rescale_traits(th, o.trait_scale);
  }
  follow_trait_map(map, sizes, state, items);
}

void clamp_traits_to_bound(VectorView th) {
  for (index_t i = 1; i <= th.size(); ++i)
    th(i) = th(i) < -trait_clamp_bound ? -trait_clamp_bound : std::min(th(i), trait_clamp_bound);
}

// Slopes of group g times P^(-1/J), P their product, so that their geometric
// mean is 1; the exponent is formed in single precision.  A product that is
// zero, negative or not finite has no usable power: the slopes stay as they
// are for this call.
void constrain_geometric_mean(MatrixView a, index_t g) {
  const index_t J = a.cols();
  double product = 1.0;
  for (index_t j = 1; j <= J; ++j) product *= a(g, j);
  if (!(product > 0.0 && std::isfinite(product))) return;
  const double exponent = -1.0f / static_cast<float>(J);
  const double factor = vk::pow(product, exponent);
  for (index_t j = 1; j <= J; ++j) a(g, j) = a(g, j) * factor;
}

void centre_intercepts(MatrixView b, index_t g) {
  const index_t J = b.cols();
  double sum = 0.0;
  for (index_t j = 1; j <= J; ++j) sum += b(g, j);
  const double m = sum / static_cast<double>(J);
  for (index_t j = 1; j <= J; ++j) b(g, j) = b(g, j) - m;
}

// Shifts the finite thresholds (slots 2..K) of group g so that slot 3 has
// mean 0 over the items; the outer bounds stay.  With two categories slot 3
// is the upper bound, so the one finite threshold (slot 2) is centred
// instead, which fixes the location of the scale in the same way.
void centre_thresholds(Array3<double> tau, index_t g, index_t K) {
  const index_t J = tau.extent1();
  const index_t centred_slot = K >= 3 ? 3 : 2;
  double sum = 0.0;
  for (index_t j = 1; j <= J; ++j) sum += tau(j, centred_slot, g);
  const double m = sum / static_cast<double>(J);
  for (index_t c = 2; c <= K; ++c)
    for (index_t j = 1; j <= J; ++j) tau(j, c, g) = tau(j, c, g) - m;
}

void adapt_scale(double rate, double& scale, double floor, double step) {
  if (rate > high_accept_rate)
    scale = scale + scale_increase;
  else if (rate < low_accept_rate && scale > floor)
    scale = scale - step;
}

// Running acceptance rates of the threshold update (one group: the mean flag
// over the items, the same for every item), and at every tenth iteration the
// proposal scales: up by 0.01 above a rate of 0.6, down by one step below 0.2
// while above the floor (one group: a standard deviation, floor 0.02, step
// 0.01; several groups: a variance, floor 0.002, step 0.001).
void tune_proposal_scales(std::int16_t iteration, const Sizes& sizes, ItemParameters& items) {
  const index_t J = sizes.n_items, D = sizes.n_groups;
  const MatrixView rate = items.threshold_accept_rate, scale = items.threshold_proposal_scale;
  const ConstMatrixView flags = items.threshold_accept_flags;
  const double it = iteration;
  const bool adapt = iteration % tuning_interval == 0;
  if (D == 1) {
    double sum = 0.0;
    for (index_t j = 1; j <= J; ++j) sum += flags(1, j);
    const double x = sum / static_cast<double>(J);
    for (index_t j = 1; j <= J; ++j) {
      rate(1, j) = (rate(1, j) * (it - 1.0) + x) / it;
      if (adapt) adapt_scale(rate(1, j), scale(1, j), one_group_scale_floor, one_group_scale_step);
    }
    return;
  }
  for (index_t j = 1; j <= J; ++j)
    for (index_t g = 1; g <= D; ++g) {
      rate(g, j) = (rate(g, j) * (it - 1.0) + flags(g, j)) / it;
      if (adapt) adapt_scale(rate(g, j), scale(g, j), groups_scale_floor, groups_scale_step);
    }
}

void constrain_binary(std::int16_t phase, const Sizes& sizes, const Options& o,
                      MeasurementState& state, ItemParameters& items) {
  const VectorView th = state.person_traits;
  const index_t D = sizes.n_groups;
  const MatrixView a = items.item_slopes, b = items.item_intercepts;
  const std::int16_t mode = o.identification_mode;
  if (phase == 1) {
    if (D == 1 && mode == 1) {
      standardise_traits(th);
      map_traits(th, o.trait_location, o.trait_scale);
    }
    return;
  }
  if (phase != 2) return;
  if (D == 1) {
    if (mode == 2) {
      constrain_geometric_mean(a, 1);
      centre_intercepts(b, 1);
    } else if (mode == 3) {
      b(1, 1) = 0.0;
      a(1, 1) = 1.0;
    }
    return;
  }
  switch (mode) {
    case 1:
      if (common_variance_on(o)) {
        map_traits_with_items(false, sizes, o, state, items);
        for (index_t g = 1; g <= D; ++g) centre_intercepts(b, g);
      } else {
        for (index_t g = 1; g <= D; ++g) {
          constrain_geometric_mean(a, g);
          centre_intercepts(b, g);
        }
      }
      break;
    case 2:
      for (index_t g = 1; g <= D; ++g) {
        a(g, 1) = 1.0;
        b(g, 1) = 0.0;
      }
      break;
    case 3:
      map_traits_with_items(true, sizes, o, state, items);
      break;
    case 5:
      map_traits_with_items(false, sizes, o, state, items);
      break;
    default:
      break;  // mode 4 constrains the hypermeans in the item draw
  }
}

void constrain_ordinal(std::int16_t iteration, std::int16_t phase, const Sizes& sizes,
                       const Options& o, MeasurementState& state, ItemParameters& items) {
  const VectorView th = state.person_traits;
  const index_t D = sizes.n_groups, K = sizes.n_categories;
  const std::int16_t mode = o.identification_mode;
  const bool clamp = o.clamp_traits == 1;
  if (phase == 1) {
    if (D == 1) {
      if (mode == 1) standardise_traits(th);
      map_traits(th, o.trait_location, o.trait_scale);
    }
    if (clamp) clamp_traits_to_bound(th);
  } else if (phase == 2) {
    if (D == 1) {
      if (mode == 2 || mode == 3) constrain_geometric_mean(items.item_slopes, 1);
    } else if (mode == 1) {
      if (common_variance_on(o)) map_traits_with_items(false, sizes, o, state, items);
    } else {
      for (index_t g = 1; g <= D; ++g) constrain_geometric_mean(items.item_slopes, g);
    }
  } else if (phase == 3) {
    if (D == 1) {
      if (mode == 2)
        items.item_thresholds(1, 2, 1) = 0.0;
      else if (mode == 3)
        centre_thresholds(items.item_thresholds, 1, K);
      // The bounds carried from the threshold step hold only for the
      // thresholds they were formed under.
      if ((mode == 2 || mode == 3) && items.carried_bounds_valid) *items.carried_bounds_valid = false;
    } else {
      for (index_t g = 1; g <= D; ++g) centre_thresholds(items.item_thresholds, g, K);
    }
    tune_proposal_scales(iteration, sizes, items);
  }
}

}  // namespace

// The cases of constrain_binary and constrain_ordinal that call
// standardise_traits or rescale_traits (with several groups not under
// fix_slopes, where only the traits' mean moves).
bool constraints_use_trait_variance(bool binary, std::int32_t n_groups, const Options& options) {
  const std::int16_t mode = options.identification_mode;
  if (n_groups == 1) return mode == 1;
  if (options.fix_slopes) return false;  // fixed slopes keep the traits' scale
  if (mode == 1) return common_variance_on(options);
  return binary && (mode == 3 || mode == 5);
}

// Location and scale of the traits and level of the intercepts or thresholds,
// fixed after each block of draws of an iteration.  `identification_phase`
// tells which block has just run (1: traits, 2: slopes or item parameters,
// 3: ordinal thresholds) and is counted up on every return.  Draws nothing.
void apply_identification_constraints(std::int16_t iteration, std::int16_t& identification_phase,
                                      const Sizes& sizes, const Options& options,
                                      MeasurementState& state, ItemParameters& items) {
  if (is_binary_model(sizes))
    constrain_binary(identification_phase, sizes, options, state, items);
  else
    constrain_ordinal(iteration, identification_phase, sizes, options, state, items);
  identification_phase = static_cast<std::int16_t>(identification_phase + 1);
}

}  // namespace vk
