/*
 * Tests read_page_json, which parses text from the page into JSON that keeps object keys in the
 * text's order. It fails with too_deep when containers nest past kMaxPageJsonDepth, and with
 * not_json for malformed text, trailing values, a key repeated within one object or bytes that are
 * not UTF-8. A last test bounds the time taken for an object of many keys.
 */
#include "platform/linux/page_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace pixmora::shell {
namespace {

// `levels` objects or arrays, each holding the next, around a 1.
std::string nested(std::size_t levels, char open) {
  // For example nested(2, '{') gives {"a":{"a":1}} and nested(2, '[') gives [[1]]; each level
  // counts one container.
  const char close = open == '{' ? '}' : ']';
  const std::string inner = open == '{' ? "{\"a\":" : "[";
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += inner;
  text += '1';
  text.append(levels, close);
  return text;
}

TEST(PageJson, RefusesWhatNestsDeeperThanTheBoundBeforeWalkingIt) {
  // Exactly kMaxPageJsonDepth containers are read, whether objects, arrays or a mix; one more
  // level is refused, and so are a million levels or a million unclosed brackets, which the fault
  // kind shows are refused for depth before being parsed.
  struct Case {
    std::string text;
    bool read;
  } cases[] = {
      {nested(kMaxPageJsonDepth, '{'), true},
      {nested(kMaxPageJsonDepth, '['), true},
      {"[" + nested(kMaxPageJsonDepth - 1, '{') + "]", true},
      {nested(kMaxPageJsonDepth + 1, '{'), false},
      {nested(kMaxPageJsonDepth + 1, '['), false},
      {"{\"a\":" + nested(kMaxPageJsonDepth, '[') + "}", false},
      // Far past any stack, and cut short: refused all the same.
      {nested(1'000'000, '{'), false},
      {std::string(1'000'000, '['), false},
  };
  for (const auto& c : cases) {
    const auto read = read_page_json(c.text);
    ASSERT_EQ(read.ok(), c.read) << c.text.substr(0, 40) << " (" << c.text.size() << " bytes)";
    // Only a refused text is compared with a fault kind; a read text has none.
    if (!read) {
      EXPECT_EQ(read.error(), PageJsonFault::too_deep) << c.text.substr(0, 40);
    }
  }
}

TEST(PageJson, KeepsTheKeysInThePagesOrder) {
  // Keys stay in the text's order at every level, so dumping gives back the input exactly;
  // "__proto__" is an ordinary key and 18446744073709551615, the largest unsigned 64-bit value,
  // keeps its digits.
  const std::string text = R"({"b":1,"a":{"z":[true,null,"x"],"y":-2,"x":1.5},"__proto__":{},"c":18446744073709551615})";
  const auto read = read_page_json(text);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().dump(), text);
}

TEST(PageJson, RefusesWhatIsNoJsonOrRepeatsAKey) {
  // Empty or cut-short text, a trailing comma, two values in a row, a repeated key even with the
  // same value, and an invalid byte in a string are all not_json.
  for (const std::string text : {"", "{", "{\"a\":1,}", "[1] [2]", "{\"a\":1,\"b\":2,\"a\":3}",
                                 "[{\"k\":1,\"k\":1}]", "\"\xff\""}) {
    const auto read = read_page_json(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error(), PageJsonFault::not_json) << text;
  }
  // Keys differing only in case are different keys, and the same key in two separate objects is no
  // repeat.
  for (const std::string text : {"1", "\"text\"", "null", "{\"a\":1,\"A\":2}", "[{\"k\":1},{\"k\":1}]"}) {
    EXPECT_TRUE(read_page_json(text).ok()) << text;
  }
}

// Ordered insertion that looks for each key among all before it takes
// minutes for this many; reading them in order must not.
TEST(PageJson, ReadsAnObjectOfManyKeysInTimeThatGrowsWithItsSize) {
  // Three hundred thousand keys "k0" to "k299999"; the object must keep all of them with "k0"
  // first, within thirty seconds.
  constexpr int kKeys = 300'000;
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  const auto started = std::chrono::steady_clock::now();
  const auto read = read_page_json(text);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().size(), std::size_t{kKeys});
  EXPECT_EQ(read.value().begin().key(), "k0");
  EXPECT_LT(took, std::chrono::seconds(30));
}

}  // namespace
}  // namespace pixmora::shell
