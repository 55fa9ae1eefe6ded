#pragma once
// The task runtime: detached tasks on an elastic pool of worker threads. Commands run
// blocking SSH work in place on their worker, so a new worker is started whenever a task
// arrives and none is idle: one hung host never starves the other commands. Idle
// workers end after a while.
#include <functional>

#include "platform/result.hpp"

namespace quorlex::platform {

class Runtime {
 public:
  // The process-wide runtime, started on first use.
  static Runtime& shared();

  // Runs `task` on a worker, detached. An exception that escapes the task is caught and
  // dropped here: callers that must answer catch at their own boundary. When no worker can
  // be started (the system's thread limit), the task is dropped unrun, the pool stays as it
  // was, and the failure's text comes back.
  Result<void> spawn(std::function<void()> task);

  // Blocks until every spawned task has finished (used by the headless shell at the end
  // of its input and by tests).
  void wait_idle();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

 private:
  Runtime();
  struct Impl;
  Impl* impl_;
};

}  // namespace quorlex::platform
