/*
 * These tests check how answer_text wraps an answer value in a JSON object keyed "ok", "err" or
 * "bytes". Reply and error values are inserted as the JSON text they already are, so 25.0 keeps
 * its form. A value containing invalid UTF-8 (\xff) or a NUL yields the fixed `invalid` object
 * instead. Bytes are carried as base64.
 */
#include "platform/linux/script_bridge.h"

#include <gtest/gtest.h>

namespace pixmora::shell {
namespace {

TEST(AnswerText, WrapsTheValueAsWrittenAndRefusesWhatIsNoText) {
  struct Case {
    AnswerKind kind;
    std::string value;
    std::string text;
  };
  // This is the answer expected whenever a reply or error value is not valid text.
  const std::string invalid = R"({"err":"the shell produced an invalid reply"})";
  const Case cases[] = {
      {AnswerKind::reply, R"({"path":"/v.mp4","name":"v","fps":25.0,"width":64})",
       R"({"ok":{"path":"/v.mp4","name":"v","fps":25.0,"width":64}})"},
      {AnswerKind::reply, "null", R"({"ok":null})"},
      {AnswerKind::error, R"("Command x not found")", R"({"err":"Command x not found"})"},
      {AnswerKind::reply, R"("été ☀")", R"({"ok":"été ☀"})"},
      {AnswerKind::reply, "\"\xff\"", invalid},
      {AnswerKind::reply, std::string("\"a\0b\"", 5), invalid},
      {AnswerKind::error, "\"\xff\"", invalid},
      // Bytes are no text: any of them, NULs too, cross as base64.
      {AnswerKind::bytes, "", R"({"bytes":""})"},
      {AnswerKind::bytes, "\xff", R"({"bytes":"/w=="})"},
      {AnswerKind::bytes, std::string("a\0b", 3), R"({"bytes":"YQBi"})"},
      {AnswerKind::bytes, "hello", R"({"bytes":"aGVsbG8="})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_text(c.kind, c.value), c.text) << c.value;
}

// The encoder's own rounding and line breaks must not show in a large
// answer: every byte value, at every offset of the three-byte groups.
TEST(AnswerText, CarriesLargeBytesWholeAsOneLineOfBase64) {
  std::string bytes;
  // Because 257 ≡ 2 (mod 3), the value i % 257 lands at every offset of a three-byte group, and
  // 256 wraps to char 0. The length is 3*256*257+2 = 197378, which is 2 mod 3, so the encoding
  // ends in exactly one '='.
  for (int i = 0; i < 3 * 256 * 257 + 2; ++i) bytes.push_back(static_cast<char>(i % 257));
  const std::string answer = answer_text(AnswerKind::bytes, bytes);
  const std::string_view opening = R"({"bytes":")";
  const std::string_view closing = R"("})";
  ASSERT_TRUE(answer.starts_with(opening));
  ASSERT_TRUE(answer.ends_with(closing));
  const std::string encoded = answer.substr(opening.size(), answer.size() - opening.size() - closing.size());
  // Any character outside the base64 alphabet, such as a line break, fails this check.
  EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  gsize decoded_size = 0;
  // Decoding with GLib must give back the input bytes exactly; the decoded buffer is freed with
  // g_free.
  guchar* decoded = g_base64_decode(encoded.c_str(), &decoded_size);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), decoded_size), bytes);
  g_free(decoded);
}

}  // namespace
}  // namespace pixmora::shell
