"""Calls the shared library from Python through ctypes alone.

usage: python_ctypes_test.py path/to/libvekoda.so
"""
import ctypes
import math
import random
import sys


class RegressionLayout(ctypes.Structure):
    _fields_ = [("varying_intercept", ctypes.c_int32),
                ("n_varying_covariates", ctypes.c_int32),
                ("n_common_covariates", ctypes.c_int32),
                ("n_level2_coefficients", ctypes.c_int32)]


def reals(n, value=0.0):
    return (ctypes.c_double * max(n, 1))(*([value] * max(n, 1)))


def main(library_path):
    lib = ctypes.CDLL(library_path)
    lib.vekoda.restype = None

    N, J, K, D, T, P, G = 200, 6, 1, 1, 40, 1, 1
    layout = RegressionLayout(1, 0, 0, 1)  # one cluster-varying intercept
    Q, Kc, M = 1, 0, 1

    rng = random.Random(20261221)
    slopes_true = [0.8 + 0.1 * j for j in range(J)]
    intercepts_true = [-0.6 + 0.25 * j for j in range(J)]
    responses = reals(N * J)
    for j in range(J):
        for i in range(N):
            theta = rng.gauss(0.0, 1.0)
            eta = slopes_true[j] * theta - intercepts_true[j]
            responses[i + N * j] = 1.0 if rng.gauss(eta, 1.0) > 0 else 0.0
    responses[3] = 9.0          # person 4, item 1 missing
    responses[N * 2 + 7] = 9.0  # person 8, item 3 missing
    saved = list(responses)

    design = reals((N + 3) * J)
    item_slopes = reals(D * J, 1.0)
    item_thresholds = reals(J * (K + 1) * D)
    person_traits = reals(N)
    group_sizes = reals(D, float(N))  # the one group holds every person
    run_record = reals(T * 8)
    run_record[0 * T] = 0.0        # trait_location
    run_record[1 * T] = 1.0        # trait_scale
    run_record[2 * T] = 1.0        # identification_mode
    run_record[4 * T] = 10.0       # burn_in
    run_record[5 * T] = 0.0        # impute missing responses
    run_record[7 * T] = 4.0        # fix_slopes off; echoed untouched
    n = {k: ctypes.c_int32(v) for k, v in
         dict(N=N, J=J, K=K, D=D, T=T, P=P, G=G).items()}
    arrays = dict(
        person_traits_mean=reals(N), item_slopes_mean=reals(D * J),
        item_thresholds_mean=reals(1), fit_trace=reals(T * max(J, 3)),
        item_intercepts_mean=reals(D * J), item_trace=reals(T * 2 * J),
        varying_covariates=reals(0), common_covariates=reals(0),
        level2_covariates=reals(0), cluster_coefficients=reals(P * Q),
        common_coefficients=reals(Kc), level2_coefficients=reals(M),
        residual_variance=reals(P, 1.0), cluster_precision=reals(Q * Q, 1.0),
        cluster_sizes=reals(P, float(N)), level2_coefficients_trace=reals(T * M),
        residual_variance_trace=reals(T * P), common_coefficients_trace=reals(T),
        cluster_coefficients_mean=reals(P * Q), cluster_covariance_trace=reals(T * Q * Q),
        testlet_record=reals(T * (G + 1)))
    level2_inclusion = (ctypes.c_int32 * 1)(0)
    a = arrays
    lib.vekoda(responses, design, item_slopes, item_thresholds, person_traits,
               ctypes.byref(n["N"]), ctypes.byref(n["J"]), ctypes.byref(n["K"]),
               ctypes.byref(n["D"]), group_sizes, ctypes.byref(n["T"]),
               a["person_traits_mean"], a["item_slopes_mean"], a["item_thresholds_mean"],
               a["fit_trace"], a["item_intercepts_mean"], a["item_trace"],
               a["varying_covariates"], a["common_covariates"], a["level2_covariates"],
               a["cluster_coefficients"], a["common_coefficients"], a["level2_coefficients"],
               a["residual_variance"], a["cluster_precision"], ctypes.byref(n["P"]),
               ctypes.byref(layout), level2_inclusion, a["cluster_sizes"],
               a["level2_coefficients_trace"], a["residual_variance_trace"],
               a["common_coefficients_trace"], run_record, a["cluster_coefficients_mean"],
               a["cluster_covariance_trace"], ctypes.byref(n["G"]), a["testlet_record"])

    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    check(list(responses) == saved, "responses restored, imputations undone")
    check(group_sizes[0] == float(N), "group_sizes(1) holds n_persons")
    check(run_record[2 * T] == 1.0 and run_record[4 * T] == 10.0, "options echoed")
    check(run_record[5 * T] == 0.0 and run_record[7 * T] == 4.0,
          "cells (1,6) and (1,8) untouched in the binary model")
    check(all(math.isfinite(x) for x in person_traits), "finite traits")
    check(all(math.isfinite(x) for x in a["item_slopes_mean"]), "finite slope means")
    check(n["N"].value == N and n["T"].value == T, "sizes unchanged")
    for what in failures:
        print("FAILED:", what)
    print("%d passed, %d failed" % (7 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
