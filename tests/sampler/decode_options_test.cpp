#include "sampler/decode_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vk {
namespace {

// A 4 x 8 run_record with every option cell at a neutral value.
struct RunRecord {
  std::vector<double> cells = std::vector<double>(4 * 8, 0.0);
  MatrixView view() { return MatrixView(cells.data(), 4, 8); }
};

Options decode_cell(index_t row, index_t col, double value) {
  RunRecord r;
  r.view()(row, col) = value;
  return decode_options(r.view());
}

TEST(DecodeOptions, ImputeMissingIsOnWhenLow16BitsOfTruncationAreZero) {
  struct Case { double cell; bool on; };
  // 256: low 16 bits 256 (off), though its low 8 bits are 0.
  for (const Case c : {Case{0.0, true}, {0.7, true}, {-0.9, true}, {1.0, false}, {65536.0, true},
                       {65537.0, false}, {-1.0, false}, {256.0, false}}) {
    EXPECT_EQ(decode_cell(1, 6, c.cell).impute_missing, c.on) << "cell " << c.cell;
  }
}

TEST(DecodeOptions, FixSlopesIsOnWhenLow8BitsEqualOne) {
  struct Case { double cell; bool on; };
  for (const Case c : {Case{1.0, true}, {1.9, true}, {257.0, true}, {2.0, false}, {0.0, false},
                       {-255.0, true}}) {
    EXPECT_EQ(decode_cell(1, 8, c.cell).fix_slopes, c.on) << "cell " << c.cell;
  }
}

TEST(DecodeOptions, CommonVarianceKeepsTheSignedLowByteAndEchoesIt) {
  struct Case { double cell; bool on; double echoed; };
  for (const Case c : {Case{1.0, true, 1.0}, {257.0, true, 1.0}, {0.0, false, 0.0},
                       {2.0, false, 2.0}, {255.0, false, -1.0}}) {
    RunRecord r;
    r.view()(1, 7) = c.cell;
    const Options o = decode_options(r.view());
    EXPECT_EQ(common_variance_on(o), c.on) << "cell " << c.cell;
    echo_options(o, r.view());
    EXPECT_EQ(r.view()(1, 7), c.echoed) << "cell " << c.cell;
  }
}

TEST(DecodeOptions, PluginFitIsOnOnlyWhenTheTruncationIsOne) {
  struct Case { double cell; bool on; };
  for (const Case c : {Case{1.0, true}, {1.5, true}, {2.0, false}, {0.99, false}, {257.0, false}}) {
    EXPECT_EQ(decode_cell(2, 1, c.cell).plugin_fit_enabled, c.on) << "cell " << c.cell;
  }
}

TEST(DecodeOptions, SixteenBitOptionsComeBackTruncated) {
  struct Case { double mode_cell, clamp_cell; std::int16_t mode, clamp; };
  // 65537 has low 16 bits 1; 258 and 257 keep all their bits in 16 (not in 8).
  for (const Case c : {Case{2.6, 65537.0, 2, 1}, {258.0, 257.0, 258, 257}}) {
    RunRecord r;
    MatrixView rr = r.view();
    rr(1, 3) = c.mode_cell;
    rr(1, 4) = c.clamp_cell;
    const Options o = decode_options(rr);
    EXPECT_EQ(o.identification_mode, c.mode) << "cell " << c.mode_cell;
    EXPECT_EQ(o.clamp_traits, c.clamp) << "cell " << c.clamp_cell;
    echo_options(o, rr);
    EXPECT_EQ(rr(1, 3), static_cast<double>(c.mode)) << "cell " << c.mode_cell;
    EXPECT_EQ(rr(1, 4), static_cast<double>(c.clamp)) << "cell " << c.clamp_cell;
  }
}

TEST(DecodeOptions, NonFiniteCellsDecodeAsTheIndefiniteInteger) {
  // NaN and infinities truncate to INT32_MIN, whose low 16 and 8 bits are 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(decode_cell(1, 3, nan).identification_mode, 0);
  EXPECT_TRUE(decode_cell(1, 6, std::numeric_limits<double>::infinity()).impute_missing);
  EXPECT_FALSE(decode_cell(2, 1, nan).plugin_fit_enabled);
}

TEST(DecodeOptions, EchoLeavesImputeAndFixSlopesCellsAndRealsAsRead) {
  RunRecord r;
  MatrixView rr = r.view();
  rr(1, 1) = -0.25;
  rr(1, 2) = 1.75;
  rr(1, 5) = 10.5;
  rr(1, 6) = 0.7;
  rr(1, 8) = 1.9;
  rr(2, 1) = 0.99;
  const Options o = decode_options(rr);
  rr(2, 1) = -3.0;  // a record written there later stays when the fit is off
  echo_options(o, rr);
  EXPECT_EQ(rr(1, 1), -0.25);
  EXPECT_EQ(rr(1, 2), 1.75);
  EXPECT_EQ(rr(1, 5), 10.5);
  EXPECT_EQ(rr(1, 6), 0.7);
  EXPECT_EQ(rr(1, 8), 1.9);
  EXPECT_EQ(rr(2, 1), -3.0);

  rr(2, 1) = 1.5;
  const Options with_fit = decode_options(rr);
  rr(2, 1) = -3.0;
  echo_options(with_fit, rr);
  EXPECT_EQ(rr(2, 1), 1.0);
}

}  // namespace
}  // namespace vk
