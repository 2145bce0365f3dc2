// The dispatch paths this machine can run, in the order of all_vector_paths,
// for tests that force each in turn.
#pragma once

#include <vector>

#include "numeric/vector_dispatch.h"

namespace vk::testing {

inline std::vector<VectorPath> available_vector_paths() {
  std::vector<VectorPath> paths;
  for (VectorPath path : all_vector_paths)
    if (vector_path_available(path)) paths.push_back(path);
  return paths;
}

}  // namespace vk::testing
