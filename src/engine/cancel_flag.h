#pragma once
#include <atomic>

namespace pixmora {

// The one process-wide cancel request: set by the page's cancel command,
// cleared by every extraction when it starts, read between frames. Relaxed
// loads and stores suffice: it carries no data with it.
inline std::atomic<bool> CANCEL_FLAG{false};

}  // namespace pixmora
