/*
 * Turns the update manifest's JSON text into the update offered to one platform. offered_update
 * validates the running version, parses the text with a nesting guard, and returns nothing as soon
 * as the offered version is not newer. Only a newer version has its optional text members and its
 * platform entry read, through text_member and fill_platform_entry, so a malformed platform table
 * never fails a manifest that offers nothing new.
 */
#include "platform/updater/manifest.h"

#include <nlohmann/json.hpp>

#include <string>

#include "platform/updater/semantic_version.h"

namespace pixmora::updater {
namespace {

using nlohmann::json;

// A manifest is a few levels deep; the offer's document is written out again
// for the page, which recurses once per level.
constexpr int max_manifest_depth = 64;

// The library's parser keeps its own stack, and a container refused by the
// callback is skipped rather than built, so a hostile depth never reaches
// anything that recurses.
Result<json> parse_manifest(std::string_view text) {
  // A refused container is only left out of the result, so the document can still look valid
  // afterwards; this flag is the only record that something was dropped.
  bool too_deep = false;
  const json::parser_callback_t refuse_deep = [&too_deep](int depth, json::parse_event_t event, json&) {
    const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    // Only containers that open at depth max_manifest_depth or deeper are refused; values and
    // closing events always pass.
    if (!opens || depth < max_manifest_depth) return true;
    too_deep = true;
    return false;
  };
  // With exceptions off, a syntax error yields a discarded value instead of throwing; the depth
  // check comes first so its own message wins.
  json manifest = json::parse(text, refuse_deep, /*allow_exceptions=*/false);
  if (too_deep)
    return fail("the update manifest is nested deeper than " + std::to_string(max_manifest_depth) + " levels");
  if (manifest.is_discarded()) return fail("the update manifest is not valid JSON");
  return manifest;
}

// A text member; absent is allowed only when `required` is false.
Result<std::string> text_member(const json& object, const char* name, bool required,
                                const std::string& where) {
  // An absent optional member comes back as an empty string, so absent and "" read the same to
  // callers; `where` adds the platform to the message.
  auto found = object.find(name);
  if (found == object.end()) {
    if (required) return fail("the update manifest has no \"" + std::string(name) + "\"" + where);
    return std::string();
  }
  if (!found->is_string())
    return fail("the update manifest's \"" + std::string(name) + "\"" + where + " is not a text");
  return found->get<std::string>();
}

Status fill_platform_entry(const json& manifest, std::string_view target, UpdateInfo& update) {
  auto platforms = manifest.find("platforms");
  // The table and the entry must both be objects; the entry is looked up by the exact target
  // string.
  if (platforms == manifest.end() || !platforms->is_object())
    return fail("the update manifest has no \"platforms\" table");
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object())
    return fail("the update manifest has no entry for the platform " + std::string(target));
  std::string where = " for the platform " + std::string(target);
  auto url = text_member(*entry, "url", true, where);
  if (!url) return fail(url.error());
  auto signature = text_member(*entry, "signature", true, where);
  if (!signature) return fail(signature.error());
  // The fields are written only after both members pass, so a failure leaves `update` as it was.
  update.download_url = std::move(url.value());
  update.signature = std::move(signature.value());
  return succeeded();
}

}  // namespace

Result<std::optional<UpdateInfo>> offered_update(std::string_view manifest_json,
                                                 std::string_view current_version, std::string_view target) {
  // The running version is checked before the manifest, so a bad current version fails whatever
  // the manifest holds.
  auto current = parse_semantic_version(current_version);
  if (!current) return fail("the running version \"" + std::string(current_version) + "\" is not a semantic version");
  auto parsed = parse_manifest(manifest_json);
  if (!parsed) return fail(parsed.error());
  const json& manifest = parsed.value();
  if (!manifest.is_object()) return fail("the update manifest is not a JSON object");

  auto version_text = text_member(manifest, "version", true, "");
  if (!version_text) return fail(version_text.error());
  auto offered = parse_semantic_version(version_text.value());
  if (!offered) return fail("the update manifest's version \"" + version_text.value() + "\" is not a semantic version");
  // With current 1.0.7, an offered 1.0.7 or 1.0.7-rc.1 returns nothing here, and notes, pub_date
  // and platforms are never examined.
  if (!(*offered > *current)) return std::optional<UpdateInfo>();

  UpdateInfo update;
  update.current_version = std::string(current_version);
  update.version = std::move(version_text.value());
  auto notes = text_member(manifest, "notes", false, "");
  if (!notes) return fail(notes.error());
  auto date = text_member(manifest, "pub_date", false, "");
  if (!date) return fail(date.error());
  update.notes = std::move(notes.value());
  update.date = std::move(date.value());
  if (auto entry = fill_platform_entry(manifest, target, update); !entry) return fail(entry.error());
  // The original text is kept as received, not written out again from the parsed value.
  update.raw_json = std::string(manifest_json);
  return std::optional<UpdateInfo>(std::move(update));
}

}  // namespace pixmora::updater
