#include "main/app_state.hpp"

#include <gtest/gtest.h>

#include "ssh_client/connection.hpp"

namespace quorlex::main {
namespace {

TEST(SessionTables, LookupsCreateAndFindOneSlotPerExactId) {
  AppState state;
  EXPECT_FALSE(find_exec_slot(state, "main-session"));
  EXPECT_FALSE(find_shell_slot(state, "main-session"));
  auto a = get_or_create_exec_slot(state, "main-session");
  auto b = get_or_create_exec_slot(state, "main-session");
  EXPECT_EQ(a, b);
  EXPECT_EQ(state.exec_sessions.map.size(), 1u);
  EXPECT_FALSE(find_exec_slot(state, "Main-session"));
  EXPECT_FALSE(find_exec_slot(state, "main-session "));
  EXPECT_EQ(*find_exec_slot(state, "main-session"), a);
  EXPECT_FALSE(find_shell_slot(state, "main-session"));  // the tables are independent
  auto shell = get_or_create_shell_slot(state, "");
  EXPECT_FALSE(shell->connection.has_value());  // created empty
  EXPECT_EQ(*find_shell_slot(state, ""), shell);
}

TEST(SessionTables, RemovalLeavesHoldersTheirOldSlot) {
  AppState state;
  auto old_slot = get_or_create_shell_slot(state, "term-1");
  remove_shell_slot(state, "term-1");
  EXPECT_FALSE(find_shell_slot(state, "term-1"));
  auto new_slot = get_or_create_shell_slot(state, "term-1");
  EXPECT_NE(old_slot, new_slot);
  EXPECT_EQ(old_slot.use_count(), 1);
}

}  // namespace
}  // namespace quorlex::main
