/*
 * Decodes and encodes connection profiles as JSON and keeps their whole list in one file. Each
 * public operation loads the entire list with load_profile_store, changes the vector in memory
 * and, when it changes anything, writes the whole list back through save_profile_store. Passwords
 * live apart in the credential store, keyed by credential_service and the user name
 * credential_user builds from the id. They are written or dropped only after the file write has
 * succeeded. read_profile serves read_profile_store, which serves load_profile_store; to_json and
 * profile_file_text produce the file's text.
 */
#include "profile_manager/profiles.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "platform/credentials.hpp"
#include "platform/fs.hpp"

namespace quorlex::profile_manager {

json::Decoded<Profile> read_profile(const json::Value& value) {
  Profile profile;
  // The port is read into a 64-bit value with 65535 passed as the reader's bound, and it is
  // narrowed to 16 bits only after the read succeeds.
  std::uint64_t port = 0;
  json::RecordReader reader("struct Profile");
  reader.text("id", profile.id)
      .text("name", profile.name)
      .text("ip", profile.ip)
      .text("user", profile.user)
      .unsigned_int("port", std::numeric_limits<std::uint16_t>::max(), "u16", port)
      .optional_text("private_key_path", profile.private_key_path)
      .text_list("tags", profile.tags)
      .optional_text("color", profile.color)
      .optional_unsigned("last_connected", std::numeric_limits<std::uint64_t>::max(), "u64", profile.last_connected);
  // On any decode error the partly filled profile is dropped and the error is returned as it
  // stands.
  if (auto error = reader.read(value)) return std::unexpected(std::move(*error));
  profile.port = static_cast<std::uint16_t>(port);
  return profile;
}

namespace {

json::Value optional_value(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

json::Decoded<std::vector<Profile>> read_profile_store(const json::Value& value) {
  std::vector<Profile> profiles;
  json::RecordReader reader("struct ProfileStore");
  // The "profiles" key is marked required. Each element is decoded with read_profile, and the
  // first bad element fails the whole store, discarding the profiles already read.
  reader.field("profiles", true, [&profiles](const json::Value& list) -> std::optional<json::DecodeError> {
    if (list.kind() != json::Kind::array) return json::invalid_type(list, "a sequence");
    for (const auto& element : list.as_array()) {
      auto profile = read_profile(element);
      if (!profile) return std::move(profile).error();
      profiles.push_back(std::move(*profile));
    }
    return std::nullopt;
  });
  if (auto error = reader.read(value)) return std::unexpected(std::move(*error));
  return profiles;
}

}  // namespace

json::Value to_json(const Profile& profile) {
  json::Array tags(profile.tags.begin(), profile.tags.end());
  return json::Value::object({
      {"id", profile.id},
      {"name", profile.name},
      {"ip", profile.ip},
      {"user", profile.user},
      {"port", static_cast<unsigned>(profile.port)},
      {"private_key_path", optional_value(profile.private_key_path)},
      {"tags", json::Value(std::move(tags))},
      {"color", optional_value(profile.color)},
      {"last_connected", profile.last_connected ? json::Value(*profile.last_connected) : json::Value()},
  });
}

json::Value to_json(std::span<const Profile> profiles) {
  json::Array list;
  list.reserve(profiles.size());
  for (const auto& profile : profiles) list.push_back(to_json(profile));
  return json::Value(std::move(list));
}

std::string profile_file_text(std::span<const Profile> profiles) {
  return json::write_pretty(json::Value::object({{"profiles", to_json(profiles)}}));
}

Result<std::filesystem::path> profiles_path(const platform::AppHandle& app) {
  auto folder = TRY(app.app_data_dir());
  std::error_code ignored;
  // Errors are swallowed here, so a missing folder shows up only when the file is later read or
  // written.
  std::filesystem::create_directories(folder, ignored);
  return folder / "profiles.json";
}

Result<std::vector<Profile>> load_profile_store(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  // A missing file gives an empty list, so the first save_profile creates the file with one
  // profile.
  if (ec || !std::filesystem::exists(status)) return std::vector<Profile>{};
  auto text = TRY(platform::read_text_file(path));
  auto document = TRY(json::parse(text));
  auto profiles = read_profile_store(document);
  // The decode error gets its position in the text attached, so the message points into the file.
  if (!profiles) return fail(profiles.error().with_position());
  return std::move(*profiles);
}

Result<void> save_profile_store(const std::filesystem::path& path, std::vector<Profile> profiles) {
  return platform::atomic_replace(path, profile_file_text(profiles));
}

std::string credential_user(std::string_view profile_id) { return "profile:" + std::string(profile_id); }

Result<void> save_profile(const std::filesystem::path& path, Profile profile,
                          const std::optional<std::string>& password) {
  auto profiles = TRY(load_profile_store(path));
  // The id is copied before the profile is moved into the list, because the search and the
  // credential entry still need it after the move.
  std::string id = profile.id;
  auto same = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == id; });
  if (same != profiles.end())
    *same = std::move(profile);
  else
    profiles.push_back(std::move(profile));
  TRY(save_profile_store(path, std::move(profiles)));
  // The password is stored only after the file write succeeded. If the credential write then
  // fails, the file already holds the profile and the call still reports failure.
  if (password) TRY(platform::set_credential(credential_service, credential_user(id), *password));
  return {};
}

Result<void> delete_profile(const std::filesystem::path& path, std::string_view id) {
  auto profiles = TRY(load_profile_store(path));
  // Every profile with the id is removed. An unknown id still rewrites the file, unchanged, and
  // still attempts the credential removal.
  std::erase_if(profiles, [&](const Profile& p) { return p.id == id; });
  TRY(save_profile_store(path, std::move(profiles)));
  (void)platform::delete_credential(credential_service, credential_user(id));
  return {};
}

Result<Profile> find_profile(const std::filesystem::path& path, std::string_view id) {
  auto profiles = TRY(load_profile_store(path));
  auto found = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == id; });
  if (found == profiles.end()) return fail("Profile not found");
  // The list is a local copy, so the found profile can be moved out of it.
  return std::move(*found);
}

std::optional<std::string> stored_password(std::string_view profile_id) {
  auto password = platform::get_credential(credential_service, credential_user(profile_id));
  // Every failure of the store, not only a missing entry, is reported as no password.
  if (!password) return std::nullopt;
  return std::move(*password);
}

}  // namespace quorlex::profile_manager
