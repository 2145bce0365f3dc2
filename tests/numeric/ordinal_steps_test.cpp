#include "numeric/ordinal_steps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "numeric/elementary_functions.h"
#include "numeric/vector_dispatch.h"

namespace vk {
namespace {

constexpr double floor_value = 1e-7f;
constexpr double no_floor = -std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// The four planes of a block of rows, row by row.
struct RatioBlock {
  std::vector<double> phi, flags;
  std::size_t n = 0;
  void add(double p_lo, double p_hi, double c_lo, double c_hi, double flag) {
    rows.push_back({p_lo, p_hi, c_lo, c_hi});
    flags.push_back(flag);
    ++n;
  }
  void seal() {
    phi.assign(4 * n, 0.0);
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t plane = 0; plane < 4; ++plane) phi[plane * n + k] = rows[k][plane];
  }
  std::vector<std::vector<double>> rows;
};

struct Terms {
  std::vector<double> ratio, log_report;
};

Terms terms_of(const RatioBlock& b, double pt, double pf, double floor, std::size_t offset,
               std::size_t n, void (*routine)(const ThresholdRatioTerms&)) {
  // The planes of rows offset .. offset + n - 1 as a block of its own.
  std::vector<double> phi(4 * n);
  for (std::size_t plane = 0; plane < 4; ++plane)
    for (std::size_t k = 0; k < n; ++k) phi[plane * n + k] = b.phi[plane * b.n + offset + k];
  Terms t{std::vector<double>(n + 1, -7.0), std::vector<double>(n + 1, -7.0)};
  routine({{phi.data(), phi.data() + n, phi.data() + 2 * n, phi.data() + 3 * n}, b.flags.data() + offset, n, pt, pf, floor, t.ratio.data(), t.log_report.data()});
  return t;
}

// The terms by their definition, on a few rows whose values are exact: the
// floor acts on pold only and in both terms, the report probability only
// where the flag is not 0.0.
TEST(ThresholdRatioTerms, FloorAndReportProbability) {
  const double pt = 0.75, pf = 0.25;
  struct Case {
    double p_lo, p_hi, c_lo, c_hi, flag, floor, ratio, report;
  } cases[] = {
      {0.75, 0.25, 0.625, 0.125, 0.0, floor_value, 0.5 / 0.5, 0.5},
      {0.75, 0.25, 0.625, 0.125, 1.0, floor_value, 0.5 / 0.5, 0.5 * pt + (1.0 - pt) * pf},
      {0.75, 0.25, 0.5, 0.5, 0.0, floor_value, 0.5 / floor_value, floor_value},
      {0.75, 0.25, 0.25, 0.5, 1.0, floor_value, 0.5 / floor_value, floor_value * pt + (1.0 - pt) * pf},
      {0.75, 0.25, 0.25, 0.5, 0.0, no_floor, 0.5 / -0.25, nan_value},
      {0.75, 0.25, 0.5, 0.5, 0.0, no_floor, INFINITY, 0.0},
  };
  for (const Case& c : cases) {
    RatioBlock b;
    b.add(c.p_lo, c.p_hi, c.c_lo, c.c_hi, c.flag);
    b.seal();
    const Terms t = terms_of(b, pt, pf, c.floor, 0, 1, scalar_steps::threshold_ratio_terms);
    EXPECT_EQ(t.ratio[0], c.ratio) << "pold " << c.c_lo - c.c_hi << ", flag " << c.flag;
    if (std::isnan(c.report))
      EXPECT_TRUE(std::isnan(t.log_report[0]));
    else
      EXPECT_EQ(t.log_report[0], vk::log(c.report)) << "pold " << c.c_lo - c.c_hi << ", flag " << c.flag;
  }
}

// Every path gives the scalar form's bits, floored and not, on rows of every
// kind mixed within blocks (probabilities of either set, a current set with
// pold 0, below the floor or negative, NaN), for every short length and
// offset and for a long block.
TEST(ThresholdRatioTerms, SameBitsAsScalarOnEveryPath) {
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  RatioBlock b;
  for (int k = 0; k < 3000; ++k) {
    const double a = u(rng), c = u(rng);
    const double lo = std::max(a, c), hi = std::min(a, c);
    const double flag = u(rng) < 0.3 ? 1.0 : 0.0;
    switch (k % 7) {
      case 0:
        b.add(lo, hi, lo, lo, flag);  // pold = 0
        break;
      case 1:
        b.add(lo, hi, hi, lo, flag);  // pold < 0
        break;
      case 2:
        b.add(lo, hi, lo, lo - 1e-9 * u(rng), flag);  // below the floor
        break;
      case 3:
        b.add(lo, hi, k % 2 ? nan_value : lo, hi, flag);
        break;
      default:
        b.add(lo, hi, std::min(1.0, lo + 0.01 * u(rng)), hi, flag);
    }
  }
  b.seal();
  for (VectorPath path : all_vector_paths) {
    if (!vector_path_available(path)) continue;
    SCOPED_TRACE(vector_path_name(path));
    const ForcedVectorPath forced(path);
    for (double floor : {floor_value, no_floor}) {
      SCOPED_TRACE(floor);
      std::vector<std::pair<std::size_t, std::size_t>> pieces = {{0, b.n}};
      for (std::size_t n = 0; n <= 17; ++n)
        for (std::size_t offset : {0, 1, 5}) pieces.push_back({offset, n});
      for (auto [offset, n] : pieces) {
        const Terms want = terms_of(b, 0.6, 0.25, floor, offset, n, scalar_steps::threshold_ratio_terms);
        const Terms got = terms_of(b, 0.6, 0.25, floor, offset, n, threshold_ratio_terms);
        int differ = 0;
        for (std::size_t k = 0; k <= n; ++k) {
          differ += std::bit_cast<std::uint64_t>(got.ratio[k]) != std::bit_cast<std::uint64_t>(want.ratio[k]);
          differ += std::bit_cast<std::uint64_t>(got.log_report[k]) !=
                    std::bit_cast<std::uint64_t>(want.log_report[k]);
        }
        EXPECT_EQ(differ, 0) << "offset " << offset << ", n " << n;
      }
    }
  }
}

}  // namespace
}  // namespace vk
