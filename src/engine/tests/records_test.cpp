/*
 * Pins the exact text of the engine's JSON records, path display, video naming and the text rules,
 * by comparing each output string in full. Key order, float formatting, null for absent or
 * non-finite values, string escaping and the fallback name "unknown" are all fixed here.
 */
#include "engine/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/progress.h"
#include "engine/text_rules.h"

namespace pixmora {
namespace {

TEST(RecordJson, VideoInfoKeysInOrderWithWholeFloatsAsDecimals) {
  // Keys follow the constructor order, and the whole doubles 25 and 10 must print as "25.0" and
  // "10.0" rather than as integers.
  const VideoInfo info{"/v/clip.mp4", "clip", 250, 25.0, 10.0, 1920, 1080};
  EXPECT_EQ(to_json(info),
            R"({"path":"/v/clip.mp4","name":"clip","frame_count":250,"fps":25.0,"duration":10.0,"width":1920,"height":1080})");
}

TEST(RecordJson, NonFiniteFloatsAreNull) {
  // NaN fps and infinite duration both become null, since JSON has no literal for either.
  VideoInfo info{"p", "n", 0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 11, 11};
  EXPECT_EQ(to_json(info), R"({"path":"p","name":"n","frame_count":0,"fps":null,"duration":null,"width":11,"height":11})");
}

TEST(RecordJson, ProgressWritesShortestFloatsAndNullForAbsent) {
  // 1/15 prints with 17 significant digits, 0.06666666666666667, the shortest form that reads back
  // as the same double.
  ExtractionProgress progress{"clip", 15, 150, 1, kStatusProcessing, 1.0 / 15.0, "/out/clip/scene_001.jpg"};
  EXPECT_EQ(to_json(progress),
            R"({"video_name":"clip","current_frame":15,"total_frames":150,"scene_count":1,"status":"processing",)"
            R"("current_timestamp":0.06666666666666667,"current_frame_path":"/out/clip/scene_001.jpg"})");
  progress.current_timestamp = 1.0;
  EXPECT_NE(to_json(progress).find(R"("current_timestamp":1.0,)"), std::string::npos);
  // Emptied optionals keep their keys and write null rather than dropping them.
  progress.current_timestamp.reset();
  progress.current_frame_path.reset();
  progress.status = kStatusSaving;
  EXPECT_EQ(to_json(progress),
            R"({"video_name":"clip","current_frame":15,"total_frames":150,"scene_count":1,"status":"saving",)"
            R"("current_timestamp":null,"current_frame_path":null})");
}

TEST(RecordJson, ResultWithFramesAndEmptyList) {
  ExtractionResult result{"clip", "/out/clip", {{1, 1.0 / 15.0, "/out/clip/a.jpg"}, {2, 2.0, "/out/clip/b.jpg"}}, 2};
  EXPECT_EQ(to_json(result),
            R"({"video_name":"clip","output_dir":"/out/clip","frames":[{"scene_index":1,"timestamp":0.06666666666666667,)"
            R"("path":"/out/clip/a.jpg"},{"scene_index":2,"timestamp":2.0,"path":"/out/clip/b.jpg"}],"total_scenes":2})");
  // An empty frame list writes [] and total_scenes 0.
  EXPECT_EQ(to_json(ExtractionResult{"v", "o", {}, 0}), R"({"video_name":"v","output_dir":"o","frames":[],"total_scenes":0})");
}

TEST(RecordJson, StringsEscapeOnlyQuoteBackslashAndControlsAndReplaceInvalidUtf8) {
  const SceneFrame frame{1, 0.5, "a\"b\\c/d\n\x1f 视频 \xff."};
  EXPECT_EQ(to_json(frame), "{\"scene_index\":1,\"timestamp\":0.5,\"path\":\"a\\\"b\\\\c/d\\n\\u001f 视频 \xEF\xBF\xBD.\"}");
}

TEST(DisplayPath, RemovesVerbatimPrefixesAndReplacesInvalidUtf8) {
  EXPECT_EQ(display_path("\\\\?\\C:\\out\\a.jpg"), "C:\\out\\a.jpg");
  // Every verbatim prefix is removed, even ones in the middle of the path, which joins "/x/", "y"
  // and "z".
  EXPECT_EQ(display_path("/x/\\\\?\\y\\\\?\\z"), "/x/yz");
  EXPECT_EQ(display_path("/out/\xfe.jpg"), "/out/\xEF\xBF\xBD.jpg");
  // path_text keeps the prefix that display_path strips.
  EXPECT_EQ(path_text("\\\\?\\keep"), "\\\\?\\keep");
}

TEST(VideoName, StemOfTheLastComponent) {
  // The stem comes from the last component after trailing "/" and "/." are dropped. A lone leading
  // dot is no extension, so "/a/.mp4" stays ".mp4". Stems that are empty, "." or "..", or that
  // hold invalid UTF-8, give "unknown". For example "/a/...mp4" has the stem "..".
  const std::pair<const char*, const char*> cases[] = {
      {"/videos/clip.mp4", "clip"},     {"archive.tar.mp4", "archive.tar"}, {"/a/.mp4", ".mp4"},
      {"noext", "noext"},               {"/a/b/clip.mkv/", "clip"},         {"/a/clip.mov/.", "clip"},
      {"", "unknown"},                  {"/", "unknown"},                   {"/a/..", "unknown"},
      {".", "unknown"},                 {"/a/\xff\xfe.mp4", "unknown"},    {"/a/视频.mp4", "视频"},
      // Stems that would name the base folder or its parent.
      {"/a/...mp4", "unknown"},         {"/a/..mp4", "unknown"},            {"...", "unknown"},
      {"/a/a..mp4", "a."},              {"/a/..clip.mp4", "..clip"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(video_name_from_path(path), name) << path;
  // The system would cut the folder's name at the NUL, leaving "..".
  EXPECT_EQ(video_name_from_path(std::string_view("/a/..\0x.mp4", 11)), "unknown");
}

TEST(TextRules, NumericCharactersFollowUnicodesNumberClasses) {
  const std::pair<char32_t, bool> cases[] = {
      {U'0', true},      {U'9', true},      {U'\u0660', true},  {U'\u00B2', true},  {U'\u2160', true},
      {U'\uFF19', true}, {U'\u0B72', true}, {U'\u0D70', true},  {U'\U00010140', true},
      {U'a', false},     {U'x', false},     {U'\u2183', false}, {U'\u2184', false}, {U'\uFFFD', false},
      {U'\u3000', false},
  };
  // Digits, superscripts, Roman numerals and other number forms count, while letters, U+FFFD and
  // the ideographic space do not.
  for (const auto& [c, numeric] : cases) EXPECT_EQ(is_numeric_code_point(c), numeric) << std::hex << uint32_t(c);
}

TEST(TextRules, FloatGrammar) {
  const std::pair<const char*, double> accepted[] = {
      {"25", 25.0}, {"29.97", 29.97}, {"+1.5", 1.5}, {"-2", -2.0}, {".5", 0.5}, {"5.", 5.0}, {"1e3", 1000.0},
      {"1E-2", 0.01}, {"1e400", std::numeric_limits<double>::infinity()}, {"-INF", -std::numeric_limits<double>::infinity()},
      {"Infinity", std::numeric_limits<double>::infinity()}};
  for (const auto& [text, value] : accepted) {
    ASSERT_TRUE(parse_f64(text)) << text;
    // Both calls must give the same value, so the parse is deterministic. "1e400" overflows to
    // infinity instead of failing.
    EXPECT_EQ(*parse_f64(text), value) << text;
  }
  EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
  // Each rejected text breaks the grammar: a space at either end, a second point, an exponent
  // without a mantissa or without digits, hex, a comma as the point, a doubled sign, or trailing
  // letters.
  for (const char* text : {"", " 1", "1 ", "1.2.3", "e5", "1e", "0x10", "1,5", "N/A", "++1", "inf1", "25k"}) {
    EXPECT_FALSE(parse_f64(text)) << text;
  }
}

TEST(TextRules, TrimsUnicodeWhiteSpaceAndSaturates) {
  EXPECT_EQ(trim_white_space("\u3000\t /usr/bin/ffmpeg\u00a0\r\n"), "/usr/bin/ffmpeg");
  EXPECT_EQ(trim_white_space(" \u2003 "), "");
  // White_Space holds U+000B and U+0085 (GLib's isspace does not), and no
  // longer U+180E; U+200B and U+FEFF were never in it.
  const std::pair<const char*, bool> characters[] = {
      {"\v", true},       {"\u0085", true},  {"\u1680", true},  {"\u2028", true},  {"\u2029", true},
      {"\u202f", true},   {"\u205f", true},  {"\u180e", false}, {"\u200b", false}, {"\ufeff", false},
  };
  for (const auto& [text, white] : characters) EXPECT_EQ(trim_white_space(text).empty(), white) << text;
  EXPECT_EQ(saturating_u64(std::nan("")), 0u);
  EXPECT_EQ(saturating_u64(-3.0), 0u);
  // Truncation goes toward zero, so 299.9 gives 299, not 300.
  EXPECT_EQ(saturating_u64(299.9), 299u);
  EXPECT_EQ(saturating_u64(1e30), std::numeric_limits<uint64_t>::max());
  // 5e9 is above 2^32 − 1, so the 32-bit form saturates where the 64-bit one would not.
  EXPECT_EQ(saturating_u32(5e9), std::numeric_limits<uint32_t>::max());
}

}  // namespace
}  // namespace pixmora
