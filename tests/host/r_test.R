# Calls the shared library from R through .C, which passes every argument by
# reference (as a copy that comes back in the result).
#
# usage: Rscript r_test.R path/to/libvekoda.so
args <- commandArgs(trailingOnly = TRUE)
dyn.load(args[1])

set.seed(20261221)
N <- 200L; J <- 6L; K <- 1L; D <- 1L; T <- 40L; P <- 1L; G <- 1L
Q <- 1L; Kc <- 0L; M <- 1L
slopes <- 0.8 + 0.1 * (0:(J - 1))
intercepts <- -0.6 + 0.25 * (0:(J - 1))
theta <- rnorm(N)
y <- matrix(0, N, J)
for (j in 1:J) y[, j] <- as.numeric(slopes[j] * theta - intercepts[j] + rnorm(N) > 0)
y[4, 1] <- 9  # missing responses
y[8, 3] <- 9
run_record <- matrix(0, T, 8)
run_record[1, ] <- c(0, 1, 1, 0, 10, 0, 0, 4)  # location, scale, mode 1, burn-in 10, impute

out <- .C("vekoda",
  responses = as.double(y),
  randomized_response_design = double((N + 3) * J),
  item_slopes = rep(1, D * J),
  item_thresholds = double(J * (K + 1) * D),
  person_traits = double(N),
  n_persons = N, n_items = J, n_categories = K, n_groups = D,
  group_sizes = as.double(N),  # the one group holds every person
  n_iterations = T,
  person_traits_mean = double(N), item_slopes_mean = double(D * J),
  item_thresholds_mean = double(1), fit_trace = double(T * max(J, 3)),
  item_intercepts_mean = double(D * J), item_trace = double(T * 2 * J),
  varying_covariates = double(1), common_covariates = double(1),
  level2_covariates = double(1), cluster_coefficients = double(P * Q),
  common_coefficients = double(1), level2_coefficients = double(M),
  residual_variance = rep(1, P), cluster_precision = rep(1, Q * Q),
  n_clusters = P, regression_layout = as.integer(c(1, 0, 0, 1)),
  level2_inclusion = integer(1), cluster_sizes = as.double(N),
  level2_coefficients_trace = double(T * M), residual_variance_trace = double(T * P),
  common_coefficients_trace = double(T), run_record = as.double(run_record),
  cluster_coefficients_mean = double(P * Q), cluster_covariance_trace = double(T * Q * Q),
  n_testlets = G, testlet_record = double(T * (G + 1)))

rr <- matrix(out$run_record, T, 8)
checks <- c(
  "responses restored" = identical(out$responses, as.double(y)),
  "group size holds N" = out$group_sizes == N,
  "options echoed" = rr[1, 3] == 1 && rr[1, 5] == 10 && rr[1, 8] == 4,
  "finite traits" = all(is.finite(out$person_traits)),
  "slope means track the truth" = cor(out$item_slopes_mean, slopes) > 0,
  "intercept means track the truth" = cor(out$item_intercepts_mean, intercepts) > 0.9)
for (name in names(checks)[!checks]) cat("FAILED:", name, "\n")
cat(sprintf("%d passed, %d failed\n", sum(checks), sum(!checks)))
quit(status = if (all(checks)) 0 else 1)
