#pragma once
// The page's files compiled into the executable: every file Brotli-compressed, identical
// contents stored once, found through a perfect hash. The table itself is generated at
// build time from the page build (tools/embed_files.cpp).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/perfect_hash.hpp"

namespace quorlex::platform::shell {

struct EmbeddedFile {
  std::string_view key;     // "/assets/index-XXXX.js"
  std::string_view stored;  // the Brotli stream, possibly shared with other keys
  std::size_t size;         // decompressed length
};

struct PageHashes {
  std::string_view page;                       // an HTML key
  std::span<const std::string_view> hashes;    // its inline scripts' hash sources
};

struct EmbeddedTable {
  std::uint64_t seed = 0;
  std::span<const Displacement> displacements;
  std::span<const EmbeddedFile> files;  // in slot order
  std::span<const std::string_view> global_script_hashes;
  std::span<const PageHashes> page_script_hashes;

  const EmbeddedFile* find(std::string_view key) const;
  // The global hashes followed by the page's own ones.
  std::vector<std::string> script_hashes_for(std::string_view key) const;
};

// The table linked into the app.
const EmbeddedTable& embedded_table();

// The file's bytes, decompressed into a new buffer; nothing when the key is absent.
std::optional<std::string> read_embedded(const EmbeddedTable& table, std::string_view key);

Result<std::string> brotli_decompress(std::string_view stored, std::size_t size);
std::string brotli_compress(std::string_view bytes);

// "'sha256-" + Base64(SHA-256(bytes)) + "'"
std::string sha256_hash_source(std::string_view bytes);

}  // namespace quorlex::platform::shell
