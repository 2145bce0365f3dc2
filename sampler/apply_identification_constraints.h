// Identification constraints after each block of draws (phase 1, 2 and, in the
// ordinal model, 3) and the tuning of the threshold proposal scales.
#pragma once

#include <cstdint>

#include "sampler/run_state.h"

namespace vk {

void apply_identification_constraints(std::int16_t iteration, std::int16_t& identification_phase,
                                      const Sizes& sizes, const Options& options,
                                      MeasurementState& state, ItemParameters& items);

// Whether the constraints standardise the traits, or rescale them to
// trait_scale, both by their sample variance with divisor N - 1 (so that they
// need at least two persons): binary model, one group, mode 1
// (standardisation) or several groups, mode 3 (standardisation), mode 5
// (rescaling) or mode 1 under common_variance (rescaling); ordinal model, one
// group, mode 1 (standardisation) or several groups, mode 1 under
// common_variance (rescaling).  With several groups and fix_slopes on the
// traits keep their scale, and none of these applies.
bool constraints_use_trait_variance(bool binary, std::int32_t n_groups, const Options& options);

}  // namespace vk
