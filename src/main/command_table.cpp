#include "main/dispatcher.hpp"

namespace quorlex::main {

CommandTable build_command_table() {
  CommandTable table;
  register_local_commands(table);
  register_ssh_commands(table);
  register_sftp_commands(table);
  register_profile_commands(table);
  register_ai_commands(table);
  return table;
}

}  // namespace quorlex::main
