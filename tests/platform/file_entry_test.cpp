#include "platform/file_entry.hpp"

#include <gtest/gtest.h>

namespace quorlex::platform {
namespace {

TEST(FileEntryJson, KeysInTheirOrder) {
  FileEntry entry{"a\"b", "/x/a\"b", true, 18446744073709551615ull};
  EXPECT_EQ(json::write(to_json(entry)),
            R"({"name":"a\"b","path":"/x/a\"b","is_dir":true,"size":18446744073709551615})");
  std::vector<FileEntry> none;
  EXPECT_EQ(json::write(to_json(none)), "[]");
}

std::vector<std::string> sorted_names(std::vector<FileEntry> entries) {
  sort_file_entries(entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name + (e.is_dir ? "/" : ""));
  return names;
}

TEST(FileEntryOrder, DirectoriesFirstThenLowerCasedBytesKeepingEqualKeysInOrder) {
  struct Case {
    std::vector<FileEntry> input;
    std::vector<std::string> expected;
  } cases[] = {
      {{{"b", "", false, 0}, {"A", "", false, 0}, {"dir", "", true, 0}}, {"dir/", "A", "b"}},
      {{{"x.txt", "", false, 1}, {"X.TXT", "", false, 2}, {"x.TXT", "", false, 3}}, {"x.txt", "X.TXT", "x.TXT"}},
      {{{"X.TXT", "", false, 1}, {"x.txt", "", false, 2}}, {"X.TXT", "x.txt"}},
      {{{"abc", "", false, 0}, {"ab", "", false, 0}, {"Ab_", "", false, 0}}, {"ab", "Ab_", "abc"}},
      // Lower-cased, "É" sorts with "é", after every ASCII letter (its bytes are larger).
      {{{"Émile", "", false, 0}, {"zed", "", false, 0}, {"éa", "", false, 0}}, {"zed", "éa", "Émile"}},
      {{{"ΩMEGA", "", true, 0}, {"alpha", "", true, 0}, {".hidden", "", false, 0}}, {"alpha/", "ΩMEGA/", ".hidden"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted_names(c.input), c.expected);
  EXPECT_TRUE(compare_file_entries({"Z", "", true, 0}, {"a", "", false, 0}));
  EXPECT_TRUE(compare_file_entries({"a", "", false, 0}, {"B", "", false, 0}));
  EXPECT_FALSE(compare_file_entries({"A", "", false, 0}, {"a", "", false, 0}));
  EXPECT_FALSE(compare_file_entries({"a", "", false, 0}, {"A", "", false, 0}));
}

}  // namespace
}  // namespace quorlex::platform
