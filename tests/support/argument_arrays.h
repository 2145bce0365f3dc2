// The 29 arrays of a host problem, by name, as raw bytes: for comparing
// whole calls bit for bit and for digests of their results.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/host_problem.h"

namespace vk::testing {

struct ArgumentArray {
  const char* name;  // the argument's name
  const unsigned char* bytes;
  std::size_t size;          // in bytes
  std::size_t element_size;  // in bytes
};

// In the entry point's argument order.
std::vector<ArgumentArray> argument_arrays(const HostProblem& p);

// Every array of `a` equals that of `b` bit for bit, so -0.0 and 0.0 differ
// and a NaN equals only the same NaN (a failure names `what`, the array and
// its first differing element).
void expect_same_arrays(const HostProblem& a, const HostProblem& b, const std::string& what);

}  // namespace vk::testing
