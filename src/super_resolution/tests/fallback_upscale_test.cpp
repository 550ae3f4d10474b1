/*
 * Checks the built-in enlargement against its size contract and against a reference resampler
 * written here. make_image and at() lay out packed RGB bytes row by row. lanczos3_line computes
 * each expected line with the same centre alignment and edge repetition, so the edge test can
 * compare every output byte with it. The last tests pin down refusals and the exact size
 * boundaries of can_resample and can_enlarge.
 */
#include "super_resolution/ai_super_resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace pixmora::super_resolution {
namespace {

using imaging::RgbImage;

// Pixel (x, y) starts at byte (y × width + x) × 3, with channel c at offset c; at() reads with the
// same layout.
RgbImage make_image(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t, int)>& value) {
  RgbImage image{width, height, imaging::PixelBuffer(size_t{width} * height * 3)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) image.pixels[(size_t{y} * width + x) * 3 + c] = value(x, y, c);
    }
  }
  return image;
}

uint8_t at(const RgbImage& image, uint32_t x, uint32_t y, int c) {
  return image.pixels[(size_t{y} * image.width + x) * 3 + c];
}

// This is sinc(x)·sinc(x/3) expanded to 3·sin(πx)·sin(πx/3)/(πx)². The case x = 0 is answered
// directly because the formula would divide zero by zero.
double lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (std::abs(x) >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One line resampled by the textbook Lanczos3 with pixel centres aligned
// and edge samples repeated.
std::vector<double> lanczos3_line(const std::vector<double>& line, uint32_t factor) {
  const int n = int(line.size());
  std::vector<double> out(line.size() * factor);
  for (size_t o = 0; o < out.size(); ++o) {
    // Maps the output index back to source coordinates with pixel centres aligned. For factor 2, o
    // = 0 gives 0.5/2 − 0.5 = −0.25 and o = 1 gives 0.25.
    const double centre = (double(o) + 0.5) / factor - 0.5;
    double sum = 0.0, weights = 0.0;
    // The six taps floor(centre) − 2 to floor(centre) + 3 cover every i with |centre − i| < 3. For
    // centre −0.25 they run from −3 to 2, and every negative i reads line[0].
    for (int i = int(std::floor(centre)) - 2; i <= int(std::floor(centre)) + 3; ++i) {
      const double w = lanczos3(centre - i);
      sum += w * line[std::clamp(i, 0, n - 1)];
      weights += w;
    }
    out[o] = sum / weights;
  }
  return out;
}

TEST(FallbackUpscale, GivesExactlyTheMultipliedSize) {
  struct Case {
    uint32_t width, height, factor;
  };
  for (const Case& c : {Case{1, 1, 2}, Case{7, 5, 2}, Case{7, 5, 3}, Case{16, 9, 4}, Case{3, 2, 5}}) {
    const RgbImage image = make_image(c.width, c.height, [](uint32_t x, uint32_t y, int ch) { return x * 40 + y * 7 + ch; });
    const RgbImage enlarged = AISuperResolution::fallback_upscale(image, c.factor);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " by " << c.factor);
    EXPECT_EQ(enlarged.width, c.width * c.factor);
    EXPECT_EQ(enlarged.height, c.height * c.factor);
    EXPECT_EQ(enlarged.pixels.size(), size_t{enlarged.width} * enlarged.height * 3);
  }
}

TEST(FallbackUpscale, KeepsAFlatColourExactlyFlat) {
  const RgbImage image = make_image(13, 7, [](uint32_t, uint32_t, int c) { return std::array<uint8_t, 3>{12, 200, 77}[c]; });
  for (uint32_t factor : {2u, 3u, 4u}) {
    const RgbImage enlarged = AISuperResolution::fallback_upscale(image, factor);
    ASSERT_EQ(enlarged.width, 13 * factor);
    for (size_t i = 0; i < enlarged.pixels.size(); ++i) {
      // Byte i belongs to channel i % 3, so every pixel of the enlargement must equal the source
      // colour exactly, with no rounding drift at any factor.
      ASSERT_EQ(enlarged.pixels[i], image.pixels[i % 3]) << "factor " << factor << ", byte " << i;
    }
  }
}

// A step edge, rising in red, falling in green, flat in blue, follows the
// Lanczos3 curve in both directions: the ringing on either side of the edge
// and a transition no wider than the filter's window. A blurring filter
// (bilinear, bicubic) misses the overshoot; nearest neighbour has no
// transition values at all.
TEST(FallbackUpscale, FollowsTheLanczos3CurveAcrossAnEdge) {
  // The edge lies between positions 11 and 12 along the length; every line across the image is
  // identical.
  constexpr uint32_t kLength = 24, kAcross = 4;
  const auto level = [](uint32_t position, int c) -> uint8_t {
    const bool high = position >= kLength / 2;
    return c == 0 ? (high ? 190 : 60) : c == 1 ? (high ? 50 : 180) : 128;
  };
  for (bool vertical : {false, true}) {
    const RgbImage image = vertical ? make_image(kAcross, kLength, [&](uint32_t, uint32_t y, int c) { return level(y, c); })
                                    : make_image(kLength, kAcross, [&](uint32_t x, uint32_t, int c) { return level(x, c); });
    const RgbImage untouched = image;
    for (uint32_t factor : {2u, 4u}) {
      SCOPED_TRACE(testing::Message() << (vertical ? "vertical" : "horizontal") << " edge, factor " << factor);
      const RgbImage enlarged = AISuperResolution::fallback_upscale(image, factor);
      ASSERT_EQ(enlarged.pixels.size(), size_t{kLength} * kAcross * factor * factor * 3);
      for (int c = 0; c < 3; ++c) {
        std::vector<double> line(kLength);
        for (uint32_t p = 0; p < kLength; ++p) line[p] = level(p, c);
        const std::vector<double> expected = lanczos3_line(line, factor);
        int lowest = 255, highest = 0;
        for (uint32_t p = 0; p < kLength * factor; ++p) {
          for (uint32_t q = 0; q < kAcross * factor; ++q) {
            const uint8_t got = vertical ? at(enlarged, q, p, c) : at(enlarged, p, q, c);
            // Every one of the kAcross × factor lines across must match the same reference line.
            // The reference is clamped because its overshoot can leave 0–255, and 2 levels of
            // slack allow for the scaler's rounding.
            ASSERT_NEAR(got, std::clamp(expected[p], 0.0, 255.0), 2.0) << "channel " << c << " at " << p << "," << q;
            lowest = std::min<int>(lowest, got);
            highest = std::max<int>(highest, got);
          }
        }
        if (c != 2) {
          // For red the levels are 60 and 190, so the result must dip below 55 and rise above 195.
          // Blue is flat and has no ringing to check.
          EXPECT_LT(lowest, std::min(level(0, c), level(kLength - 1, c)) - 5) << "no ringing below the edge";
          EXPECT_GT(highest, std::max(level(0, c), level(kLength - 1, c)) + 5) << "no ringing above the edge";
        }
      }
    }
    EXPECT_EQ(image.pixels, untouched.pixels);
  }
}

TEST(FallbackUpscale, GivesAnEmptyImageWhenTheSizeCannotBeMade) {
  const RgbImage small = make_image(4, 3, [](uint32_t, uint32_t, int) { return 9; });
  // Both a zero factor and an image with no pixels give an empty result.
  EXPECT_TRUE(AISuperResolution::fallback_upscale(small, 0).pixels.empty());
  EXPECT_TRUE(AISuperResolution::fallback_upscale(RgbImage{}, 2).pixels.empty());
  // 70000 × 70000 does not fit 32 bits; nothing may be allocated for it.
  const RgbImage wide = make_image(70000, 1, [](uint32_t, uint32_t, int) { return 1; });
  // The refusal comes from can_enlarge before anything is built, so the result is default-made,
  // with width 0 as well as no pixels.
  const RgbImage refused = AISuperResolution::fallback_upscale(wide, 70000);
  EXPECT_EQ(refused.width, 0u);
  EXPECT_TRUE(refused.pixels.empty());
}

// The edge found by experiment with the libswscale of FFmpeg 5.1: a picture whose last
// row begins past 2^31 - 1 bytes makes it crash rather than refuse. Only
// the sizes are checked; nothing is allocated.
TEST(FallbackUpscale, RefusesExactlyThePicturesTheResamplerCannotMake) {
  struct Case {
    uint64_t width, height;
    bool made;
  };
  // Each pair straddles a limit. For width 40000, 17895 × 120000 = 2 147 400 000 fits under 2 147
  // 483 647, but one more row does not. 715827882 × 3 = 2 147 483 646 is the widest packed row.
  // For width 1, the 64-byte planar row decides, since 33554432 × 64 is exactly 2^31.
  for (const Case& c : {Case{40000, 17896, true}, Case{40000, 17897, false},  // (h - 1) * 120000 vs 2^31 - 1
                        Case{1000, 715828, true}, Case{1000, 715829, false},  // (h - 1) * 3000
                        Case{715827882, 1, true}, Case{715827883, 1, false},  // a row of width * 3 bytes
                        Case{1, 33554432, true}, Case{1, 33554433, false},    // (h - 1) * 64: planar rows
                        Case{0, 10, false}, Case{10, 0, false}, Case{7680, 4320, true}}) {
    EXPECT_EQ(AISuperResolution::can_resample(c.width, c.height), c.made) << c.width << "x" << c.height;
  }
  struct Enlargement {
    uint32_t width, height, factor;
    bool made;
  };
  // The enlarged size decides. 10000 × 4474 by 4 gives 40000 × 17896, the largest size above. 9999
  // × 4500 by 4 gives 39996 × 18000, whose last row starts at 17999 × 119988 = 2 159 664 012
  // bytes.
  for (const Enlargement& e : {Enlargement{1920, 1080, 4, true}, Enlargement{9999, 4500, 3, true},
                               Enlargement{9999, 4500, 4, false}, Enlargement{2000, 1500, 16, false},
                               Enlargement{10000, 4474, 4, true}, Enlargement{10000, 4475, 4, false},
                               Enlargement{70000, 70000, 70000, false}, Enlargement{4, 3, 0, false}}) {
    EXPECT_EQ(AISuperResolution::can_enlarge(e.width, e.height, e.factor), e.made)
        << e.width << "x" << e.height << " by " << e.factor;
  }
}

}  // namespace
}  // namespace pixmora::super_resolution
