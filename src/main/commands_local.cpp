// The local workspace's commands: local files, the snippets file, local statistics.
#include <mutex>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "profile_manager/local_files.hpp"
#include "profile_manager/local_stats.hpp"
#include "profile_manager/snippets.hpp"

namespace quorlex::main {

void register_local_commands(CommandTable& table) {
  table.add("load_snippets", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto dir = TRY(in.app->app_data_dir());
    return answer_call(profile_manager::load_snippets(dir));
  });
  table.add("save_snippets", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto content = TRY(decode_text_arg(in.arg("content")));
    auto dir = TRY(in.app->app_data_dir());
    return answer_call(profile_manager::save_snippets(dir, content));
  });
  table.add("local_list_files", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto path = TRY(decode_text_arg(in.arg("path")));
    return answer_call(profile_manager::local_list_files(path));
  });
  table.add("local_read_file", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto path = TRY(decode_text_arg(in.arg("path")));
    return answer_call(profile_manager::local_read_file(path));
  });
  table.add("local_write_file", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto path = TRY(decode_text_arg(in.arg("path")));
    auto content = TRY(decode_bytes_arg(in.arg("content")));
    return answer_call(profile_manager::local_write_file(path, content));
  });
  table.add("local_create_dir", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto path = TRY(decode_text_arg(in.arg("path")));
    return answer_call(profile_manager::local_create_dir(path));
  });
  table.add("local_create_file", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto path = TRY(decode_text_arg(in.arg("path")));
    return answer_call(profile_manager::local_create_file(path));
  });
  table.add("local_delete", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto path = TRY(decode_text_arg(in.arg("path")));
    auto is_dir = TRY(decode_bool_arg(in.arg("isDir")));
    return answer_call(profile_manager::local_delete(path, is_dir));
  });
  table.add("local_rename", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto old_path = TRY(decode_text_arg(in.arg("oldPath")));
    auto new_path = TRY(decode_text_arg(in.arg("newPath")));
    return answer_call(profile_manager::local_rename(old_path, new_path));
  });
  // The only holder of the reader's lock; it stays taken for the whole collection.
  table.add("get_local_stats", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto& guard = in.state->system_info;
    std::lock_guard lock(guard.mutex);
    return profile_manager::to_json(profile_manager::get_local_stats(guard.info));
  });
}

}  // namespace quorlex::main
