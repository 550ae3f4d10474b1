#pragma once
// The four commands that run to completion on the main thread. None reads
// its arguments.
#include "commands/command_body.h"

namespace pixmora::commands {

// Replies "" when the video tool is found, else fails with the locator's
// text. Blocks while the locator's last resort ("which") runs.
CommandOutcome check_ffmpeg(const Call& call);

// Replies the application's version, "1.0.6". Never fails.
CommandOutcome get_app_version(const Call& call);

// Creates "extracted_frames" (with its parents) in the user's Videos folder,
// or under the fallback base "C:\" relative to the working folder when the
// user has none, and replies its path. A folder that cannot be created is
// not reported. Never fails.
CommandOutcome get_default_output_dir(const Call& call);

// Asks whatever extraction is running to stop; replies null. Never fails.
CommandOutcome cancel_extraction(const Call& call);

}  // namespace pixmora::commands
