#pragma once
// The update manifest, a JSON document of our own:
//   { "version": "1.0.7", "notes": "...", "pub_date": "2026-12-16T06:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://...",
//                                      "signature": "<base64 of .minisig>" } } }
// `notes` and `pub_date` may be left out; unknown members are ignored.
//
// Threads: pure functions, callable from any thread.
#include <optional>
#include <string_view>

#include "platform/updater/updater.h"
#include "system/result.h"

namespace pixmora::updater {

// The update that `manifest_json` offers to `target` when its version is
// newer than `current_version`; nothing when it is not newer (whatever the
// platform table holds). Fails when the text is not JSON or is nested more
// than 64 levels deep (whatever the version), when a member has the
// wrong type, a version is not a semantic version, or a newer version has
// no entry (with `url` and `signature`) for `target`.
Result<std::optional<UpdateInfo>> offered_update(std::string_view manifest_json,
                                                 std::string_view current_version, std::string_view target);

}  // namespace pixmora::updater
