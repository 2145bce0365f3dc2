// The checks made once, before any host array is changed: the inputs whose
// violation would make a call read or write outside the host's arrays (or
// its own), and those outside the data model that would otherwise end the
// run far from their cause or bias it silently (the person partitions, a
// standardisation of a single person's trait, a start cluster precision that
// is not positive definite).  A violation is fatal, with a message naming
// the argument, the position and the value.  Every other limit is the
// caller's.
#pragma once

#include "sampler/host_arguments.h"

namespace vk {

void validate_inputs(const HostArguments& host);

}  // namespace vk
