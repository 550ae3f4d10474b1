#include "platform/linux/script_bridge.h"

#include <gtest/gtest.h>

namespace pixmora::shell {
namespace {

TEST(AnswerText, WrapsTheValueAsWrittenAndRefusesWhatIsNoText) {
  struct Case {
    bool ok;
    std::string value;
    std::string text;
  };
  const std::string invalid = R"({"err":"the shell produced an invalid reply"})";
  const Case cases[] = {
      {true, R"({"path":"/v.mp4","name":"v","fps":25.0,"width":64})",
       R"({"ok":{"path":"/v.mp4","name":"v","fps":25.0,"width":64}})"},
      {true, "null", R"({"ok":null})"},
      {false, R"("Command x not found")", R"({"err":"Command x not found"})"},
      {true, R"("été ☀")", R"({"ok":"été ☀"})"},
      {true, "\"\xff\"", invalid},
      {true, std::string("\"a\0b\"", 5), invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_text(c.ok, c.value), c.text) << c.value;
}

}  // namespace
}  // namespace pixmora::shell
