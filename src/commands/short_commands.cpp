#include "commands/short_commands.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/cancel_flag.h"
#include "engine/locator.h"
#include "engine/progress.h"

namespace pixmora::commands {
namespace {

// Kept apart from the build configuration's version on purpose: the page
// asks the command, the shell reads the configuration.
constexpr std::string_view kAppVersion = "1.0.6";

constexpr std::string_view kOutputFolderName = "extracted_frames";
// Where the folder goes when the user has no Videos folder. On this
// platform it is a relative folder literally named "C:\".
constexpr std::string_view kFallbackBase = "C:\\";

}  // namespace

CommandOutcome check_ffmpeg(const Call& call) {
  auto tool = find_ffmpeg(*call.app);
  if (!tool) return fail(tool.error());
  return json_string("");
}

CommandOutcome get_app_version(const Call&) { return json_string(kAppVersion); }

CommandOutcome get_default_output_dir(const Call& call) {
  const std::filesystem::path base = call.app->videos_dir().value_or(std::filesystem::path(kFallbackBase));
  const std::filesystem::path folder = base / kOutputFolderName;
  // The page shows the path either way; a folder that cannot be made shows
  // up when the user starts a job there.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return json_string(path_text(folder));
}

CommandOutcome cancel_extraction(const Call&) {
  CANCEL_FLAG.store(true, std::memory_order_relaxed);
  return std::string("null");
}

}  // namespace pixmora::commands
