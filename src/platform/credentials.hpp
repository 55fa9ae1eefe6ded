#pragma once
// The credential-store client: one secret per (service, user) pair, kept in the desktop's
// Secret Service through libsecret. Profiles keep their passwords here and the AI
// settings their keys; nothing else of the program sees the store.
#include <string>
#include <string_view>

#include "platform/build_info.hpp"
#include "platform/result.hpp"

namespace quorlex::platform {

// The libsecret schema under which every entry of the program is stored.
inline constexpr std::string_view credential_schema_name = QUORLEX_APP_ID ".Credential";

// The text of every operation that finds no entry for the pair.
inline constexpr std::string_view credential_not_found = "No matching entry found in secure storage";

// The start of the text of every operation that could not reach the store at all (no
// session bus, no Secret Service on it, a locked store).
inline constexpr std::string_view credential_store_unreachable = "Couldn't access platform secure storage: ";

// The stored secret; "No matching entry found in secure storage" when there is none.
Result<std::string> get_credential(std::string_view service, std::string_view user);
// Stores the secret, replacing one stored under the same pair.
Result<void> set_credential(std::string_view service, std::string_view user, std::string_view secret);
// Removes the entry; "No matching entry found in secure storage" when there is none.
Result<void> delete_credential(std::string_view service, std::string_view user);

}  // namespace quorlex::platform
