// The profiles file: its exact bytes, the reader's messages, and the profile operations
// with their passwords in the real credential store.
#include "profile_manager/profiles.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/credentials.hpp"
#include "support/child_checks.hpp"
#include "support/profile_fixture.hpp"
#include "support/shell_files.hpp"
#include "support/temp_dir.hpp"

namespace quorlex::profile_manager {
namespace {

namespace fs = std::filesystem;
using testing::bare_profile;
using testing::ChildChecks;
using testing::ProfilePasswords;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Every optional field is set here, so the file checks cover each key with a value rather than
// null.
Profile full_profile() {
  return Profile{"p1", "Web", "10.0.0.5", "root", 2222, "/home/u/.ssh/id_ed25519", {"prod", "web"}, "#3b82f6",
                 1700000000000};
}

TEST(ProfilesFile, ExactBytes) {
  TempDir tmp;
  auto path = tmp / "profiles.json";
  ASSERT_TRUE(save_profile_store(path, {}));
  // An empty store is still an object with an empty profiles array, indented by two spaces, with
  // no trailing newline.
  EXPECT_EQ(read_text(path), "{\n  \"profiles\": []\n}");
  EXPECT_EQ(load_profile_store(path).value(), std::vector<Profile>{});

  // The id p"2 shows that quotes are escaped in the file. bare_profile gives n, h, u, port 22 and
  // nulls for the rest.
  ASSERT_TRUE(save_profile_store(path, {full_profile(), bare_profile("p\"2")}));
  EXPECT_EQ(read_text(path),
            "{\n"
            "  \"profiles\": [\n"
            "    {\n"
            "      \"id\": \"p1\",\n"
            "      \"name\": \"Web\",\n"
            "      \"ip\": \"10.0.0.5\",\n"
            "      \"user\": \"root\",\n"
            "      \"port\": 2222,\n"
            "      \"private_key_path\": \"/home/u/.ssh/id_ed25519\",\n"
            "      \"tags\": [\n"
            "        \"prod\",\n"
            "        \"web\"\n"
            "      ],\n"
            "      \"color\": \"#3b82f6\",\n"
            "      \"last_connected\": 1700000000000\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"p\\\"2\",\n"
            "      \"name\": \"n\",\n"
            "      \"ip\": \"h\",\n"
            "      \"user\": \"u\",\n"
            "      \"port\": 22,\n"
            "      \"private_key_path\": null,\n"
            "      \"tags\": [],\n"
            "      \"color\": null,\n"
            "      \"last_connected\": null\n"
            "    }\n"
            "  ]\n"
            "}");
  // Reloading returns equal profiles in the same order.
  EXPECT_EQ(load_profile_store(path).value(), (std::vector<Profile>{full_profile(), bare_profile("p\"2")}));

  // The result form: the same objects without any blank.
  std::vector<Profile> one{bare_profile("x")};
  // A list given to to_json is written compactly, with the same keys in the same order as the
  // file.
  EXPECT_EQ(json::write(to_json(one)),
            R"([{"id":"x","name":"n","ip":"h","user":"u","port":22,"private_key_path":null,"tags":[],)"
            R"("color":null,"last_connected":null}])");
}

TEST(ProfilesFile, LenientWhereTheRecordAllows) {
  TempDir tmp;
  auto path = tmp / "profiles.json";
  // A missing file reads as an empty list, and loading does not create it.
  EXPECT_EQ(load_profile_store(path).value(), std::vector<Profile>{});  // no file
  EXPECT_FALSE(fs::exists(path));

  // Unknown keys at both levels, absent tags, ports 0 and 65535, a repeated id and whitespace
  // around the object are all accepted.
  write_text(path, R"( {"other": 1, "profiles": [{"id":"a","name":"n","ip":"h","user":"u","port":0,)"
                   R"("private_key_path":null,"color":null,"last_connected":null,"extra":[1]},)"
                   R"({"id":"a","name":"second","ip":"h","user":"u","port":65535}]} )"
                   "\n\t\r\n");
  auto loaded = load_profile_store(path);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 2u);
  // An absent tags key becomes an empty list.
  EXPECT_EQ((*loaded)[0].tags, std::vector<std::string>{});
  EXPECT_EQ((*loaded)[0].port, 0);
  EXPECT_EQ((*loaded)[1].name, "second");
  EXPECT_EQ((*loaded)[1].port, 65535);
  // Saving back keeps only the profile fields, so unknown keys vanish and tags is written as [].
  ASSERT_TRUE(save_profile_store(path, *loaded));
  std::string text = read_text(path);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("other"), std::string::npos);
  EXPECT_NE(text.find("\"tags\": []"), std::string::npos);
}

TEST(ProfilesFile, LoadMessages) {
  TempDir tmp;
  auto path = tmp / "profiles.json";
  // Because head is 54 characters, a column is the position of the last character read. For
  // example, "port":65536 adds 7 plus 5 characters, giving column 66, and "port":-1 gives 54 + 9 =
  // 63.
  const std::string head = R"({"profiles":[{"id":"a","name":"n","ip":"h","user":"u",)";  // 54 characters
  struct Case {
    std::string text;
    std::string message;
  };
  // Every case must fail, and each message names the line and column where parsing stopped; empty
  // text reports column 0.
  for (const auto& c : std::vector<Case>{
           {"", "EOF while parsing a value at line 1 column 0"},
           {"{}", "missing field `profiles` at line 1 column 2"},
           {"{\n  \"x\": 1\n}", "missing field `profiles` at line 3 column 1"},
           {R"({"profiles":null})", "invalid type: null, expected a sequence at line 1 column 16"},
           {R"({"profiles": {}})", "invalid type: map, expected a sequence at line 1 column 13"},
           {R"({"profiles":[[]]})", "invalid length 0, expected struct Profile with 9 elements at line 1 column 15"},
           {R"({"profiles":[],"profiles":[]})", "duplicate field `profiles` at line 1 column 25"},
           {R"({"profiles":[]} x)", "trailing characters at line 1 column 17"},
           {R"({"profiles":[])", "EOF while parsing an object at line 1 column 14"},
           {R"({"profiles":[1]})", "invalid type: integer `1`, expected struct Profile at line 1 column 14"},
           {head + R"("port":65536}]})", "invalid value: integer `65536`, expected u16 at line 1 column 66"},
           {head + R"("port":-1}]})", "invalid value: integer `-1`, expected u16 at line 1 column 63"},
           {head + R"("port":22.5}]})", "invalid type: floating point `22.5`, expected u16 at line 1 column 65"},
           {head + R"("port":null}]})", "invalid type: null, expected u16 at line 1 column 65"},
           {head + R"("port":22,"tags":null}]})", "invalid type: null, expected a sequence at line 1 column 75"},
           {head + R"("port":22,"last_connected":-5}]})",
            "invalid value: integer `-5`, expected u64 at line 1 column 83"},
           {head + R"("port":22,"id":"b"}]})", "duplicate field `id` at line 1 column 68"},
           {R"({"profiles":[{"id":"a","name":"n","ip":"h","port":22}]})",
            "missing field `user` at line 1 column 53"},
           {R"({"profiles":[{"id":null,"name":"n","ip":"h","user":"u","port":22}]})",
            "invalid type: null, expected a string at line 1 column 23"},
       }) {
    SCOPED_TRACE(c.text);
    write_text(path, c.text);
    auto loaded = load_profile_store(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), c.message);
  }

  // A byte that is not valid UTF-8 is rejected with its own message, with no line or column.
  write_text(path, "{\"profiles\": [\xff]}");
  EXPECT_EQ(load_profile_store(path).error(), "stream did not contain valid UTF-8");
  fs::remove(path);
  // A directory at the path yields the operating system's error text together with its number.
  fs::create_directory(path);
  EXPECT_EQ(load_profile_store(path).error(), "Is a directory (os error 21)");
}

TEST(ProfilesFile, PathInTheAppFolder) {
  TempDir tmp;
  // The stub returns whatever dir holds, so the test can supply either a folder or a failure.
  struct Folder : platform::AppHandle {
    Result<void> emit(std::string_view, const json::Value&) override { return {}; }
    Result<fs::path> app_data_dir() const override { return dir; }
    Result<fs::path> dir;
  };
  Folder app;
  app.dir = tmp / "a/b/com.quorlex.korvinade";
  // profiles_path creates the missing folders on the way but not the file itself.
  EXPECT_EQ(profiles_path(app).value(), tmp / "a/b/com.quorlex.korvinade/profiles.json");
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/com.quorlex.korvinade"));
  EXPECT_FALSE(fs::exists(tmp / "a/b/com.quorlex.korvinade/profiles.json"));
  // A failure from app_data_dir is passed through unchanged.
  app.dir = fail("unknown path");
  EXPECT_EQ(profiles_path(app).error(), "unknown path");
}

TEST(ProfilesFile, SaveInPlaceOrAppendAndDeleteEvery) {
  TempDir tmp;
  auto path = tmp / "profiles.json";
  // Two entries share id a, to show that saving and deleting treat duplicates differently.
  ASSERT_TRUE(save_profile_store(path, {bare_profile("a", "1"), bare_profile("b"), bare_profile("a", "3")}));

  // Saving an existing id replaces only the first match in place, while a new id is appended at
  // the end.
  ASSERT_TRUE(save_profile(path, bare_profile("a", "replaced"), std::nullopt));
  ASSERT_TRUE(save_profile(path, bare_profile("c"), std::nullopt));
  std::vector<std::string> names;
  auto loaded = load_profile_store(path).value();
  for (const auto& p : loaded) names.push_back(p.id + "=" + p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a=replaced", "b=n", "a=3", "c=n"}));
  // find_profile returns the first match and compares ids case-sensitively.
  EXPECT_EQ(find_profile(path, "a").value().name, "replaced");
  EXPECT_EQ(find_profile(path, "A").error(), "Profile not found");

  // Deleting removes every profile with the id, so both a entries go.
  ASSERT_TRUE(delete_profile(path, "a"));
  names.clear();
  loaded = load_profile_store(path).value();
  for (const auto& p : loaded) names.push_back(p.id);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));

  // A file that cannot be read is never rewritten.
  write_text(path, "{broken");
  // Both calls fail because the file cannot be parsed, and the text is left as it was.
  EXPECT_FALSE(save_profile(path, bare_profile("z"), std::nullopt));
  EXPECT_FALSE(delete_profile(path, "b"));
  EXPECT_EQ(read_text(path), "{broken");

  // A first start: delete writes the empty list.
  auto fresh = tmp / "fresh.json";
  // A missing file counts as an empty list, so deleting an absent id succeeds and writes the file.
  ASSERT_TRUE(delete_profile(fresh, "nothing"));
  EXPECT_EQ(read_text(fresh), "{\n  \"profiles\": []\n}");
}

TEST(ProfilesFile, UnreachableStoreFailsTheSaveAfterTheFileIsWritten) {
  // In a fresh process, so that no connection to the real session bus exists yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child points the session bus at a path that does not exist, so the credential store cannot
  // be reached. Saves with a password then fail, yet the profile is already written: the reload
  // shows two profiles, with the renamed a first. A save without a password and the delete still
  // succeed, and stderr must begin with the storage message.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorlex-bus", 1);
        TempDir tmp;
        auto path = tmp / "profiles.json";
        auto first = save_profile(path, bare_profile("a"), std::string("pw"));
        auto again = save_profile(path, bare_profile("a", "again"), std::string("pw"));
        auto without = save_profile(path, bare_profile("b"), std::nullopt);
        auto saved = load_profile_store(path);
        auto removed = delete_profile(path, "a");
        auto left = load_profile_store(path);
        std::fprintf(stderr, "%s\n", first ? "saved" : first.error().c_str());
        ChildChecks checks;
        CHILD_CHECK(checks, !first);
        CHILD_CHECK(checks, !again);
        CHILD_CHECK(checks, without);
        if (CHILD_CHECK(checks, saved && saved->size() == 2)) CHILD_CHECK(checks, (*saved)[0].name == "again");
        CHILD_CHECK(checks, removed);
        if (CHILD_CHECK(checks, left && left->size() == 1)) CHILD_CHECK(checks, (*left)[0].id == "b");
        CHILD_CHECK(checks, !stored_password("b"));
        checks.exit();
      },
      ::testing::ExitedWithCode(0), "^Couldn't access platform secure storage: ");
}

// --------------------------------------------------------------------------------
// With the real credential store.

TEST_F(ProfilePasswords, SaveStoresOnlyASuppliedPassword) {
  // tmp and id come from the ProfilePasswords fixture.
  auto path = tmp / "profiles.json";
  ASSERT_TRUE(save_profile(path, bare_profile(id), std::string("secret")));
  // The password is kept under the fixed service name and the account "profile:" plus the id, and
  // it never appears in the file.
  EXPECT_EQ(platform::get_credential("quorlex", "profile:" + id).value(), "secret");
  EXPECT_EQ(stored_password(id), "secret");
  EXPECT_EQ(read_text(path).find("secret"), std::string::npos);

  // Saving with nullopt leaves the stored password alone, whereas an empty string replaces it with
  // an empty one.
  ASSERT_TRUE(save_profile(path, bare_profile(id, "renamed"), std::nullopt));
  EXPECT_EQ(stored_password(id), "secret");
  ASSERT_TRUE(save_profile(path, bare_profile(id), std::string("")));
  EXPECT_EQ(stored_password(id), "");
  // Repeated saves of the same id keep a single entry.
  EXPECT_EQ(load_profile_store(path).value().size(), 1u);

  ASSERT_TRUE(delete_profile(path, id));
  // Deleting the profile also removes its credential.
  EXPECT_EQ(stored_password(id), std::nullopt);
  EXPECT_EQ(platform::get_credential("quorlex", "profile:" + id).error(), "No matching entry found in secure storage");
  // Without a stored password the delete still succeeds.
  ASSERT_TRUE(delete_profile(path, id));
}

}  // namespace
}  // namespace quorlex::profile_manager
