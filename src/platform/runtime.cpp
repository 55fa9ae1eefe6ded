#include "platform/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorlex::platform {

using namespace std::chrono_literals;

namespace {
constexpr auto idle_worker_lifetime = 30s;
}

struct Runtime::Impl {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable all_done;
  std::deque<std::function<void()>> queue;
  std::size_t idle_workers = 0;
  std::size_t unfinished_tasks = 0;

  void worker() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (queue.empty()) {
        ++idle_workers;
        bool woke = work_ready.wait_for(lock, idle_worker_lifetime, [&] { return !queue.empty(); });
        --idle_workers;
        if (!woke) {
          return;
        }
      }
      auto task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task boundary: nothing escapes into the pool.
      }
      task = nullptr;
      lock.lock();
      if (--unfinished_tasks == 0) all_done.notify_all();
    }
  }
};

Runtime::Runtime() : impl_(new Impl) {}

// The shared runtime lives until the process ends; its workers are detached.
Runtime::~Runtime() = default;

Runtime& Runtime::shared() {
  static Runtime* runtime = new Runtime;
  return *runtime;
}

Result<void> Runtime::spawn(std::function<void()> task) {
  std::unique_lock lock(impl_->mutex);
  impl_->queue.push_back(std::move(task));
  ++impl_->unfinished_tasks;
  // Every queued task needs a worker of its own: workers may block for as long as a host
  // takes to answer.
  if (impl_->idle_workers >= impl_->queue.size()) {
    impl_->work_ready.notify_one();
    return {};
  }
  // Started under the lock, so that a failure can take back the task it has just queued:
  // the new worker waits for the lock before it looks at the queue.
  try {
    std::thread([impl = impl_] { impl->worker(); }).detach();
  } catch (const std::exception& e) {
    std::function<void()> dropped = std::move(impl_->queue.back());
    impl_->queue.pop_back();
    if (--impl_->unfinished_tasks == 0) impl_->all_done.notify_all();
    lock.unlock();  // the task's captures are released without the pool's lock
    return fail(std::string("cannot start a worker thread: ") + e.what());
  }
  return {};
}

void Runtime::wait_idle() {
  std::unique_lock lock(impl_->mutex);
  impl_->all_done.wait(lock, [&] { return impl_->unfinished_tasks == 0; });
}

}  // namespace quorlex::platform
