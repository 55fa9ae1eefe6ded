#include "main/commands_profiles.hpp"

#include "main/dispatcher.hpp"
#include "profile_manager/zip.hpp"

namespace quorlex::main {

Result<profile_manager::Profile> decode_profile_arg(const ArgRequest& request) {
  return decode_record_arg(request, &profile_manager::read_profile);
}

void register_profile_commands(CommandTable& table) {
  table.add("load_profiles", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto path = TRY(profile_manager::profiles_path(*in.app));
    return answer_call(profile_manager::load_profile_store(path));
  });
  table.add("save_profile", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto profile = TRY(decode_profile_arg(in.arg("profile")));
    auto password = TRY(decode_optional_text_arg(in.arg("password")));
    auto path = TRY(profile_manager::profiles_path(*in.app));
    return answer_call(profile_manager::save_profile(path, std::move(profile), password));
  });
  table.add("delete_profile", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto id = TRY(decode_text_arg(in.arg("id")));
    auto path = TRY(profile_manager::profiles_path(*in.app));
    return answer_call(profile_manager::delete_profile(path, id));
  });

  table.add("local_zip", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto src = TRY(decode_text_arg(in.arg("src")));
    auto dest = TRY(decode_text_arg(in.arg("dest")));
    return answer_call(profile_manager::local_zip(src, dest));
  });
  table.add("local_unzip", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto src = TRY(decode_text_arg(in.arg("src")));
    auto dest = TRY(decode_text_arg(in.arg("dest")));
    return answer_call(profile_manager::local_unzip(src, dest));
  });
}

}  // namespace quorlex::main
