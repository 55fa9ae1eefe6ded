/*
 * Checks a server's host key against an OpenSSH known_hosts file and records keys it has not seen
 * before. check_host_key builds the host's name and reads the whole file under a process-wide
 * mutex. look_up then scans the plain lines, comparing the type name and the base64 of the key
 * blob. A matching line accepts the key and a different key under the same name refuses it. For an
 * unknown host, libssh2's knownhost API builds a new line, which is appended before the file is
 * replaced. known_hosts_check binds one file path into the callback that connections take.
 */
#include "ssh_client/known_hosts.hpp"

#include <openssl/evp.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fs.hpp"
#include "ssh_client/error.hpp"

namespace quorlex::ssh_client {

namespace {

// A function-local static, so the mutex exists before the first check whatever the order of static
// initialization.
std::mutex& file_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Gives the key bits that libssh2_knownhost_addc needs. A result of 0 marks a type with no
// known_hosts form and makes check_host_key refuse before touching the file.
int knownhost_key_bits(int type) {
  switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default: return 0;
  }
}

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters for each 3 bytes (the last group padded) plus a NUL. A
  // 32-byte key needs 4*11+1 = 45 bytes and yields 44 characters.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // Drops the room left for the NUL, keeping exactly the encoded characters.
  text.resize(static_cast<std::size_t>(length));
  return text;
}

using KnownHosts = std::unique_ptr<LIBSSH2_KNOWNHOSTS, decltype(&libssh2_knownhost_free)>;

// One entry line in OpenSSH's form, made by libssh2.
Result<std::string> entry_line(LIBSSH2_SESSION* session, const std::string& name, const HostKey& key, int key_bits) {
  KnownHosts hosts(libssh2_knownhost_init(session), &libssh2_knownhost_free);
  if (!hosts) return fail(last_ssh_error_text(session));
  libssh2_knownhost* entry = nullptr;
  int rc = libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key.blob.data(), key.blob.size(), nullptr, 0,
                                  LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | key_bits, &entry);
  if (rc != 0) return fail(ssh_error_text(session, rc));
  // Base64 takes about 4/3 of the blob, so twice its size plus the name and 256 spare bytes leaves
  // room for the type and separators.
  std::vector<char> line(key.blob.size() * 2 + name.size() + 256);
  std::size_t written = 0;
  rc = libssh2_knownhost_writeline(hosts.get(), entry, line.data(), line.size(), &written,
                                   LIBSSH2_KNOWNHOST_FILE_OPENSSH);
  if (rc != 0) return fail(ssh_error_text(session, rc));
  return std::string(line.data(), written);
}

// Splits on spaces, tabs and carriage returns and drops empty runs. Lines ending in CRLF or
// holding repeated blanks still give name, type and key as fields 0 to 2.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Compares whole comma-separated names only. Example: "db,[db]:2222" names "[db]:2222" but not
// "d".
bool names_host(std::string_view names, std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    auto comma = names.find(',', start);
    if (names.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start) == name)
      return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

enum class Lookup { unknown, same, different };

// Plain entries only: hashed names and marked lines ("@revoked") are kept in the file but
// never match.
Lookup look_up(std::string_view text, std::string_view name, std::string_view type, std::string_view encoded) {
  Lookup found = Lookup::unknown;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = fields(text.substr(start, end - start));
    start = end + 1;
    if (line.size() < 3 || line[0].starts_with('#') || line[0].starts_with('@')) continue;
    if (!names_host(line[0], name)) continue;
    // A matching line ends the scan at once. A mismatch is only remembered, so a matching line
    // anywhere in the file wins over differing lines for the same host.
    if (line[1] == type && line[2] == encoded) return Lookup::same;
    found = Lookup::different;
  }
  return found;
}

}  // namespace

std::string known_host_name(std::string_view host, std::uint16_t port) {
  // Example: host "db" on port 2222 gives "[db]:2222", while port 22 gives plain "db".
  if (port == 22) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

std::string_view host_key_type_name(int type) {
  switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return "ssh-rsa";
    case LIBSSH2_HOSTKEY_TYPE_DSS: return "ssh-dss";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return "ecdsa-sha2-nistp256";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return "ecdsa-sha2-nistp384";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return "ecdsa-sha2-nistp521";
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return "ssh-ed25519";
    default: return "unknown";
  }
}

Result<void> check_host_key(LIBSSH2_SESSION* session, const std::filesystem::path& file, const HostKey& key) {
  const std::string name = known_host_name(key.host, key.port);
  const int key_bits = knownhost_key_bits(key.type);
  if (key_bits == 0) return fail("The host " + name + " presented a host key of an unsupported type");

  // Held from the read to the replace, so two first contacts in this process cannot overwrite each
  // other's appended line.
  std::lock_guard lock(file_mutex());
  std::string text;
  std::error_code ec;
  // A file that does not exist is an empty record, so the host counts as unknown. Only an error
  // from exists itself fails.
  if (std::filesystem::exists(file, ec)) {
    auto read = platform::read_text_file(file);
    if (!read) return fail("Cannot read the known hosts file " + file.string() + ": " + read.error());
    text = std::move(*read);
  } else if (ec) {
    return fail("Cannot read the known hosts file " + file.string() + ": " + platform::os_error_text(ec));
  }

  const std::string_view type = host_key_type_name(key.type);
  switch (look_up(text, name, type, base64(key.blob))) {
    case Lookup::same: return {};
    case Lookup::different:
      return fail("Host key verification failed: the " + std::string(type) + " host key of " + name +
                  " differs from the key recorded for it in " + file.string() + "; the connection was refused");
    case Lookup::unknown: break;
  }

  auto line = entry_line(session, name, key, key_bits);
  if (!line) return fail("Cannot record the host key of " + name + ": " + line.error());
  // Without this the new entry would be glued onto a last line that lacks its newline.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  text += *line;
  // Its error code is not looked at; the write below decides the result.
  std::filesystem::create_directories(file.parent_path(), ec);
  auto written = platform::atomic_replace(file, text);
  if (!written) return fail("Cannot record the host key of " + name + " in " + file.string() + ": " + written.error());
  return {};
}

HostKeyCheck known_hosts_check(std::filesystem::path file) {
  // The path is moved into the callback, and each call rereads the file.
  return [file = std::move(file)](LIBSSH2_SESSION* session, const HostKey& key) {
    return check_host_key(session, file, key);
  };
}

}  // namespace quorlex::ssh_client
