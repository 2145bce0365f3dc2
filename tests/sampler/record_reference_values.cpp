// Prints the reference values of tests/data/reference_values.txt from the
// code as it stands (see tests/sampler/reference_values_test.cpp for when
// and how to re-record them).  The calls run on the path this processor
// detects; the test checks them on every path.
#include <cstdio>

#include "tests/support/reference_values.h"

int main() {
  using namespace vk::testing;
  std::printf(
      "# Reference values, printed by record_reference_values (tests/sampler/\n"
      "# record_reference_values.cpp) and checked bit for bit by\n"
      "# tests/sampler/reference_values_test.cpp.\n");
  for (const ReferenceLine& line : scalar_reference_lines())
    std::printf("%s\n", format_reference_line(line).c_str());
  for (const ReferenceCall& call : reference_calls()) {
    HostProblem p = call.make();
    p.call();
    for (const ReferenceLine& line : call_reference_lines(call, p))
      std::printf("%s\n", format_reference_line(line).c_str());
  }
  return 0;
}
