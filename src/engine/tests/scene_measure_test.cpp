/*
 * Tests the scene measurement: colour histograms sampled from packed RGB frames, the Bhattacharyya
 * coefficient between two histograms, the cut and flash thresholds derived from a sensitivity, and
 * the cut decision. The decision holds a suspected cut as pending until the next frame shows
 * whether it was a flash. Helpers build solid frames and one-hot histograms, in which each letter
 * is its own bin, so two different letters compare at 0 and equal letters at 1. key_frames drives
 * is_scene_cut in the same order the job does, and the tests read back the key frames it settles.
 */
#include "engine/scene_measure.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/testing/log_capture.h"

namespace pixmora {
namespace {

using testing::LogCapture;

std::vector<uint8_t> solid_frame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  // The frame is packed RGB, 3 bytes per pixel. The size_t cast keeps width × height from wrapping
  // in 32 bits.
  std::vector<uint8_t> frame(size_t(width) * height * 3);
  for (size_t i = 0; i < frame.size(); i += 3) {
    frame[i] = r;
    frame[i + 1] = g;
    frame[i + 2] = b;
  }
  return frame;
}

void set_pixel(std::vector<uint8_t>& frame, uint32_t width, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
  // The pixel at (x, y) starts at byte (y·width + x)·3.
  uint8_t* p = &frame[(size_t(y) * width + x) * 3];
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

float bin_sum(const Histogram& h) {
  float sum = 0.0f;
  for (float v : h) sum += v;
  return sum;
}

TEST(Histogram, BinsByTopFourBitsOfEachChannel) {
  // 0x12,0x34,0x56 -> 1*256 + 3*16 + 5; the low bits do not matter.
  for (auto [r, g, b] : {std::tuple{0x12, 0x34, 0x56}, std::tuple{0x1f, 0x30, 0x5a}}) {
    // Both colours share the top nibbles 1, 3 and 5, so they land in the same bin. All 64 samples
    // of the solid 8×8 frame go there, which normalises that bin to 1.
    const Histogram h = compute_downscaled_hist(solid_frame(8, 8, r, g, b), 8, 8);
    ASSERT_EQ(h.size(), kHistogramBins);
    EXPECT_EQ(h[309], 1.0f);
    EXPECT_EQ(bin_sum(h), 1.0f);
  }
  // 255 has the top nibble 15 in every channel, so the bin is 15·256 + 15·16 + 15 = 4095.
  EXPECT_EQ(compute_downscaled_hist(solid_frame(8, 8, 255, 255, 255), 8, 8)[4095], 1.0f);
}

TEST(Histogram, SamplesEveryFourthPixelOfEveryFourthRow) {
  // In a 5x5 frame only (0,0), (4,0), (0,4) and (4,4) are sampled; every
  // other pixel is white and must not count.
  std::vector<uint8_t> frame = solid_frame(5, 5, 255, 255, 255);
  // Red 0x10 through 0x40 have the top nibbles 1 to 4, giving the bins 256, 512, 768 and 1024, one
  // quarter each.
  set_pixel(frame, 5, 0, 0, 0x10, 0, 0);
  set_pixel(frame, 5, 4, 0, 0x20, 0, 0);
  set_pixel(frame, 5, 0, 4, 0x30, 0, 0);
  set_pixel(frame, 5, 4, 4, 0x40, 0, 0);
  const Histogram h = compute_downscaled_hist(frame, 5, 5);
  for (size_t bin : {256u, 512u, 768u, 1024u}) EXPECT_EQ(h[bin], 0.25f) << bin;
  EXPECT_EQ(h[4095], 0.0f);

  std::vector<uint8_t> four = solid_frame(4, 4, 255, 255, 255);
  // In 4×4 only (0,0) is sampled, since the next sample would be at x = 4 or y = 4.
  set_pixel(four, 4, 0, 0, 0, 0, 0);
  const Histogram one_sample = compute_downscaled_hist(four, 4, 4);
  EXPECT_EQ(one_sample[0], 1.0f);
  EXPECT_EQ(bin_sum(one_sample), 1.0f);

  // Blue 0x0f has a top nibble of 0, so a 1×1 black-blue frame falls in bin 0.
  EXPECT_EQ(compute_downscaled_hist(solid_frame(1, 1, 0, 0, 0x0f), 1, 1)[0], 1.0f);
}

TEST(Histogram, EmptySizesAndShortBuffers) {
  const std::vector<uint8_t> frame = solid_frame(5, 5, 0x10, 0, 0);
  for (auto [width, height] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
    // A zero width or height gives an all-zero histogram rather than dividing by a zero sample
    // count.
    EXPECT_EQ(bin_sum(compute_downscaled_hist(frame, width, height)), 0.0f);
  }
  // Too short for even the first sample.
  EXPECT_EQ(bin_sum(compute_downscaled_hist(std::span(frame).first(2), 5, 5)), 0.0f);

  // (4,4) starts at byte 72; with 74 bytes its blue byte is missing, so it
  // is skipped and the three others share the whole.
  std::vector<uint8_t> mixed = solid_frame(5, 5, 0, 0, 0);
  set_pixel(mixed, 5, 4, 4, 0xff, 0xff, 0xff);
  // The three black samples are all in bin 0, so with the fourth sample skipped, bin 0 holds 3/3 =
  // 1.
  const Histogram h = compute_downscaled_hist(std::span(mixed).first(74), 5, 5);
  EXPECT_EQ(h[0], 1.0f);
  EXPECT_EQ(h[4095], 0.0f);
  // At 75 bytes the white (4,4) sample fits: 3 black and 1 white give 0.75 and 0.25.
  const Histogram with_last = compute_downscaled_hist(std::span(mixed).first(75), 5, 5);
  EXPECT_EQ(with_last[0], 0.75f);
  EXPECT_EQ(with_last[4095], 0.25f);
}

Histogram one_hot(size_t bin) {
  Histogram h(kHistogramBins, 0.0f);
  h[bin] = 1.0f;
  return h;
}

TEST(Coefficient, IdenticalDisjointZeroAndUnequalLengths) {
  const Histogram frame = compute_downscaled_hist(solid_frame(64, 48, 0x80, 0x40, 0x20), 64, 48);
  // For normalised histograms, identical ones give 1, disjoint ones 0, and an all-zero one 0.
  EXPECT_EQ(bhattacharyya_coefficient(frame, frame), 1.0f);
  EXPECT_EQ(bhattacharyya_coefficient(one_hot(1), one_hot(2)), 0.0f);
  EXPECT_EQ(bhattacharyya_coefficient(Histogram(kHistogramBins, 0.0f), frame), 0.0f);

  const std::vector<float> a{0.25f, 0.75f, 1.0f};
  const std::vector<float> b{0.25f, 0.75f};
  // Only the common prefix is compared: sqrt(0.25·0.25) + sqrt(0.75·0.75) = 1, and a's third bin
  // is ignored.
  EXPECT_EQ(bhattacharyya_coefficient(a, b), 1.0f);
  // An empty histogram yields a result with the sign bit set.
  EXPECT_TRUE(std::signbit(bhattacharyya_coefficient({}, a)));
}

TEST(Thresholds, EachOperationRoundedTo32Bits) {
  struct Case {
    float t;
    float cut;
    float flash;
  };
  // 0.15 is where a fused multiply-add would give 0x1.f0a3d6p-1 instead.
  for (const Case& c : {Case{0.35f, 0.825f, 0.93f}, Case{0.1f, 0.95f, 0.98f}, Case{0.8f, 0.6f, 0.84f},
                        Case{0.15f, 0x1.d9999ap-1f, 0x1.f0a3d8p-1f}, Case{0.0f, 1.0f, 1.0f},
                        Case{2.0f, 0.0f, 0x1.333334p-1f}}) {
    const CutThresholds thresholds = cut_thresholds(c.t);
    EXPECT_EQ(thresholds.cut, c.cut) << c.t;
    EXPECT_EQ(thresholds.flash, c.flash) << c.t;
  }
  // These are the exact doubles of the float results, which shows the values were never computed
  // in double.
  EXPECT_EQ(double(cut_thresholds(0.35f).cut), 0.824999988079071);
  EXPECT_EQ(double(cut_thresholds(0.35f).flash), 0.9300000071525574);
}

// Feeds histograms to the decision the way the job does and lists the key
// frames it settles.
std::vector<uint64_t> key_frames(const std::vector<Histogram>& frames, CutSettings settings) {
  SceneHistory history;
  std::vector<uint64_t> keys;
  // last is the newest settled key frame. pending is the frame number that is waiting on the next
  // frame's verdict.
  uint64_t last = 0;
  std::optional<uint64_t> pending;
  for (uint64_t n = 1; n <= frames.size(); ++n) {
    const CutDecision d = is_scene_cut(history, frames[n - 1], n, last, settings);
    // A confirmed verdict settles the earlier pending frame before the current frame's own outcome
    // is looked at, so key frames stay in order.
    if (d.earlier == CutDecision::Pending::confirmed) keys.push_back(last = *pending);
    if (d.current == CutDecision::Current::cut) keys.push_back(last = n);
    if (d.current == CutDecision::Current::pending) pending = n;
  }
  // A cut still pending when the frames run out is kept, because no following frame exists to call
  // it a flash.
  if (history.pending_cut) keys.push_back(*history.pending_cut);
  return keys;
}

// One letter per frame; each letter is a single colour in a bin of its own.
std::vector<Histogram> frames_of(const std::string& letters) {
  std::vector<Histogram> frames;
  // The character's code is the bin, so 'A' and 'B' are disjoint and compare at 0.
  for (char c : letters) frames.push_back(one_hot(size_t(c)));
  return frames;
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST(CutDecision, KeyFramesOfSequences) {
  struct Case {
    const char* what;
    std::string frames;
    uint32_t min_frames;
    float threshold;
    std::vector<uint64_t> keys;
  };
  // The gap to the last key must reach the minimum: with 15 A's, B at frame 16 is 15 frames after
  // frame 1 and cuts, while with 14 A's, B at frame 15 is only 14 frames after and does not. A
  // minimum of 0 acts as 1. Threshold 2 puts the cut at 0, which no coefficient falls strictly
  // below. In AAAWAWA each W is pending and is then rejected by the A that follows.
  const Case cases[] = {
      {"first frame always, longer minimum than video", "AAAA", 100, 0.35f, {1}},
      {"hard cut", repeat('A', 20) + "BBBBB", 15, 0.35f, {1, 21}},
      {"one-frame flash inside a scene", repeat('A', 20) + "W" + repeat('A', 5), 15, 0.35f, {1}},
      {"flash on the last frame is kept", repeat('A', 20) + "W", 15, 0.35f, {1, 21}},
      {"two-frame flash is a scene", repeat('A', 20) + "WW" + repeat('A', 5), 15, 0.35f, {1, 21}},
      {"minimum reached exactly", repeat('A', 15) + "BBB", 15, 0.35f, {1, 16}},
      {"minimum missed by one", repeat('A', 14) + "BBB", 15, 0.35f, {1}},
      {"second frame with minimum 1", "ABB", 1, 0.35f, {1, 2}},
      {"minimum 0 as 1", "ABB", 0, 0.35f, {1, 2}},
      {"cut right after a cut", "AAABC", 1, 0.35f, {1, 4, 5}},
      {"threshold 2 never cuts", "ABABAB", 1, 2.0f, {1}},
      {"alternating flashes", "AAAWAWA", 1, 0.35f, {1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_frames(frames_of(c.frames), {c.threshold, c.min_frames}), c.keys) << c.what;
  }
}

TEST(CutDecision, FlashIsLoggedWithItsOwnNumberAndBecomesThePreviousFrame) {
  LogCapture log;
  SceneHistory history;
  const std::vector<Histogram> frames = frames_of(repeat('A', 20) + "WA");
  const CutSettings settings{0.35f, 15};
  // last stays 1 here, so frame 21's W, 20 frames on, passes the minimum of 15 and becomes
  // pending.
  for (uint64_t n = 1; n <= 21; ++n) (void)is_scene_cut(history, frames[n - 1], n, 1, settings);
  ASSERT_EQ(history.pending_cut, 21u);
  // Frame 22 is A, compared with frame 20 (A), so the pending W is rejected as a flash.
  const CutDecision d = is_scene_cut(history, frames[21], 22, 1, settings);
  EXPECT_EQ(d.earlier, CutDecision::Pending::rejected);
  EXPECT_EQ(d.current, CutDecision::Current::none);
  // After rejection, frame 22 is the previous frame and the flash frame 21 stays as the second
  // previous.
  EXPECT_EQ(history.previous, frames[21]);
  EXPECT_EQ(history.second_previous, frames[20]);
  // Exactly one info line is logged, naming the flash by its own number, 21, not by 22.
  EXPECT_EQ(log.texts(spdlog::level::info), std::vector<std::string>{"⚡ 拦截疑似瞬时干扰/闪光灯 (跳过帧 21)"});
}

// A histogram whose coefficient with one_hot(0) is exactly `value`:
// sqrt(1 * fl(v*v)) gives v back for every float v.
Histogram with_coefficient(float value) {
  Histogram h(kHistogramBins, 0.0f);
  h[0] = value * value;
  return h;
}

TEST(CutDecision, ComparisonsAreStrictAndNaNPassesNeither) {
  const float cut = cut_thresholds(0.35f).cut;
  const float flash = cut_thresholds(0.35f).flash;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto candidate = [](const Histogram& current) {
    SceneHistory history{one_hot(0), std::nullopt, std::nullopt};
    return is_scene_cut(history, current, 2, 1, {0.35f, 1}).current;
  };
  // The comparison is strict: a coefficient equal to cut is no candidate, while one ulp below is.
  // NaN fails the comparison and gives none.
  EXPECT_EQ(candidate(with_coefficient(cut)), CutDecision::Current::none);
  EXPECT_EQ(candidate(with_coefficient(std::nextafter(cut, 0.0f))), CutDecision::Current::pending);
  EXPECT_EQ(candidate(with_coefficient(nan)), CutDecision::Current::none);

  // Frame 2 is pending; frame 3 is compared with frame 1.
  const auto verdict = [](const Histogram& current) {
    SceneHistory history{one_hot(1), one_hot(0), 2};
    return is_scene_cut(history, current, 3, 1, {0.35f, 15}).earlier;
  };
  // A coefficient equal to flash confirms the cut. Only a value strictly above it rejects, so NaN,
  // which is above nothing, confirms.
  EXPECT_EQ(verdict(with_coefficient(flash)), CutDecision::Pending::confirmed);
  EXPECT_EQ(verdict(with_coefficient(std::nextafter(flash, 2.0f))), CutDecision::Pending::rejected);
  EXPECT_EQ(verdict(with_coefficient(nan)), CutDecision::Pending::confirmed);
}

}  // namespace
}  // namespace pixmora
