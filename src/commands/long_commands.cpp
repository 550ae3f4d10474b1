/*
 * Bodies of the two task-pool commands. Each decodes its arguments with ArgumentReader and returns
 * that error text before doing any work. get_video_info then locates the video tool through the
 * app handle, probes the path and names the info after it. extract_keyframes registers with
 * running_jobs() for the job's whole length, runs the engine's extraction and turns its result
 * into JSON.
 */
#include "commands/long_commands.h"

#include "commands/arguments.h"
#include "commands/running_jobs.h"
#include "engine/extraction.h"
#include "engine/locator.h"
#include "engine/probe.h"
#include "engine/progress.h"
#include "engine/records.h"

namespace pixmora::commands {
namespace {

// The reads follow the command's parameter order, which decides the key an error names; after the
// first failure the later reads do nothing.
Result<ExtractionRequest> decode_extraction_request(const Call& call) {
  ExtractionRequest request;
  ArgumentReader args(call.name, call.args);
  args.read("videoPath", request.video_path);
  args.read("outputBaseDir", request.output_base_dir);
  args.read("sceneThreshold", request.scene_threshold);
  args.read("minSceneFrames", request.min_scene_frames);
  args.read("scaleFactor", request.scale_factor);
  args.read("imageFormat", request.image_format);
  args.read("lang", request.lang);
  if (args.error()) return fail(*args.error());
  return request;
}

}  // namespace

CommandOutcome get_video_info(const Call& call) {
  std::string path;
  ArgumentReader args(call.name, call.args);
  args.read("path", path);
  if (args.error()) return fail(*args.error());

  auto tool = find_ffmpeg(*call.app);
  if (!tool) return fail(tool.error());
  auto info = probe_via_ffmpeg(tool.value(), path);
  if (!info) return fail(info.error());
  info->name = video_name_from_path(path);
  return to_json(info.value());
}

CommandOutcome extract_keyframes(const Call& call) {
  auto request = decode_extraction_request(call);
  if (!request) return fail(request.error());
  // The Entry lives until return, so the job counts as running for the whole extraction; an empty
  // optional means cancel_all has already run.
  const auto running = running_jobs().enter();
  if (!running) return fail("the application is closing");
  // Qualified so it calls the engine's extraction rather than this command of the same name.
  auto result = pixmora::extract_keyframes(*call.app, request.value());
  if (!result) return fail(result.error());
  return to_json(result.value());
}

}  // namespace pixmora::commands
