#include "main/dispatcher.hpp"

namespace quorlex::app {

void register_local_commands(CommandTable&) {}

}  // namespace quorlex::app
