#include "sampler/conditional_trait_means.h"

#include <algorithm>

#include "sampler/person_layout.h"

namespace vk {

void cluster_values_by_person(const Sizes& sizes, const Data& data, ConstVectorView per_cluster,
                              VectorView v) {
  std::fill(v.data(), v.data() + sizes.n_persons, per_cluster(1));
  for_each_block(data.cluster_sizes, [&](index_t c, RowRange rows) {
    for (index_t i = rows.first; i <= rows.last; ++i) v(i) = per_cluster(c);
  });
}

void conditional_trait_means(const Sizes& sizes, const Data& data, ConstMatrixView latent_responses,
                             ConstMatrixView slopes, ConstMatrixView intercepts,
                             ConstVectorView trait_prior_mean, ConstVectorView variances,
                             VectorView mu) {
  const ConstMatrixView Z = latent_responses;
  const bool with_intercepts = intercepts.size() > 0;
  std::fill(mu.data(), mu.data() + sizes.n_persons, 0.0);
  for_each_block(data.group_sizes, [&](index_t g, RowRange rows) {
    double sa = 0.0;
    for (index_t j = 1; j <= sizes.n_items; ++j) {
      const double a = slopes(g, j);
      sa += a * a;
      if (with_intercepts) {
        const double b = intercepts(g, j);
        for (index_t i = rows.first; i <= rows.last; ++i) mu(i) += (Z(i, j) + b) * a;
      } else {
        for (index_t i = rows.first; i <= rows.last; ++i) mu(i) += Z(i, j) * a;
      }
    }
    for (index_t i = rows.first; i <= rows.last; ++i)
      mu(i) = (trait_prior_mean(i) / variances(i) + mu(i)) / (sa + 1.0 / variances(i));
  });
}

}  // namespace vk
