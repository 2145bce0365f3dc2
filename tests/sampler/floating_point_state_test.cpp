// The entry point runs under the default SSE control state whatever the
// calling thread set, and gives the thread its own state back.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <thread>

#include "tests/support/argument_arrays.h"
#include "tests/support/host_problem.h"
#include "tests/support/simulate_binary.h"

namespace vk {
namespace {

using testing::HostProblem;

// Round to nearest, subnormals kept, every exception masked.
constexpr unsigned default_mxcsr = 0x1F80;
// The control bits; the low six are the exception flags.
constexpr unsigned control_bits = ~0x3Fu;
constexpr unsigned flush_to_zero = 0x8000, denormals_are_zero = 0x0040,
                   round_toward_zero = 0x6000;

// Binary, two groups, some missing cells, 20 iterations.
HostProblem small_problem() {
  testing::ProblemSizes sizes = testing::sizes_of(40, 6, 2);
  sizes.n_iterations = 20;
  HostProblem p(sizes);
  testing::BinarySimulation simulation;
  simulation.missing_fraction = 0.1;
  simulation.group_trait_means = {0.0, 0.5};
  testing::simulate_binary_data(simulation, p);
  return p;
}

// Calls the entry point on `p` from a new thread whose SSE control state is
// `mxcsr`; returns that thread's control state after the call.
unsigned call_on_thread_with(unsigned mxcsr, HostProblem& p) {
  unsigned after = 0;
  std::thread thread([&] {
    _mm_setcsr(mxcsr);
    p.call();
    after = _mm_getcsr();
  });
  thread.join();
  return after;
}

TEST(FloatingPointState, HostStateNeitherChangesTheBitsNorIsLost) {
  HostProblem reference = small_problem();
  EXPECT_EQ(call_on_thread_with(default_mxcsr, reference) & control_bits, default_mxcsr);

  const unsigned hostile = default_mxcsr | flush_to_zero | denormals_are_zero | round_toward_zero;
  HostProblem p = small_problem();
  EXPECT_EQ(call_on_thread_with(hostile, p) & control_bits, hostile);
  testing::expect_same_arrays(reference, p, "under flush-to-zero, denormals-are-zero, toward zero");
}

}  // namespace
}  // namespace vk
