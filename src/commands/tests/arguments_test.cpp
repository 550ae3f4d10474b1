/*
 * Checks how command arguments decode, both through the dispatch harness and through
 * ArgumentReader directly. A missing key, a wrong JSON type or an out-of-range unsigned integer
 * must give an exact error text, and a refused extraction must record no event and write no file.
 * Only the first failing key in parameter order is named. The helpers rebuild the expected texts
 * in the same format ArgumentReader produces.
 */
#include "commands/arguments.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "commands/tests/command_harness.h"

namespace pixmora::commands::testing {
namespace {

using nlohmann::json;

std::string invalid_args(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// The missing-key reason names the command a second time, inside the reason text.
std::string missing(const std::string& key, const std::string& command) {
  return invalid_args(key, command, "command " + command + " missing required key " + key);
}

// Keys match exactly, so "Path" or "videoPath" do not supply "path"; the type words are the JSON
// library's type names.
TEST(GetVideoInfoArgumentsTest, RefusesMissingOrNonTextPath) {
  struct Case {
    const char* args;
    std::string expected;
  };
  const Case cases[] = {
      {"{}", missing("path", "get_video_info")},
      {R"({"Path":"/a.mp4","videoPath":"/a.mp4"})", missing("path", "get_video_info")},
      {R"({"path":5})", invalid_args("path", "get_video_info", "type must be string, but is number")},
      {R"({"path":null})", invalid_args("path", "get_video_info", "type must be string, but is null")},
      {R"({"path":["/a.mp4"]})", invalid_args("path", "get_video_info", "type must be string, but is array")},
      {R"({"path":{"p":"/a.mp4"}})", invalid_args("path", "get_video_info", "type must be string, but is object")},
      {R"({"path":false})", invalid_args("path", "get_video_info", "type must be string, but is boolean")},
  };
  for (const Case& c : cases) {
    // Decoding fails before the tool is searched for, so the answer is the argument error whatever
    // the app's folder holds.
    EXPECT_EQ(answer_of("get_video_info", json::parse(c.args), app_in("/nonexistent")), Answered::error(c.expected))
        << c.args;
  }
}

// Arguments that decode, with one member replaced (or removed, for null)
// by the case; the job must never start.
class ExtractionArgumentsTest : public ::testing::Test {
 protected:
  // A complete set that decodes; each case overwrites or removes one member of it.
  json arguments() const {
    return {{"videoPath", (out_ / "clip.mp4").string()}, {"outputBaseDir", (out_ / "frames").string()},
            {"sceneThreshold", 0.35},  {"minSceneFrames", 15},
            {"scaleFactor", 1},        {"imageFormat", "jpg"},
            {"lang", "en"}};
  }
  // Besides returning the answer, checks that no event was recorded and the output folder stayed
  // empty, so the job never started.
  Answered call_with(const json& args) {
    Answered answered = answer_of("extract_keyframes", args, app_);
    EXPECT_TRUE(app_->events().empty());
    EXPECT_TRUE(std::filesystem::is_empty(out_.path())) << "the job ran";
    return answered;
  }

  pixmora::testing::TempDir out_;
  std::shared_ptr<pixmora::testing::RecordingApp> app_ = app_in("/nonexistent");
};

// The range reason ends with the value as the JSON library dumps it. "1e1" parses as a float and
// prints "10.0". 18446744073709551616 exceeds 64 bits, so it becomes a double and prints
// "1.8446744073709552e+19". "15.0" is a float, so it is refused although it is whole.
TEST_F(ExtractionArgumentsTest, RefusesValuesOfTheWrongTypeOrRange) {
  const std::string range = "number must be an integer from 0 to 4294967295, but is ";
  struct Case {
    const char* key;
    const char* value;  // JSON text, as the page sends it
    std::string reason;
  };
  const Case cases[] = {
      // Unsigned integers take only whole numbers in range.
      {"minSceneFrames", "-1", range + "-1"},
      {"minSceneFrames", "2.5", range + "2.5"},
      {"minSceneFrames", "15.0", range + "15.0"},
      {"minSceneFrames", "1e1", range + "10.0"},
      {"minSceneFrames", "\"15\"", "type must be number, but is string"},
      {"minSceneFrames", "null", "type must be number, but is null"},
      {"minSceneFrames", "true", "type must be number, but is boolean"},
      {"minSceneFrames", "[15]", "type must be number, but is array"},
      {"scaleFactor", "4294967296", range + "4294967296"},
      {"scaleFactor", "-4294967296", range + "-4294967296"},
      {"scaleFactor", "18446744073709551616", range + "1.8446744073709552e+19"},
      {"scaleFactor", "{}", "type must be number, but is object"},
      // The float takes any number, text only strings.
      {"sceneThreshold", "\"0.35\"", "type must be number, but is string"},
      {"sceneThreshold", "null", "type must be number, but is null"},
      {"videoPath", "7", "type must be string, but is number"},
      {"outputBaseDir", "[]", "type must be string, but is array"},
      {"imageFormat", "null", "type must be string, but is null"},
      {"lang", "true", "type must be string, but is boolean"},
  };
  for (const Case& c : cases) {
    json args = arguments();
    args[c.key] = json::parse(c.value);
    EXPECT_EQ(call_with(args), Answered::error(invalid_args(c.key, "extract_keyframes", c.reason)))
        << c.key << " = " << c.value;
  }
}

TEST_F(ExtractionArgumentsTest, TheFirstFailingKeyInParameterOrderWins) {
  struct Case {
    std::vector<const char*> removed;
    json changes;
    const char* named;
  };
  // Removals come first, then changes. Edge values such as 0, 4294967295 and -1e300 decode and an
  // unknown key is ignored, so "lang" is still first to fail. The string "15" for minSceneFrames
  // (fourth) is named before the missing imageFormat (sixth), and the missing outputBaseDir
  // (second) before scaleFactor -1 (fifth).
  const Case cases[] = {
      // Six keys decoded, the seventh missing; edge values of the six pass.
      {{"lang"}, json::object(), "lang"},
      {{"lang"},
       {{"sceneThreshold", 1}, {"minSceneFrames", 0}, {"scaleFactor", 4294967295u}, {"unknown", "ignored"}},
       "lang"},
      {{"lang"}, {{"sceneThreshold", -1e300}, {"imageFormat", "anything"}}, "lang"},
      {{"videoPath", "lang"}, json::object(), "videoPath"},
      {{"imageFormat"}, {{"minSceneFrames", "15"}}, "minSceneFrames"},
      {{"outputBaseDir"}, {{"scaleFactor", -1}}, "outputBaseDir"},
  };
  for (const Case& c : cases) {
    json args = arguments();
    for (const char* key : c.removed) args.erase(key);
    for (const auto& [key, value] : c.changes.items()) args[key] = value;
    const Answered answered = call_with(args);
    ASSERT_EQ(answered.kind, Answered::Kind::error) << args.dump();
    // The error answer is a JSON string, so it is parsed back to plain text before the prefix
    // check.
    const std::string text = json::parse(answered.value).get<std::string>();
    EXPECT_TRUE(text.starts_with("invalid args `" + std::string(c.named) + "` for command `extract_keyframes`: "))
        << args.dump() << " gave " << text;
  }
  json args = arguments();
  args.erase("lang");
  EXPECT_EQ(call_with(args), Answered::error(missing("lang", "extract_keyframes")));
}

// 16777217 is 2^24 + 1, which no float holds; the nearest float is 16777216, and the integer path
// rounds it only once.
TEST(ArgumentReaderTest, FloatsTakeTheNearestValueOfAnyNumber) {
  const json args = json::parse(R"({"t":0.35,"i":16777217,"n":-3})");
  ArgumentReader reader("extract_keyframes", args);
  float from_double = 0, from_integer = 0, from_negative = 0;
  reader.read("t", from_double);
  reader.read("i", from_integer);
  reader.read("n", from_negative);
  EXPECT_EQ(reader.error(), std::nullopt);
  EXPECT_EQ(from_double, 0.35f);
  EXPECT_EQ(from_integer, 16777216.0f);
  EXPECT_EQ(from_negative, -3.0f);
}

// Reading continues after the first key succeeds; "negative" is then the first failure, so the
// error names it.
TEST(ArgumentReaderTest, IntegersBuiltInCodeDecodeLikeParsedOnes) {
  // json(15) holds a signed integer, as a shell building arguments may.
  const json args = {{"signed", 15}, {"negative", -2}};
  ArgumentReader reader("extract_keyframes", args);
  uint32_t value = 0;
  reader.read("signed", value);
  EXPECT_EQ(value, 15u);
  EXPECT_EQ(reader.error(), std::nullopt);
  reader.read("negative", value);
  EXPECT_EQ(reader.error(), invalid_args("negative", "extract_keyframes",
                                         "number must be an integer from 0 to 4294967295, but is -2"));
}

}  // namespace
}  // namespace pixmora::commands::testing
