#pragma once
// JSON text from the page, read within bounds before anything walks it.
//
// Copying, comparing and writing a JSON value recurse through its nesting;
// a page's message of a hundred thousand nested objects would overflow the
// stack on the first of them. The reader refuses a text nested deeper than
// a fixed depth while it reads, without recursion, and keeps every object's
// keys in the page's order in time that grows with the text alone.
//
// Threads: pure; any thread.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "system/result.h"

namespace pixmora::shell {

// Levels of objects and arrays a text may nest, the outermost counted; the
// page's own calls nest three.
inline constexpr std::size_t kMaxPageJsonDepth = 128;

enum class PageJsonFault {
  not_json,  // not one JSON value, or an object names one key twice
  too_deep,  // nested deeper than kMaxPageJsonDepth
};

// The one JSON value of `text`. A key repeated within an object is refused,
// since no text the page writes with JSON.stringify repeats one.
Outcome<nlohmann::ordered_json, PageJsonFault> read_page_json(std::string_view text);

}  // namespace pixmora::shell
