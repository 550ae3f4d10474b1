/*
 * Turns each record sent to the page into compact JSON text. Each to_json builds an ordered_json
 * object key by key in the struct's field order, then passes it to dump, which fixes the
 * formatting. scene_frame_json is shared, so a lone scene frame and a frame inside a result's
 * array have one shape.
 */
#include "engine/records.h"

#include <nlohmann/json.hpp>

namespace pixmora {
namespace {

using Json = nlohmann::ordered_json;

// nlohmann writes non-finite floats as null and whole ones as "1.0", and
// with `replace` it writes U+FFFD for invalid UTF-8 instead of throwing.
std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// An absent optional becomes JSON null, and a present one is converted by its own type, so a
// timestamp stays a number and a path stays a string.
template <class T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json scene_frame_json(const SceneFrame& frame) {
  Json json = Json::object();
  json["scene_index"] = frame.scene_index;
  json["timestamp"] = frame.timestamp;
  json["path"] = frame.path;
  return json;
}

}  // namespace

std::string to_json(const VideoInfo& info) {
  Json json = Json::object();
  json["path"] = info.path;
  json["name"] = info.name;
  json["frame_count"] = info.frame_count;
  json["fps"] = info.fps;
  json["duration"] = info.duration;
  json["width"] = info.width;
  json["height"] = info.height;
  return dump(json);
}

std::string to_json(const SceneFrame& frame) { return dump(scene_frame_json(frame)); }

std::string to_json(const ExtractionProgress& progress) {
  Json json = Json::object();
  json["video_name"] = progress.video_name;
  json["current_frame"] = progress.current_frame;
  json["total_frames"] = progress.total_frames;
  json["scene_count"] = progress.scene_count;
  json["status"] = progress.status;
  // Both optional keys are written on every event, as null when unset, so the page always sees the
  // same seven keys.
  json["current_timestamp"] = optional_value(progress.current_timestamp);
  json["current_frame_path"] = optional_value(progress.current_frame_path);
  return dump(json);
}

std::string to_json(const ExtractionResult& result) {
  Json frames = Json::array();
  // The array keeps the order of result.frames.
  for (const auto& frame : result.frames) frames.push_back(scene_frame_json(frame));
  Json json = Json::object();
  json["video_name"] = result.video_name;
  json["output_dir"] = result.output_dir;
  json["frames"] = std::move(frames);
  json["total_scenes"] = result.total_scenes;
  std::string body;
  body.reserve(128);
  body = dump(json);
  return body;
}

}  // namespace pixmora
