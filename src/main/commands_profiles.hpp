#pragma once
#include "main/args.hpp"
#include "profile_manager/profiles.hpp"

namespace quorlex::app {

// The "profile" argument read as a record ("struct Profile" in type errors).
Result<profiles::Profile> decode_profile_arg(const ArgRequest& request);

}  // namespace quorlex::app
