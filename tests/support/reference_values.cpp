#include "tests/support/reference_values.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/normal_upper_half.h"
#include "tests/support/argument_arrays.h"
#include "tests/support/simulate_binary.h"
#include "tests/support/simulate_ordinal.h"
#include "tests/support/simulate_structural.h"

namespace vk::testing {

namespace {

std::string hex(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

std::string decimal(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

double below(double x) { return std::nextafter(x, -INFINITY); }
double above(double x) { return std::nextafter(x, INFINITY); }

struct Point {
  double x;
  const char* note;
};

struct UnaryRoutine {
  const char* name;
  double (*f)(double);
  std::vector<Point> points;
};

double logf_in_double(double x) { return static_cast<double>(vk::logf(static_cast<float>(x))); }

std::vector<UnaryRoutine> unary_routines() {
  namespace u = normal_upper_half;
  const double central_limit = u::central_limit, sqrt_32 = u::sqrt_32;
  return {
      {"DNORDF",
       DNORDF,
       {{0.0, "central form"},
        {0.1, "central form"},
        {0.2, "central form"},
        {0.3, "central form"},
        {0.45, "central form"},
        {0.55, "central form"},
        {0.62, "central form"},
        {below(central_limit), "central form, below its limit"},
        {central_limit, "central form, at its limit"},
        {above(central_limit), "middle form, above the central limit"},
        {0.66376, "middle form"},
        {1.0, "middle form"},
        {1.7, "middle form"},
        {2.5, "middle form"},
        {4.2, "middle form"},
        {sqrt_32, "middle form, at its limit"},
        {above(sqrt_32), "far form, above sqrt(32)"},
        {7.0, "far form"},
        {below(9.0), "far form, below saturation"},
        {9.0, "saturation"},
        {INFINITY, "saturation"},
        {-0.0, "lower tail, -0"},
        {-0.3, "lower tail without correction"},
        {-1.0, "lower tail without correction, at its limit"},
        {below(-1.0), "lower tail with correction, below -1"},
        {-3.0, "lower tail with correction"},
        {-8.5, "lower tail with correction"},
        {-20.0, "lower tail with correction"},
        {-37.0, "lower tail with correction, near the subnormal range"},
        {-37.6, "lower tail with correction, subnormal result"},
        {-38.4, "lower tail with correction, deep subnormal result"},
        {-INFINITY, "lower tail at -inf"}}},
      {"normal_cdf",
       normal_cdf,
       {{0.3, "upper half"},
        {-0.3, "1 - upper half"},
        {-0.0, "-0"},
        {-2.0, "1 - middle form"},
        {-6.0, "1 - far form"},
        {-8.0, "1 - far form, near 0"},
        {-8.3, "1 - far form, rounds to 0"},
        {-9.5, "1 - saturation"}}},
      {"DNORIN",
       DNORIN,
       {{0.5, "central form"},
        {0.3, "central form"},
        {0.7, "central form"},
        {0.1, "central form"},
        {0.2, "central form"},
        {0.45, "central form"},
        {0.6, "central form"},
        {0.8, "central form"},
        {0.9, "central form"},
        {0.075, "central form, at its lower limit"},
        {above(0.075), "central form, above its lower limit"},
        {below(0.075), "lower tail, below the central form"},
        {0.925, "central form, at its upper limit"},
        {below(0.925), "central form, below its upper limit"},
        {above(0.925), "upper tail, above the central form"},
        {0.01, "lower near tail"},
        {0.99, "upper near tail"},
        {1e-5, "lower near tail"},
        {1.5e-11, "lower near tail, just inside the far split"},
        {1.3e-11, "lower far tail, just beyond the far split"},
        {1.0 - 1e-12, "upper far tail"},
        {below(1.0), "upper far tail, largest p"},
        {8e-176, "lower far tail"},
        {1e-300, "lower far tail"},
        {DBL_TRUE_MIN, "lower far tail, smallest subnormal"}}},
      {"log",
       vk::log,
       {{1.0, "1"},
        {below(1.0), "just below 1"},
        {above(1.0), "just above 1"},
        {0.75, "below 1"},
        {1.5, "above 1"},
        {10.0, "10"},
        {1e300, "large"},
        {DBL_MAX, "largest"},
        {1e-300, "small"},
        {DBL_MIN, "smallest normal"},
        {below(DBL_MIN), "largest subnormal"},
        {DBL_TRUE_MIN, "smallest subnormal"},
        {0.0, "0"},
        {INFINITY, "inf"}}},
      {"log1p",
       vk::log1p,
       {{0.0, "0"},
        {1e-20, "tiny"},
        {1e-8, "small"},
        {-0.5, "negative"},
        {-0.999999, "near -1"},
        {-1.0, "-1"},
        {0.5, "positive"},
        {1.0, "1"},
        {1e10, "large"},
        {1e300, "very large"}}},
      {"exp",
       vk::exp,
       {{0.0, "0"},
        {1e-10, "tiny"},
        {0.5, "positive"},
        {-1.0, "negative"},
        {20.0, "large"},
        {-20.0, "small result"},
        {709.7, "near overflow"},
        {710.0, "overflow"},
        {-708.0, "near the subnormal range"},
        {-740.0, "subnormal result"},
        {-746.0, "underflow"},
        {-INFINITY, "-inf"}}},
      {"erfc",
       vk::erfc,
       {{0.0, "0"},
        {0.3, "small"},
        {below(1.0), "below 1"},
        {above(1.0), "above 1"},
        {2.1, "middle"},
        {2.3, "middle"},
        {4.1, "middle"},
        {4.3, "middle"},
        {6.0, "tail"},
        {10.0, "tail"},
        {26.0, "tail"},
        {26.6, "subnormal result"},
        {27.2, "deep subnormal result"},
        {28.0, "underflow"},
        {-0.5, "negative"},
        {-1.5, "negative"},
        {-6.0, "negative, 2"},
        {INFINITY, "inf"}}},
      {"logf",
       logf_in_double,
       {{1.0, "1"},
        {2.0, "2"},
        {static_cast<double>(0.3f), "below 1"},
        {static_cast<double>(0.999f), "just below 1"},
        {static_cast<double>(1e-30f), "small"},
        {static_cast<double>(1e-40f), "subnormal"},
        {static_cast<double>(3e38f), "large"}}},
  };
}

struct BinaryPoint {
  double x, y;
  const char* note;
};

const BinaryPoint pow_points[] = {
    {2.0, 0.5, "square root"},         {0.3, 7.5, "fractional power"},
    {1.5, -2.25, "negative power"},     {7.0, 1.0 / 3.0, "cube root"},
    {10.0, -300.0, "small result"},     {1.0000001, 1e8, "base near 1"},
    {-2.0, 3.0, "negative base"},       {0.5, 1074.0, "subnormal result"},
    {2.0, 1024.0, "overflow"},          {0.0, 0.0, "0^0"},
};

// 64-bit FNV-1a.
std::uint64_t digest(const unsigned char* bytes, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (std::size_t k = 0; k < size; ++k) h = (h ^ bytes[k]) * 0x100000001b3u;
  return h;
}

// --- the calls ------------------------------------------------------------

ProblemSizes call_sizes(std::int32_t n_persons, std::int32_t n_items, std::int32_t n_groups) {
  ProblemSizes s = sizes_of(n_persons, n_items, n_groups);
  s.n_iterations = 20;
  return s;
}

// Binary, two groups of 19 and 21 persons, 10% missing: imputed, under
// identification mode 1, with two clusters of 20 and the fit; or masked
// under mode 3.
HostProblem binary_groups(bool impute, double identification_mode) {
  ProblemSizes sizes = call_sizes(40, 6, 2);
  if (impute) sizes.n_clusters = 2;
  HostProblem p(sizes);
  p.group_sizes = {19.0, 21.0};
  BinarySimulation s;
  s.seed = 11;
  s.group_trait_means = {0.0, 0.5};
  s.missing_fraction = 0.1;
  simulate_binary_data(s, p);
  MatrixView rr = p.run_record_view();
  rr(1, 3) = identification_mode;
  rr(1, 6) = impute ? 0.0 : 1.0;
  rr(2, 1) = impute ? 1.0 : 0.0;
  return p;
}

HostProblem binary_groups_imputed() { return binary_groups(true, 1.0); }
HostProblem binary_groups_masked_mode_3() { return binary_groups(false, 3.0); }

HostProblem randomized(std::int32_t mode) {
  HostProblem p(call_sizes(40, 6, 1));
  BinarySimulation s;
  s.seed = 12 + static_cast<std::uint64_t>(mode);
  s.missing_fraction = 0.05;
  s.randomized_fraction = 0.3;
  s.randomized_response_mode = mode;
  simulate_binary_data(s, p);
  return p;
}

HostProblem randomized_symmetric() { return randomized(0); }
HostProblem randomized_forced() { return randomized(1); }

HostProblem testlets() {
  ProblemSizes sizes = call_sizes(30, 8, 1);
  sizes.n_testlets = 2;
  HostProblem p(sizes);
  BinarySimulation s;
  s.seed = 14;
  s.testlet_sizes = {4, 4};
  simulate_binary_data(s, p);
  p.set_testlet_sizes(s.testlet_sizes);
  return p;
}

HostProblem structural_with_fit() {
  StructuralSimulation s;
  s.n_clusters = 4;
  s.cluster_size = 10;
  s.n_items = 6;
  s.n_iterations = 20;
  s.seed = 15;
  StructuralTruth truth;
  HostProblem p = simulate_structural_problem(s, truth);
  p.run_record_view()(2, 1) = 1.0;
  return p;
}

HostProblem ordinal_groups() {
  ProblemSizes sizes = call_sizes(40, 5, 2);
  sizes.n_categories = 4;
  HostProblem p(sizes);
  p.group_sizes = {22.0, 18.0};
  OrdinalSimulation s;
  s.seed = 16;
  s.group_trait_means = {0.0, -0.4};
  s.missing_fraction = 0.1;
  simulate_ordinal_data(s, p);
  p.run_record_view()(1, 6) = 0.0;  // impute
  return p;
}

}  // namespace

std::vector<ReferenceLine> scalar_reference_lines() {
  std::vector<ReferenceLine> lines;
  for (const UnaryRoutine& r : unary_routines())
    for (const Point& point : r.points)
      lines.push_back({std::string("scalar ") + r.name + " " + hex(point.x), hex(r.f(point.x)),
                       decimal(point.x) + ": " + point.note});
  for (const BinaryPoint& point : pow_points)
    lines.push_back({"scalar pow " + hex(point.x) + "," + hex(point.y),
                     hex(vk::pow(point.x, point.y)),
                     decimal(point.x) + ", " + decimal(point.y) + ": " + point.note});
  return lines;
}

const std::vector<ReferenceCall>& reference_calls() {
  static const std::vector<ReferenceCall> calls = {
      {"binary_groups_imputed",
       "binary, two groups, missing cells imputed, two clusters, the fit",
       binary_groups_imputed},
      {"binary_groups_masked_mode_3", "binary, two groups, missing cells masked, mode 3",
       binary_groups_masked_mode_3},
      {"randomized_symmetric", "binary, symmetric randomized-response design",
       randomized_symmetric},
      {"randomized_forced", "binary, forced randomized-response design", randomized_forced},
      {"testlets", "binary, two testlets of four items", testlets},
      {"structural_with_fit", "binary, two-level model of the traits, the fit",
       structural_with_fit},
      {"ordinal_groups", "ordinal K = 4, two groups, missing cells imputed", ordinal_groups},
  };
  return calls;
}

std::vector<ReferenceLine> call_reference_lines(const ReferenceCall& call, const HostProblem& p) {
  std::vector<ReferenceLine> lines;
  for (const ArgumentArray& a : argument_arrays(p)) {
    char value[20];
    std::snprintf(value, sizeof value, "%016" PRIx64, digest(a.bytes, a.size));
    lines.push_back({std::string("call ") + call.name + " " + a.name, value, call.note});
  }
  return lines;
}

std::string format_reference_line(const ReferenceLine& line) {
  return line.key + " = " + line.value + "  # " + line.note;
}

}  // namespace vk::testing
