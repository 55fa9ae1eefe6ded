/*
 * Tests the embedded asset table: the perfect hash that gives each key its own slot, lookup with
 * Brotli decompression, mapping of request paths to stored keys, content types, and the content
 * security policy with script hashes added. Fixture builds the table that serve_request and
 * read_embedded work on. A test compiled only when QUORLEX_EMBED_BINARY is defined runs the
 * generator over a temporary page build and inspects the source it writes.
 */
#include "platform/shell/embedded.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "platform/shell/perfect_hash.hpp"
#include "platform/shell/serve.hpp"

namespace quorlex::platform::shell {
namespace {

TEST(PerfectHash, EveryKeyFindsItsOwnSlotAndTheSlotsAreDistinct) {
  // Keys are random but seeded by n, so each size gives the same keys on every run; perfect_slot
  // must agree with slot_of and the n keys must fill n distinct slots below n.
  for (std::size_t n : {1u, 2u, 8u, 9u, 61u, 500u}) {
    std::vector<std::string> keys;
    std::mt19937 random(static_cast<unsigned>(n));
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(random()) + ".js");
    auto table = build_perfect_hash(keys);
    ASSERT_TRUE(table) << n;
    std::vector<bool> used(n, false);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t slot = perfect_slot(keys[i], table->seed, table->displacements, n);
      EXPECT_EQ(slot, table->slot_of[i]);
      ASSERT_LT(slot, n);
      EXPECT_FALSE(used[slot]) << keys[i];
      used[slot] = true;
    }
  }
  // Two equal keys cannot be given distinct slots, so building the table fails.
  std::vector<std::string> repeated{"/a", "/a"};
  EXPECT_FALSE(build_perfect_hash(repeated));
}

// A table as the generator lays it out, over the given files.
struct Fixture {
  std::vector<std::string> keys;
  std::vector<std::string> stored;
  std::vector<EmbeddedFile> files;
  std::vector<Displacement> displacements;
  std::vector<std::string_view> global_hashes;
  std::vector<PageHashes> pages;
  EmbeddedTable table;

  explicit Fixture(std::vector<std::pair<std::string, std::string>> contents, std::vector<std::string_view> hashes = {}) {
    for (auto& [k, v] : contents) keys.push_back(k);
    auto hash = build_perfect_hash(keys);
    // The keys passed in must be distinct, since build_perfect_hash fails on repeats and its
    // result is used unchecked.
    displacements = hash->displacements;
    stored.resize(keys.size());
    files.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      stored[i] = brotli_compress(contents[i].second);
      // Each file is kept Brotli-compressed with its uncompressed size and placed at its key's
      // slot, so a lookup through perfect_slot lands on it.
      files[hash->slot_of[i]] = EmbeddedFile{keys[i], stored[i], contents[i].second.size()};
    }
    global_hashes = std::move(hashes);
    table = EmbeddedTable{hash->seed, displacements, files, global_hashes, pages};
  }
};

const std::string page = "<!doctype html><html lang=\"en\"><div id=\"root\"></div></html>";
const std::string style = "body{margin:0}";
// png starts with the bytes that mark a PNG, so detection by content can be checked on a key with
// no extension.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\x07');
const std::string_view policy = "default-src 'self'; script-src 'self' 'unsafe-inline'; img-src 'self' data:";

Fixture site() {
  return Fixture({{"/index.html", page},
                  {"/assets/index-AbC.css", style},
                  {"/32x32.png", png},
                  {"/docs/index.html", "docs"},
                  {"/about.html", "about"},
                  {"/icon", png}},
                 {"'sha256-abc='"});
}

// Keys match byte for byte: a case variant or a missing leading slash gives nullopt here, because
// the fallbacks belong to serve_request; decompression takes the expected size and fails on data
// that is not Brotli.
TEST(EmbeddedFiles, LookupDecompressesAndComparesKeysExactly) {
  Fixture f = site();
  EXPECT_EQ(read_embedded(f.table, "/index.html"), page);
  EXPECT_EQ(read_embedded(f.table, "/32x32.png"), png);
  EXPECT_EQ(read_embedded(f.table, "/INDEX.HTML"), std::nullopt);
  EXPECT_EQ(read_embedded(f.table, "index.html"), std::nullopt);
  EXPECT_EQ(read_embedded(f.table, "/missing"), std::nullopt);
  const std::string big(300000, 'x');
  EXPECT_EQ(brotli_decompress(brotli_compress(big), big.size()), big);
  EXPECT_FALSE(brotli_decompress("not brotli", 10));
}

TEST(EmbeddedFiles, RequestPathsMapToKeysWithTheFallBacks) {
  Fixture f = site();
  struct Case {
    std::string_view path;
    std::string_view key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/index%2Ehtml", "/index.html"},
      {"/index%2ehtml", "/index.html"},
      {"/INDEX.HTML", "/index.html"},
      {"/connect/profile/42", "/index.html"},
      {"/assets/index-AbC.css?v=1#x", "/assets/index-AbC.css"},
      {"/assets\\index-AbC.css", "/assets/index-AbC.css"},
      {"//assets///index-AbC.css", "/assets/index-AbC.css"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/icon", "/icon"},
      {"/%zz", "/index.html"},
  };
  // As the cases show, a path loses its query and fragment, has %-escapes decoded and backslashes
  // and repeated slashes folded, gains ".html" or "/index.html" where that names a stored file,
  // and anything still unmatched, a case variant or a bad escape such as %zz included, is served
  // as /index.html.
  for (const auto& c : cases) {
    auto served = serve_request(f.table, c.path, policy);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
  }
}

TEST(EmbeddedFiles, OnlyHtmlCarriesThePolicyWithTheScriptHashes) {
  Fixture f = site();
  auto html = serve_request(f.table, "/", policy);
  EXPECT_EQ(html->content_type, "text/html");
  // The hash from the table's global list is appended to the script-src of the given policy, while
  // the CSS response carries no policy at all.
  EXPECT_EQ(html->content_security_policy,
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-abc='; img-src 'self' data:");
  auto css = serve_request(f.table, "/assets/index-AbC.css?v=2", policy);
  EXPECT_EQ(css->content_type, "text/css");
  EXPECT_EQ(css->content_security_policy, std::nullopt);
  // A PNG is known by its bytes, whatever its name.
  EXPECT_EQ(serve_request(f.table, "/icon", policy)->content_type, "image/png");
}

TEST(EmbeddedFiles, ScriptHashesJoinScriptSrc) {
  struct Case {
    std::string_view policy;
    std::vector<std::string> hashes;
    std::string_view expected;
  } cases[] = {
      {"script-src 'self' 'unsafe-inline'", {"'sha256-a'"}, "script-src 'self' 'unsafe-inline' 'sha256-a'"},
      {"default-src 'self'; script-src 'unsafe-inline'", {"'sha256-a'", "'sha256-b'"},
       "default-src 'self'; script-src 'unsafe-inline' 'self' 'sha256-a' 'sha256-b'"},
      {"default-src 'self'", {"'sha256-a'"}, "default-src 'self'; script-src 'self' 'sha256-a'"},
      {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
  };
  // A missing script-src is added with 'self' before the hashes, one without 'self' gains it after
  // its own sources, and with no hashes the policy comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(policy_with_script_hashes(c.policy, c.hashes), c.expected) << c.policy;
  // SHA-256 of "abc" in Base64, as a policy source.
  EXPECT_EQ(sha256_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(EmbeddedFiles, ContentTypesByExtension) {
  struct Case {
    std::string_view key, type;
  } cases[] = {{"/a.js", "text/javascript"}, {"/a.css", "text/css"}, {"/a.svg", "image/svg+xml"},
               {"/f.otf", "font/otf"},       {"/w.wasm", "application/wasm"}, {"/noext", "application/octet-stream"}};
  // The second argument is the content, and "x" carries nothing the type detection knows, so the
  // extension decides, and a key with no extension gets application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key, "x"), c.type) << c.key;
}

#ifdef QUORLEX_EMBED_BINARY
// The generator over a small page build: one stored copy per distinct content, the module
// script's hash in the global list, the inline script's under its page.
TEST(EmbedGenerator, StoresContentsOnceAndHashesThePageScripts) {
  namespace fs = std::filesystem;
  // The directory is named by process id and cleared before use, so runs at the same time or after
  // a failed run start empty.
  fs::path dir = fs::temp_directory_path() / ("quorlex-embed-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "assets");
  auto write = [&](const fs::path& p, std::string_view text) { std::ofstream(dir / p, std::ios::binary) << text; };
  const std::string script = "console.log('module');";
  write("index.html",
        "<html><script type=\"module\" crossorigin src=\"/assets/index-X.js\"></script>"
        "<script>inline()</script></html>");
  write("assets/index-X.js", script);
  write("assets/logo.png", png);
  write("32x32.png", png);
  const fs::path out = dir / "table.cpp";
  std::string command = std::string(QUORLEX_EMBED_BINARY) + " " + dir.string() + " " + out.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  const std::string generated = text.str();
  auto count = [&](const std::string& pattern) {
    std::regex re(pattern);
    return std::distance(std::sregex_iterator(generated.begin(), generated.end(), re), std::sregex_iterator());
  };
  // Both PNG files have the same content, so four files give three stored blobs.
  EXPECT_EQ(count("constexpr char blob_"), 3);
  // Hash sources hold regex metacharacters such as +, ( and ), so these are escaped before
  // counting; each hash must appear exactly once.
  EXPECT_EQ(count(std::regex_replace(sha256_hash_source(script), std::regex(R"([+/=()])"), R"(\$&)")), 1);
  EXPECT_EQ(count(std::regex_replace(sha256_hash_source("inline()"), std::regex(R"([+/=()])"), R"(\$&)")), 1);

  // Without index.html the generator must exit with failure; its error output is discarded.
  fs::remove(dir / "index.html");
  EXPECT_NE(std::system((command + " 2>/dev/null").c_str()), 0);
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace quorlex::platform::shell
