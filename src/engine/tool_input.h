#pragma once
// The form in which the video tool is given a video's path.
#include <string>

namespace pixmora {

// `video_path` made absolute against the current folder. The tool takes a
// relative path's leading letters up to a colon for a protocol: "file:a.mp4"
// would open "a.mp4", "pipe:0.mp4" the standard input, "concat:a|b.mp4"
// two other files; from "/" on no protocol is read. The empty path stays
// empty (the tool then opens nothing, as before), an absolute one as it is,
// and without a current folder "./" is put in front, which keeps a
// protocol from being read as well. Any thread.
std::string tool_input_path(const std::string& video_path);

}  // namespace pixmora
