#include "numeric/ordinal_steps.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "numeric/elementary_functions.h"
#include "numeric/vector_dispatch.h"

namespace vk {
namespace {

constexpr double floor_value = 1e-7f;
constexpr double no_floor = -std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// How many places of two arrays of one length hold different bits.
int bits_differing(const std::vector<double>& a, const std::vector<double>& b) {
  int differ = 0;
  for (std::size_t k = 0; k < a.size(); ++k)
    differ += std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k]);
  return differ;
}

// The pieces (offset, n) of an array of `whole` elements that the kernels
// are compared on: the whole array, and every length up to `longest` at each
// offset.
std::vector<std::pair<std::size_t, std::size_t>> pieces(std::size_t whole, std::size_t longest,
                                                        std::initializer_list<std::size_t> offsets) {
  std::vector<std::pair<std::size_t, std::size_t>> r = {{0, whole}};
  for (std::size_t n = 0; n <= longest; ++n)
    for (std::size_t offset : offsets) r.push_back({offset, n});
  return r;
}

// The four Phi of each row of a block, and the rows' flags.
struct RatioBlock {
  std::vector<std::array<double, 4>> rows;
  std::vector<double> flags;
  void add(double p_lo, double p_hi, double c_lo, double c_hi, double flag) {
    rows.push_back({p_lo, p_hi, c_lo, c_hi});
    flags.push_back(flag);
  }
};

struct Terms {
  std::vector<double> ratio, log_report;
};

Terms terms_of(const RatioBlock& b, double pt, double pf, double floor, std::size_t offset,
               std::size_t n, void (*routine)(const ThresholdRatioTerms&)) {
  // The planes of rows offset .. offset + n - 1 as a block of its own.
  std::vector<double> phi(4 * n);
  for (std::size_t plane = 0; plane < 4; ++plane)
    for (std::size_t k = 0; k < n; ++k) phi[plane * n + k] = b.rows[offset + k][plane];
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
  for (VectorPath path : all_vector_paths) {
    if (!vector_path_available(path)) continue;
    SCOPED_TRACE(vector_path_name(path));
    const ForcedVectorPath forced(path);
    for (double floor : {floor_value, no_floor}) {
      SCOPED_TRACE(floor);
      for (auto [offset, n] : pieces(b.rows.size(), 17, {0, 1, 5})) {
        const Terms want = terms_of(b, 0.6, 0.25, floor, offset, n, scalar_steps::threshold_ratio_terms);
        const Terms got = terms_of(b, 0.6, 0.25, floor, offset, n, threshold_ratio_terms);
        const int differ = bits_differing(got.ratio, want.ratio) + bits_differing(got.log_report, want.log_report);
        EXPECT_EQ(differ, 0) << "offset " << offset << ", n " << n;
      }
    }
  }
}

constexpr std::int32_t zero_at = 0, one_at = 1, other_at = -3;

// One item's run of rows for OrdinaryCellBounds, and what a routine makes
// of it.
struct BoundsRun {
  std::vector<double> theta, mask, flags, responses, truth, tau;  // tau: K + 1 slots, stride 3
  std::int32_t K = 4;
  double slope = 1.25;
  void add(double t, double m, double f, double y, double held) {
    theta.push_back(t);
    mask.push_back(m);
    flags.push_back(f);
    responses.push_back(y);
    truth.push_back(held);
  }
};

struct BoundsResult {
  std::vector<double> mm, truth, args;
  std::vector<std::int32_t> lower_at, upper_at;
  OrdinaryCellCounts counts;
};

constexpr std::size_t tau_stride = 3;

BoundsResult bounds_of(const BoundsRun& run, std::size_t offset, std::size_t n,
                       OrdinaryCellCounts (*routine)(const OrdinaryCellBounds&)) {
  BoundsResult r{std::vector<double>(n + 1, -7.0), run.truth, std::vector<double>(2 * n + 8, -7.0),
                 std::vector<std::int32_t>(n + 1, -7), std::vector<std::int32_t>(n + 1, -7), {}};
  constexpr std::int32_t first_place = 2;
  r.counts = routine({run.theta.data() + offset, run.slope, run.mask.data() + offset, run.flags.data() + offset,
                      run.responses.data() + offset, r.truth.data() + offset, run.tau.data(), tau_stride, run.K, n,
                      r.mm.data(), r.args.data(), first_place, r.lower_at.data(), r.upper_at.data(), zero_at,
                      one_at, other_at});
  r.args.resize(static_cast<std::size_t>(r.counts.count));
  return r;
}

std::vector<double> thresholds(std::int32_t K) {
  std::vector<double> tau((static_cast<std::size_t>(K) + 1) * tau_stride, 99.0);
  tau[0] = -INFINITY;
  for (std::int32_t c = 2; c <= K; ++c) tau[static_cast<std::size_t>(c - 1) * tau_stride] = -1.5 + 0.75 * (c - 2);
  tau[static_cast<std::size_t>(K) * tau_stride] = INFINITY;
  return tau;
}

// The arguments by their definition: the constant bounds of categories 1 and
// K take no place, the others take theirs in row order, lower first; every
// row that is not an ordinary cell of a whole category is left alone.
TEST(OrdinaryCellBounds, PlacesAndArgumentsByDefinition) {
  BoundsRun run;
  run.tau = thresholds(run.K);
  run.add(0.5, 1.0, 0.0, 2.0, 0.0);   // middle: both bounds
  run.add(0.5, 1.0, 0.0, 1.0, 0.0);   // category 1: upper only
  run.add(0.5, 1.0, 0.0, 4.0, 0.0);   // category K: lower only
  run.add(0.5, 0.0, 0.0, 2.0, 3.0);   // missing
  run.add(0.5, 1.0, 1.0, 2.0, 3.0);   // design cell
  run.add(0.5, 1.0, 0.0, 2.5, 3.0);   // not a whole category
  run.add(0.5, 1.0, 0.0, 5.0, 3.0);   // beyond K
  run.add(0.5, 1.0, -0.0, 3.0, 0.0);  // a flag of -0.0 is 0.0
  const BoundsResult r = bounds_of(run, 0, run.theta.size(), scalar_steps::ordinary_cell_bounds);
  const double mm = 0.5 * 1.25;
  // Thresholds -1.5, -0.75, 0 in slots 2..4; places 0 and 1 are the caller's.
  const std::vector<double> args = {-7.0, -7.0, -1.5 - mm, -0.75 - mm, -1.5 - mm, 0.0 - mm, -0.75 - mm, 0.0 - mm};
  EXPECT_EQ(r.args, args);
  EXPECT_EQ(r.lower_at, (std::vector<std::int32_t>{2, zero_at, 5, other_at, other_at, other_at, other_at, 6, -7}));
  EXPECT_EQ(r.upper_at, (std::vector<std::int32_t>{3, 4, one_at, -7, -7, -7, -7, 7, -7}));
  EXPECT_EQ(r.counts.others, 4u);
  EXPECT_EQ(r.truth, (std::vector<double>{2.0, 1.0, 4.0, 3.0, 3.0, 3.0, 3.0, 3.0}));
  for (std::size_t k = 0; k < run.theta.size(); ++k) EXPECT_EQ(r.mm[k], mm);
}

// Every path gives the scalar form's results, bit for bit, on cells of every
// kind mixed within blocks, for every short length and offset and a long
// run, with few categories and with more than the vector forms hold.
TEST(OrdinaryCellBounds, SameResultsAsScalarOnEveryPath) {
  for (std::int32_t K : {2, 4, 11}) {
    SCOPED_TRACE(K);
    std::mt19937_64 rng(43);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    BoundsRun run;
    run.K = K;
    run.tau = thresholds(K);
    for (int k = 0; k < 2000; ++k) {
      const double y = 1.0 + std::floor(u(rng) * K), held = 1.0 + std::floor(u(rng) * K);
      const double t = u(rng) * 4.0 - 2.0;
      switch (k % 13) {
        case 0: run.add(t, 0.0, 0.0, 9.0, held); break;               // missing
        case 1: run.add(t, 1.0, 1.0, y, held); break;                 // design cell
        case 2: run.add(t, 1.0, 0.0, y + 0.5, held); break;           // not whole
        case 3: run.add(t, 1.0, 0.0, K + 1.0, held); break;           // beyond K
        case 4: run.add(nan_value, 1.0, 0.0, y, held); break;         // NaN trait
        case 5: run.add(t, 1.5, 0.0, y, held); break;                 // mask not 1.0
        case 6: run.add(t, 1.0, 0.0, nan_value, held); break;         // NaN response
        default: run.add(t, 1.0, k % 2 ? 0.0 : -0.0, y, held);
      }
    }
    for (VectorPath path : all_vector_paths) {
      if (!vector_path_available(path)) continue;
      SCOPED_TRACE(vector_path_name(path));
      const ForcedVectorPath forced(path);
      for (auto [offset, n] : pieces(run.theta.size(), 19, {0, 1, 6})) {
        const BoundsResult want = bounds_of(run, offset, n, scalar_steps::ordinary_cell_bounds);
        const BoundsResult got = bounds_of(run, offset, n, ordinary_cell_bounds);
        const auto same_bits = [](const std::vector<double>& a, const std::vector<double>& b) {
          return a.size() == b.size() && bits_differing(a, b) == 0;
        };
        EXPECT_TRUE(same_bits(got.mm, want.mm) && same_bits(got.truth, want.truth) &&
                    same_bits(got.args, want.args) && got.lower_at == want.lower_at &&
                    got.upper_at == want.upper_at && got.counts.others == want.counts.others)
            << "offset " << offset << ", n " << n;
      }
    }
  }
}

// Every path gives the scalar form's arguments, bit for bit, for every true
// category (a non-whole one read as its whole part), NaN traits, every short
// length and offset and a long block, with few categories and with more than
// the vector forms hold.
TEST(ThresholdRatioArguments, SameBitsAsScalarOnEveryPath) {
  for (std::int32_t K : {2, 4, 11}) {
    SCOPED_TRACE(K);
    std::mt19937_64 rng(47);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> proposed, current, theta, truth;
    for (std::int32_t c = 0; c <= K; ++c) {
      proposed.push_back(c == 0 ? -INFINITY : c == K ? INFINITY : -1.0 + 0.5 * c + 0.1 * u(rng));
      current.push_back(c == 0 ? -INFINITY : c == K ? INFINITY : -1.0 + 0.5 * c);
    }
    for (int k = 0; k < 2000; ++k) {
      theta.push_back(k % 17 == 3 ? nan_value : u(rng) * 4.0 - 2.0);
      truth.push_back(1.0 + std::floor(u(rng) * K) + (k % 11 == 5 ? 0.5 : 0.0));
    }
    const auto arguments_of = [&](std::size_t offset, std::size_t n, void (*routine)(const ThresholdRatioArguments&)) {
      std::vector<double> phi(4 * n + 1, -7.0);
      routine({theta.data() + offset, truth.data() + offset, 0.8, proposed.data(), current.data(), K, n,
               {phi.data(), phi.data() + n, phi.data() + 2 * n, phi.data() + 3 * n}});
      return phi;
    };
    for (VectorPath path : all_vector_paths) {
      if (!vector_path_available(path)) continue;
      SCOPED_TRACE(vector_path_name(path));
      const ForcedVectorPath forced(path);
      for (auto [offset, n] : pieces(theta.size(), 17, {0, 1, 5})) {
        const std::vector<double> want = arguments_of(offset, n, scalar_steps::threshold_ratio_arguments);
        const std::vector<double> got = arguments_of(offset, n, threshold_ratio_arguments);
        const int differ = bits_differing(got, want);
        EXPECT_EQ(differ, 0) << "offset " << offset << ", n " << n;
      }
    }
  }
}

}  // namespace
}  // namespace vk
