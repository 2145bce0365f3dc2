// The sampler driver: start-up, the iteration loop and the write-back.
#pragma once

#include <cstdint>

#include "sampler/host_arguments.h"
#include "sampler/run_state.h"
#include "sampler/work_storage.h"

namespace vk {

// One complete run on the host's arrays (which must already have passed
// validate_inputs).  Draws nothing itself; the order in which it calls the
// steps fixes the order in which they consume the one random stream.
void run_sampler(const HostArguments& host);

// Start-up of a run: seeds the stream, reads the testlet sizes, saves and
// masks the responses, decodes the options, builds the structural designs
// from the covariates and gives every work array its start value.  Draws
// nothing.
void start_up(RunState& state, WorkStorage& storage);

// One iteration of the loop: the steps of the model in their order, the
// measurement records, the structural sweep (from iteration 2) and its
// records, the structural means and the plug-in fit.  identification_phase
// is 1 on entry and on return.
void run_iteration(std::int16_t iteration, std::int16_t& identification_phase, RunState& state);

// From the first iteration at or past burn_in: running means of the common
// and level-2 coefficients and of the residual variances.
void update_structural_means(std::int16_t iteration, const RunState& state);

}  // namespace vk
