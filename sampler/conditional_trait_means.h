// conditional_trait_means: the mean of each trait's normal full conditional
// given the latent responses, with every cell counting (whatever the mask)
// and no testlet offsets, at the item parameters `slopes` (and `intercepts`)
// of the person's group and the prior N(trait_prior_mean(i), v(i)):
//   mu(i) = (trait_prior_mean(i) / v(i) + u) / (sa + 1 / v(i)),
//   sa = sum_j a(g,j)^2,  u = sum_j (Z(i,j) + b(g,j)) a(g,j)  (ordinal: Z a).
// The item log-likelihoods evaluate it at the current draws, the fit at the
// posterior means.
#pragma once

#include "sampler/run_state.h"

namespace vk {

// Each person's prior variance, v(i) := the element of `per_cluster` of the
// cluster holding the person's row; a row in no cluster takes element 1.
void cluster_values_by_person(const Sizes& sizes, const Data& data, ConstVectorView per_cluster,
                              VectorView v);

// mu(i) for every person (N elements).  Groups 1..D in order, items outermost
// and rows innermost within a group; a row in no group gets 0.  An
// `intercepts` view with no elements selects the ordinal form.
void conditional_trait_means(const Sizes& sizes, const Data& data, ConstMatrixView latent_responses,
                             ConstMatrixView slopes, ConstMatrixView intercepts,
                             ConstVectorView trait_prior_mean, ConstVectorView variances,
                             VectorView mu);

}  // namespace vk
