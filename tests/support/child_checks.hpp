#pragma once
// Checks inside the child process of a death test (EXPECT_EXIT), where the test's own
// expectations cannot report to the parent: each clause that does not hold is named on
// standard error, which the parent shows with the failure, and the exit code is 0 only
// when every clause held.
#include <cstdio>
#include <cstdlib>

namespace quorlex::testing {

class ChildChecks {
 public:
  bool check(bool holds, const char* clause) {
    if (!holds) {
      failed_ = true;
      std::fprintf(stderr, "clause failed: %s\n", clause);
    }
    return holds;
  }
  [[noreturn]] void exit() const {
    std::fflush(stderr);
    std::_Exit(failed_ ? 1 : 0);
  }

 private:
  bool failed_ = false;
};

}  // namespace quorlex::testing

// Checks `clause` and names it, as written, when it does not hold.
#define CHILD_CHECK(checks, clause) (checks).check(static_cast<bool>(clause), #clause)
