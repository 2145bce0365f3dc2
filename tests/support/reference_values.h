// The reference values of this system's bits: the scalar routines at a table
// of points in each of their forms and on both sides of each switch, and a
// digest of every argument array after each of a few small whole calls.
// tests/sampler/record_reference_values.cpp prints them in the format of
// tests/data/reference_values.txt; tests/sampler/reference_values_test.cpp
// checks today's code against that file.
//
// A line of the file is
//   <key> = <value>      # <what the point covers>
// with the key "scalar <routine> <argument(s) as hexadecimal doubles>" and
// the value the result as a hexadecimal double, or the key
// "call <name> <array>" and the value a 64-bit digest of the array's bytes.
#pragma once

#include <string>
#include <vector>

#include "tests/support/host_problem.h"

namespace vk::testing {

struct ReferenceLine {
  std::string key, value, note;
};

// The scalar routines at every point of the table, in table order.
std::vector<ReferenceLine> scalar_reference_lines();

struct ReferenceCall {
  const char* name;
  const char* note;
  HostProblem (*make)();
};

const std::vector<ReferenceCall>& reference_calls();

// One line per argument array of `p` (after `call` ran on it), in argument
// order.
std::vector<ReferenceLine> call_reference_lines(const ReferenceCall& call, const HostProblem& p);

// "<key> = <value>" and the note as a comment.
std::string format_reference_line(const ReferenceLine& line);

}  // namespace vk::testing
