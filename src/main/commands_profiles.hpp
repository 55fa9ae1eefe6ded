#pragma once
#include "main/args.hpp"
#include "profile_manager/profiles.hpp"

namespace quorlex::main {

// The "profile" argument read as a record ("struct Profile" in type errors).
Result<profile_manager::Profile> decode_profile_arg(const ArgRequest& request);

}  // namespace quorlex::main
