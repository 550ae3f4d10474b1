#pragma once
// The two commands that run as tasks on the runtime's task pool. Each
// decodes its arguments first and runs nothing when one is missing or of
// the wrong type. Both block the worker that runs them for their whole
// length (the video tool runs as a child process); call them on a task
// thread, never on the main thread.
#include "commands/command_body.h"

namespace pixmora::commands {

// `path`: locates the video tool, probes the video and replies its
// `VideoInfo`, named after the path's file stem. Fails with the argument,
// locator or probe text.
CommandOutcome get_video_info(const Call& call);

// `videoPath`, `outputBaseDir`, `sceneThreshold`, `minSceneFrames`,
// `scaleFactor`, `imageFormat`, `lang`: runs one whole extraction and
// replies its `ExtractionResult`, also when it was cancelled. Fails with the
// argument text or the job's own error text. The job counts among
// running_jobs() while it runs, and starts no more once they were ended.
CommandOutcome extract_keyframes(const Call& call);

}  // namespace pixmora::commands
