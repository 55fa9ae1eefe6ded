/*
 * Checks that the shared runtime still runs a newly spawned task while four earlier tasks sit
 * blocked on a condition variable, and then releases them.
 */
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorlex::platform {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, ABlockedTaskNeverStarvesTheNext) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false, second_ran = false;
  auto& runtime = Runtime::shared();
  for (int i = 0; i < 4; ++i)
    runtime.spawn([&] {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return release; });
    });
  runtime.spawn([&] {
    std::lock_guard lock(mutex);
    second_ran = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return second_ran; }));
    // release must be set before wait_idle, or the four blocked tasks would never finish.
    release = true;
    cv.notify_all();
  }
  runtime.wait_idle();
}

}  // namespace
}  // namespace quorlex::platform
