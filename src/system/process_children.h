#pragma once
// The direct children of this process, whoever started them: the web
// view's helper processes, the video tool of a running job, and so on.
//
// Threads: any thread. Other threads may start or wait for children
// meanwhile; a child that one of them reaps first simply counts as ended.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace pixmora::system {

// The processes whose parent is `parent`, as /proc lists them (a child that
// has ended but has not been reaped is among them).
std::vector<pid_t> children_of(pid_t parent);

// Kills every direct child of this process with SIGKILL and reaps it, and
// so any child that appears meanwhile, waiting at most `bound` in all. A
// child that leads a process group of its own is killed with its group.
// Returns how many children were left when the bound ran out (a child stuck
// in the kernel cannot die at once).
std::size_t end_all_children(std::chrono::milliseconds bound);

}  // namespace pixmora::system
