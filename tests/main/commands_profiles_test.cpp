// The profile commands through the line protocol of quorlex-ipc, with the real credential store.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/json.hpp"
#include "profile_manager/profiles.hpp"
#include "support/ipc_process.hpp"
#include "support/profile_fixture.hpp"
#include "support/shell_files.hpp"

namespace quorlex::main {
namespace {

namespace fs = std::filesystem;
using profile_manager::stored_password;
using testing::bare_profile;
using testing::ProfilePasswords;
using testing::read_text;

// Uses the fixture's tmp folder and profile id, and talks to the real credential store.
TEST_F(ProfilePasswords, CommandsThroughTheDispatcher) {
  testing::IpcProcess ipc({"XDG_DATA_HOME=" + (tmp / "data").string()});
  // An empty list is returned without creating profiles.json.
  EXPECT_EQ(json::write(ipc.call("load_profiles")), R"({"id":1,"ok":[]})");
  EXPECT_FALSE(fs::exists(tmp / "data/com.quorlex.korvinade/profiles.json"));

  auto profile = to_json(bare_profile(id));
  // nullopt leaves out the "password" key, while json::Value() sends it as null. The calls below
  // show that both leave the stored password alone.
  auto args = [&](std::optional<json::Value> password) {
    json::Value a = json::Value::object({{"profile", profile}});
    if (password) a.set("password", *password);
    return a;
  };
  EXPECT_EQ(json::write(ipc.call("save_profile", args(json::Value("pw")))), R"({"id":2,"ok":null})");
  EXPECT_EQ(stored_password(id), "pw");
  EXPECT_EQ(json::write(ipc.call("save_profile", args(std::nullopt))), R"({"id":3,"ok":null})");
  EXPECT_EQ(json::write(ipc.call("save_profile", args(json::Value()))), R"({"id":4,"ok":null})");
  EXPECT_EQ(stored_password(id), "pw");
  // An empty string is a real value: it replaces "pw" with "".
  EXPECT_EQ(json::write(ipc.call("save_profile", args(json::Value("")))), R"({"id":5,"ok":null})");
  EXPECT_EQ(stored_password(id), "");

  // The password is not part of the listed profile; optional fields come back as null and tags as
  // an empty list.
  EXPECT_EQ(json::write(ipc.call("load_profiles")),
            R"({"id":6,"ok":[{"id":")" + id +
                R"(","name":"n","ip":"h","user":"u","port":22,"private_key_path":null,"tags":[],"color":null,"last_connected":null}]})");

  json::Value too_big = profile;
  // 65536 is one past the largest u16 (65535), so decoding rejects it.
  for (auto& member : too_big.as_object())
    if (member.key == "port") member.value = json::Value(65536);
  EXPECT_EQ(json::write(ipc.call("save_profile", json::Value::object({{"profile", too_big}}))),
            R"({"id":7,"err":"invalid args `profile` for command `save_profile`: invalid value: integer `65536`, expected u16"})");
  EXPECT_EQ(json::write(ipc.call("save_profile", json::Value::object({{"profile", 5}}))),
            R"({"id":8,"err":"invalid args `profile` for command `save_profile`: invalid type: integer `5`, expected struct Profile"})");

  // Deleting the profile removes its stored password and leaves an empty "profiles" list in the
  // file.
  EXPECT_EQ(json::write(ipc.call("delete_profile", json::Value::object({{"id", id}}))), R"({"id":9,"ok":null})");
  EXPECT_EQ(stored_password(id), std::nullopt);
  EXPECT_EQ(read_text(tmp / "data/com.quorlex.korvinade/profiles.json"), "{\n  \"profiles\": []\n}");
  EXPECT_EQ(ipc.finish(), 0);
}

}  // namespace
}  // namespace quorlex::main
