#pragma once
// The record of known host keys: an OpenSSH known_hosts file, read and written through
// libssh2's knownhost API. A host is named by its host text, "[host]:port" for a port
// other than 22. The first contact records the key; a later key that differs is refused.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "ssh_client/connection.hpp"

namespace quorlex::ssh_client {

inline constexpr std::string_view known_hosts_file_name = "known_hosts";

// "host", or "[host]:port" for a port other than 22.
std::string known_host_name(std::string_view host, std::uint16_t port);

// The SSH name of a libssh2 host-key type ("ssh-ed25519", "ecdsa-sha2-nistp256", ...).
std::string_view host_key_type_name(int type);

// Accepts a key the file records for the host, records the key of a host the file does
// not know, and refuses any other key. Checks of one process never interleave.
Result<void> check_host_key(LIBSSH2_SESSION* session, const std::filesystem::path& file, const HostKey& key);

// The check as connections take it, bound to one known_hosts file.
HostKeyCheck known_hosts_check(std::filesystem::path file);

}  // namespace quorlex::ssh_client
