#pragma once
// A fresh folder on the test host for one test, made by `mktemp -d` and removed with
// everything in it at the end, through whatever runs a shell line on the host for the test.
#include <functional>
#include <string>
#include <utility>

#include "platform/result.hpp"
#include "ssh_client/exec.hpp"

namespace quorlex::testing {

class RemoteWorkDir {
 public:
  // Runs one shell line on the host and gives its standard output.
  using Shell = std::function<Result<std::string>(const std::string& line)>;

  RemoteWorkDir() = default;
  RemoteWorkDir(const RemoteWorkDir&) = delete;
  RemoteWorkDir& operator=(const RemoteWorkDir&) = delete;
  ~RemoteWorkDir() { remove(); }

  // Makes the folder; its path stays empty when the host did not make one.
  Result<void> make(Shell shell) {
    auto made = shell("mktemp -d");
    if (!made) return fail(made.error());
    if (made->empty() || made->back() != '\n') return fail("mktemp gave no path: " + *made);
    made->pop_back();
    shell_ = std::move(shell);
    path_ = std::move(*made);
    return {};
  }

  // Removes the folder now (a test whose session ends before the fixture does).
  void remove() {
    if (path_.empty()) return;
    (void)shell_("rm -rf -- " + ssh_client::shell_quote(path_));
    path_.clear();
  }

  const std::string& path() const { return path_; }

 private:
  Shell shell_;
  std::string path_;
};

}  // namespace quorlex::testing
