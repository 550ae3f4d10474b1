/*
 * Tests lossy_utf8, which keeps valid UTF-8 and puts in one U+FFFD for each maximal invalid
 * subsequence, and os_error_text, which gives an errno's system description followed by its
 * number.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "system/os_error.h"
#include "system/utf8.h"

namespace pixmora::system {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubsequence) {
  // A well-started but truncated sequence is replaced once. A byte that cannot begin or continue a
  // sequence is replaced on its own.
  const std::pair<std::string, std::string> cases[] = {
      {"plain /path", "plain /path"},
      {"视频 ✅ 😀", "视频 ✅ 😀"},
      {"a\xff" "b", "a\uFFFD" "b"},
      {"\xe8\xa7" "x", "\uFFFD" "x"},        // truncated three-byte sequence: one replacement
      {"\xc0\xaf", "\uFFFD\uFFFD"},          // overlong encoding
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"end\xf0\x9f\x98", "end\uFFFD"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(lossy_utf8(input), expected);
}

TEST(OsErrorText, DescriptionThenNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace pixmora::system
