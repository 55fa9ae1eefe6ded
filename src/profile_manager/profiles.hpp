#pragma once
// Connection profiles and their file "profiles.json" in the per-user folder. Every
// operation reads the whole list and, to change it, writes the whole list back; the
// passwords are kept in the credential store, never in the file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace quorlex::profile_manager {

struct Profile {
  std::string id;
  std::string name;
  std::string ip;
  std::string user;
  std::uint16_t port = 22;
  std::optional<std::string> private_key_path;
  std::vector<std::string> tags;
  std::optional<std::string> color;
  std::optional<std::uint64_t> last_connected;

  friend bool operator==(const Profile&, const Profile&) = default;
};

// Reads one profile object by field name ("struct Profile" in type errors).
json::Decoded<Profile> read_profile(const json::Value& value);
// All nine keys in field order, absent values as null, "tags" always an array.
json::Value to_json(const Profile& profile);
json::Value to_json(std::span<const Profile> profiles);

// The file's whole text: {"profiles": [...]} indented by two spaces, no final line break.
std::string profile_file_text(std::span<const Profile> profiles);

// "profiles.json" in the per-user folder, whose folders are created on the way (a failure
// to create them shows in the later read or write); "unknown path" when there is no folder.
Result<std::filesystem::path> profiles_path(const platform::AppHandle& app);
// The list in file order; a file that is missing or cannot be examined is the empty list.
// A bad file fails whole with the reader's message and position.
Result<std::vector<Profile>> load_profile_store(const std::filesystem::path& path);
// Replaces the whole file atomically: a failed write keeps the old file.
Result<void> save_profile_store(const std::filesystem::path& path, std::vector<Profile> profiles);

// The credential entry of a profile id: service "quorlex", user "profile:" + id.
inline constexpr std::string_view credential_service = "quorlex";
std::string credential_user(std::string_view profile_id);

// Stores in place of the first profile of the same id, or at the end; then stores the
// password when one is given (the empty text included).
Result<void> save_profile(const std::filesystem::path& path, Profile profile,
                          const std::optional<std::string>& password);
// Removes every profile of the id, rewrites the file, then drops the stored password
// (whose failure is no failure).
Result<void> delete_profile(const std::filesystem::path& path, std::string_view id);

// The first profile of the id in the file, or "Profile not found".
Result<Profile> find_profile(const std::filesystem::path& path, std::string_view id);
// The stored password of a profile id; every failure of the store counts as none.
std::optional<std::string> stored_password(std::string_view profile_id);

}  // namespace quorlex::profile_manager
