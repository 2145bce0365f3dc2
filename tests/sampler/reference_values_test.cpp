// The bits of this system, pinned: the scalar routines at a table of points
// and every argument array of a few small whole calls, on every dispatch
// path this processor offers, against the values recorded in
// tests/data/reference_values.txt (tests/support/reference_values.h lists the
// points and calls).  Every other test compares the code with itself; this
// one notices when a change moves any bit, on every path alike.
//
// A change made for speed never needs new values.  A change that means to
// change bits says so in its commit message and re-records, from the build
// directory's parent:
//   cmake --build build/release --target record_reference_values &&
//   build/release/tests/record_reference_values > tests/data/reference_values.txt
// and the diff of the file shows which values moved.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "numeric/vector_dispatch.h"
#include "tests/support/reference_values.h"

namespace vk {
namespace {

using testing::ReferenceCall;
using testing::ReferenceLine;

// Key to recorded value, from the file (comments and blank lines skipped).
const std::map<std::string, std::string>& recorded() {
  static const std::map<std::string, std::string> values = [] {
    std::map<std::string, std::string> v;
    std::ifstream file(VEKODA_TEST_DATA_DIR "/reference_values.txt");
    std::string line;
    while (std::getline(file, line)) {
      line = line.substr(0, line.find('#'));
      const std::size_t eq = line.find(" = ");
      if (eq == std::string::npos) continue;
      const std::size_t end = line.find_last_not_of(' ');
      v[line.substr(0, eq)] = line.substr(eq + 3, end + 1 - (eq + 3));
    }
    return v;
  }();
  return values;
}

TEST(ReferenceValues, FileIsReadAndEveryValueIsStillComputed) {
  ASSERT_FALSE(recorded().empty()) << "tests/data/reference_values.txt missing or empty";
  std::set<std::string> keys;
  for (const ReferenceLine& line : testing::scalar_reference_lines()) keys.insert(line.key);
  for (const ReferenceCall& call : testing::reference_calls())
    for (const ReferenceLine& line : testing::call_reference_lines(call, call.make()))
      keys.insert(line.key);
  for (const auto& [key, value] : recorded())
    EXPECT_TRUE(keys.count(key)) << "recorded but no longer computed: " << key;
  EXPECT_EQ(keys.size(), recorded().size());
}

TEST(ReferenceValues, ScalarRoutinesGiveTheRecordedBits) {
  for (const ReferenceLine& line : testing::scalar_reference_lines()) {
    const auto it = recorded().find(line.key);
    if (it == recorded().end()) {
      ADD_FAILURE() << "not recorded: " << line.key;
      continue;
    }
    EXPECT_EQ(line.value, it->second) << line.key << " (" << line.note << ")";
  }
}

// Each call on each path; a failure names the path, the call and the first
// array that differs.
TEST(ReferenceValues, WholeCallsGiveTheRecordedBitsOnEveryPath) {
  for (VectorPath path : all_vector_paths) {
    if (!vector_path_available(path)) continue;
    const ForcedVectorPath forced(path);
    for (const ReferenceCall& call : testing::reference_calls()) {
      testing::HostProblem p = call.make();
      p.call();
      for (const ReferenceLine& line : testing::call_reference_lines(call, p)) {
        const auto it = recorded().find(line.key);
        const bool same = it != recorded().end() && it->second == line.value;
        if (!same) {
          ADD_FAILURE() << "on the " << vector_path_name(path) << " path, " << line.key
                        << " (" << call.note << "): digest " << line.value << ", recorded "
                        << (it == recorded().end() ? std::string("nothing") : it->second)
                        << "; first array of the call that differs";
          break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vk
