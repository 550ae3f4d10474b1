#include "platform/linux/page_json.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pixmora::shell {

namespace {

using Json = nlohmann::ordered_json;

// Builds the value from the reader's events, holding the containers still
// open. A container only grows while it is the innermost open one, so the
// pointers to the outer ones stay valid.
class BoundedBuilder {
 public:
  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t&) { return false; }  // no JSON text holds any
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& key) {
    key_ = std::move(key);
    return true;
  }
  bool end_object() {
    const bool unique = keys_unique(open_.back()->get_ref<const Json::object_t&>());
    open_.pop_back();
    return unique;
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

  bool too_deep() const { return too_deep_; }
  Json take() { return std::move(root_); }

 private:
  // ordered_map's own insertion looks for the key among all before it;
  // the keys are checked once, when the object closes.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) return &parent.get_ref<Json::array_t&>().emplace_back(std::move(value));
    return &parent.get_ref<Json::object_t&>().emplace_back(std::move(key_), std::move(value)).second;
  }

  bool add(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (open_.size() >= kMaxPageJsonDepth) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }

  static bool keys_unique(const Json::object_t& object) {
    if (object.size() < 2) return true;
    std::vector<const std::string*> keys;
    keys.reserve(object.size());
    for (const auto& member : object) keys.push_back(&member.first);
    const auto by_text = [](const std::string* a, const std::string* b) { return *a < *b; };
    std::sort(keys.begin(), keys.end(), by_text);
    return std::adjacent_find(keys.begin(), keys.end(),
                              [](const std::string* a, const std::string* b) { return *a == *b; }) == keys.end();
  }

  Json root_;
  std::vector<Json*> open_;
  Json::string_t key_;
  bool too_deep_ = false;
};

}  // namespace

Outcome<nlohmann::ordered_json, PageJsonFault> read_page_json(std::string_view text) {
  BoundedBuilder builder;
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    return fail(builder.too_deep() ? PageJsonFault::too_deep : PageJsonFault::not_json);
  }
  return builder.take();
}

}  // namespace pixmora::shell
