// Ordinal model, first step of an iteration: true categories behind forced
// answers, latent responses between the thresholds, imputation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sampler/run_state.h"

namespace vk {

void draw_true_and_latent_responses_ordinal(const Sizes& sizes, Data& data, const ItemParameters& items,
                                            MeasurementState& state);

// Test hook, for the tests only (nothing of it is reachable through the entry
// point): while an object lives, the draws on the constructing thread take
// the carried bounds where they may (carry) or form every bound anew, and
// count the cells whose bounds they took from the carry.  Objects nest; each
// restores what it found.
class CarriedBoundsProbe {
 public:
  explicit CarriedBoundsProbe(bool carry);
  ~CarriedBoundsProbe();
  CarriedBoundsProbe(const CarriedBoundsProbe&) = delete;
  CarriedBoundsProbe& operator=(const CarriedBoundsProbe&) = delete;
  bool carry() const { return carry_; }
  std::size_t carried_cells() const { return carried_cells_; }
  void count(std::size_t cells) { carried_cells_ += cells; }

 private:
  bool carry_;
  std::size_t carried_cells_ = 0;
  CarriedBoundsProbe* previous_;
};

}  // namespace vk
