#pragma once
// Content types of the files the shell serves to the web view.
//
// Threads: any thread.
#include <string>
#include <string_view>

namespace pixmora::shell {

// The MIME type for a file named `path` that holds `bytes`, or begins with
// them when only its first bytes are at hand. A ".svg" name decides by
// itself and a ".js" name always gives "text/javascript" (module scripts
// run only with that type); otherwise the bytes are examined first and the
// name decides when they show no type or only text of some kind (and names
// a type itself).
std::string content_type_for(std::string_view path, std::string_view bytes);

}  // namespace pixmora::shell
