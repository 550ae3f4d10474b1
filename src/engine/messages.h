#pragma once
// The engine's two-language message table.
#include <string>
#include <string_view>

namespace pixmora {

// The text of message `key`: Chinese when `lang` is exactly "zh", English
// for any other code; a key that is not in the table answers itself.
// Pure; any thread.
std::string get_lang_msg(std::string_view key, std::string_view lang);

}  // namespace pixmora
