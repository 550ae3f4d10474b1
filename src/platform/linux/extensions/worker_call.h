#pragma once
// Answering an extension's call from a worker thread, so that work that can
// block (the file system, the network) never holds the main loop.
//
// Threads: answer_on_worker() from any thread; `work` runs on one thread of
// `pool` and answers through its Responder, which is thread-safe.
#include <exception>
#include <string>
#include <utility>

#include "platform/linux/invocation.h"
#include "runtime/worker_pool.h"

namespace pixmora::shell {

// Runs `work(responder)` on `pool`. Anything it throws becomes the call's
// error: the exception's text, or `failure_text` for anything else.
template <class Work>
void answer_on_worker(runtime::WorkerPool& pool, Responder responder, std::string failure_text, Work work) {
  pool.submit([responder = std::move(responder), failure_text = std::move(failure_text),
               work = std::move(work)]() mutable {
    try {
      work(responder);
    } catch (const std::exception& error) {
      responder.err_text(error.what());
    } catch (...) {
      responder.err_text(failure_text);
    }
  });
}

}  // namespace pixmora::shell
