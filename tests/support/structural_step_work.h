// The work storage a structural step takes, for calling one step on a small
// fixture: the designs from the covariates and the steps' work arrays, the
// latter filled with NaN so that a step that reads work it has not written
// shows it in its results.
#pragma once

#include <limits>
#include <vector>

#include "sampler/run_state.h"
#include "structural/structural_designs.h"
#include "structural/structural_work.h"

namespace vk::testing {

struct StructuralStepWork {
  explicit StructuralStepWork(const Sizes& sizes, ConstMatrixView varying_covariates = {},
                              ConstMatrixView common_covariates = {})
      : designs(build_structural_designs(sizes.n_persons, sizes.regression_layout,
                                         varying_covariates, common_covariates)),
        person(static_cast<std::size_t>(sizes.n_persons * structural_person_work_columns(sizes)),
               std::numeric_limits<double>::quiet_NaN()),
        cluster(static_cast<std::size_t>(structural_cluster_work_size(sizes)),
                std::numeric_limits<double>::quiet_NaN()),
        n_persons(sizes.n_persons),
        person_columns(structural_person_work_columns(sizes)) {}

  ConstMatrixView varying() const { return varying_design(designs); }
  ConstMatrixView common() const { return common_design(designs); }
  MatrixView person_work() { return MatrixView(person.data(), n_persons, person_columns); }
  VectorView cluster_work() {
    return VectorView(cluster.data(), static_cast<index_t>(cluster.size()));
  }

  StructuralDesigns designs;
  std::vector<double> person, cluster;
  index_t n_persons, person_columns;
};

}  // namespace vk::testing
