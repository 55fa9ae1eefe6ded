/*
 * Finds and unpacks the page files linked into the executable, and holds the Brotli and SHA-256
 * helpers around them. A lookup sends the key through perfect_slot to a single slot and then
 * compares keys, so an absent key costs one comparison. read_embedded then decompresses that
 * slot's stored stream into a buffer of the recorded size. sha256_hash_source gives the quoted
 * hash source form that script_hashes_for returns for inline scripts.
 */
#include "platform/shell/embedded.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace quorlex::platform::shell {

const EmbeddedFile* EmbeddedTable::find(std::string_view key) const {
  if (files.empty()) return nullptr;
  // Any string, stored or not, is sent to some slot; the key comparison on the next line is what
  // tells an absent key from a present one.
  const EmbeddedFile& candidate = files[perfect_slot(key, seed, displacements, files.size())];
  return candidate.key == key ? &candidate : nullptr;
}

std::vector<std::string> EmbeddedTable::script_hashes_for(std::string_view key) const {
  // Global hashes come first and the page's own are appended; a key matching several entries gets
  // each entry's hashes in table order.
  std::vector<std::string> out(global_script_hashes.begin(), global_script_hashes.end());
  for (const auto& page : page_script_hashes)
    if (page.page == key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  return out;
}

std::optional<std::string> read_embedded(const EmbeddedTable& table, std::string_view key) {
  const EmbeddedFile* file = table.find(key);
  if (!file) return std::nullopt;
  auto bytes = brotli_decompress(file->stored, file->size);
  // A corrupt stream reads as absent too, so callers of read_embedded cannot tell it from a
  // missing key.
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Result<std::string> brotli_decompress(std::string_view stored, std::size_t size) {
  std::string out(size, '\0');
  std::size_t out_size = size;
  auto status = BrotliDecoderDecompress(stored.size(), reinterpret_cast<const std::uint8_t*>(stored.data()), &out_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  // The decoder must fill exactly the recorded size: a stream that needs more room than `size`, or
  // one that ends short of it, both count as corrupt.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != size) return fail("corrupt embedded file");
  return out;
}

std::string brotli_compress(std::string_view bytes) {
  std::size_t capacity = BrotliEncoderMaxCompressedSize(bytes.size());
  // A zero bound means the library gave none for this length; input plus 1024 bytes is used
  // instead.
  if (capacity == 0) capacity = bytes.size() + 1024;
  std::string out(capacity, '\0');
  std::size_t out_size = capacity;
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(out_size);
  return out;
}

std::string sha256_hash_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Base64 of the 32-byte digest: 4 * ((32 + 2) / 3) = 44 characters, plus one for the NUL that
  // EVP_EncodeBlock writes after them.
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int len = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(len)) + "'";
}

}  // namespace quorlex::platform::shell
