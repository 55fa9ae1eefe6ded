// The desktop program: assembles the shell, builds the configuration context on a thread
// of its own, and runs the window until it closes.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "platform/fs.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace {

using namespace quorlex;

constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "gen-app-context";

struct ContextThread {
  std::optional<platform::shell::AppContext> context;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextThread*>(data);
  try {
    job->context = platform::shell::create_app_context();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", context_thread_name, e.what());
  } catch (...) {
    std::fprintf(stderr, "thread '%s' failed\n", context_thread_name);
  }
  return nullptr;
}

platform::shell::AppContext create_context_on_own_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_thread_stack_bytes);
  ContextThread job;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    throw std::runtime_error("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)) +
                             " (os error " + std::to_string(rc) + ")");
  pthread_setname_np(thread, context_thread_name);
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("error: the generated configuration context failed during its creation\n", stderr);
    std::fflush(stderr);
    _exit(101);
  }
  return std::move(*job.context);
}

int run_program(int argc, char** argv) {
  platform::shell::RunOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;

  platform::shell::Builder builder;
  auto state = std::make_shared<main::AppState>();
  builder.plugin(platform::shell::dialog_plugin());
  // Lives as long as the process, and with it the one state that every command receives:
  // the main loop never returns to here.
  auto* dispatcher = new main::Dispatcher(state, platform::Runtime::shared());
  builder.invoke_handler([dispatcher](platform::shell::ShellCall call) {
    std::string name = call.name;
    auto reply = call.reply;
    main::CommandCall command{std::move(call.name), main::Payload(std::move(call.args)), std::move(call.app),
                             std::move(call.reply)};
    if (!dispatcher->dispatch_command(std::move(command))) reply(fail(main::command_not_found(name)));
  });

  auto context = create_context_on_own_thread();
  auto ran = platform::shell::run(std::move(builder), std::move(context), options);
  if (!ran) throw std::runtime_error("error while running app: " + ran.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignore_file_size_signal();
  try {
    return run_program(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread 'main' failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "thread 'main' failed\n");
  }
  return 101;
}
